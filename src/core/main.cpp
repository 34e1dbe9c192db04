#include "core/appevents.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/version.h"
#include "data/buchung.h"
#include "data/profiledata.h"
#include "data/settingspersistence.h"
#include "platform/os/termination.h"
#include "platform/ridesktopplatform.h"
#include "server/dmsb.h"
#include "server/dmsh.h"
#include "server/dmsl.h"
#include "server/dmsm.h"
#include "server/sercom.h"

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

    Sercom sercom;
    sercom.setPlatform(platform);
    platform->initialize();

    DMSB dmsb(&sercom);
    DMSH dmsh(&sercom);
    DMSL dmsl(platform, &sercom);
    DMSM dmsm(&sercom);

    Buchung buchung(platform, &sercom);

    int exitCode = 0;
    {
        // Stands in for the main window until it exists: it receives the connection's
        // events, logs in to the current profile's server and, like the main window,
        // asks for the identity first while none is stored.
        platform->requestDeviceId(false);
        QWidget window;
        window.setWindowTitle(ptxSecond(0, true));
        window.resize(480, 720);
        sercom.setReceiver(&window);
        {
            ProfileData profiles(platform);
            if (const Profile* current = profiles.current())
                QCoreApplication::postEvent(&sercom, new EventLogin(current->host, current->port & 0xFFFF));
        }
        window.show();
        if (!osTerminationRequested())
            exitCode = app.exec();

        // The queue is written while the log and the platform's dialogs still work, so a
        // failed last write is not silent; the booking object's own save at its end
        // then finds nothing new.
        buchung.saveQueue();
        stopLog();
        delete platform;
        saveSettings();
        sercom.clearReceiver(&window);
    }
    return exitCode;
}
