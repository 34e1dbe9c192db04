#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/version.h"
#include "data/deviceidentity.h"
#include "data/settingspersistence.h"
#include "platform/os/termination.h"
#include "platform/ridesktopplatform.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    registerPersistenceTypes();

    QApplication app(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QCoreApplication::setOrganizationName(QStringLiteral("risw"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(RT750_ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("RT750"));
    osQuitOnTerminationSignals();

    startLog();
    loadPtx(QStringLiteral(":pts/rt750.pts1"));
    loadSettings();

    RiPlatform* platform = new RiDesktopPlatform();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, platform, &RiPlatform::onAppAboutToQuit);
    platform->initialize();

    // Stands in for the main window until it exists; like the main window it asks for the
    // identity first while none is stored.
    int exitCode = 0;
    {
        platform->requestDeviceId(false);
        QWidget window;
        window.setWindowTitle(ptxSecond(0, true));
        window.resize(480, 720);
        window.show();
        if (!osTerminationRequested())
            exitCode = app.exec();

        stopLog();
        delete platform;
        saveSettings();
    }
    return exitCode;
}
