// The floor of bench_startup: an empty Qt Widgets program that opens a window, 480 x 720
// or the width and height given.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QWidget window;
    window.setWindowTitle(QStringLiteral("bench_startup_floor"));
    window.resize(args.size() > 2 ? QSize(args.at(1).toInt(), args.at(2).toInt()) : QSize(480, 720));
    window.show();
    return QApplication::exec();
}
