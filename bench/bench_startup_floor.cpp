// The floor of bench_startup: an empty Qt Widgets program that opens a 480 x 720 window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bench_startup_floor"));
    window.resize(480, 720);
    window.show();
    return QApplication::exec();
}
