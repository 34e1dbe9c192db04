#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/version.h"
#include "data/settingspersistence.h"
#include "platform/os/termination.h"
#include "platform/ridesktopplatform.h"
#include "platform/screenfit.h"
#include "platform/sessionend.h"
#include "platform/singleinstance.h"
#include "shell/appframe.h"
#include "shell/application.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char** argv)
{
    useExactScaleFactors();
    registerPersistenceTypes();

    QApplication app(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QCoreApplication::setOrganizationName(QStringLiteral("risw"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(RT750_ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("RT750"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("TEV Online"));
    // The installed desktop entry and icons carry the application id; the bundled image
    // stands in when the program runs from a build tree.
    QGuiApplication::setDesktopFileName(QStringLiteral(RT750_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(RT750_APP_ID), QIcon(QStringLiteral(":/tev.png"))));
    osQuitOnTerminationSignals();

    // Before the log and the settings: a second start only brings the first one forward,
    // and its log file (named by the minute) would be the first one's.
    SingleInstance instance;
    if (instance.claim() == SingleInstance::Claim::Other) {
        if (instance.problem().isEmpty())
            return 0;
        std::fprintf(stderr, "%s\n", instance.problem().toLocal8Bit().constData());
        return 1;
    }

    startLog();
    if (!instance.problem().isEmpty())
        logLine(instance.problem(), 'F');
    loadPtx(QStringLiteral(":pts/rt750.pts1"));
    loadXtx(QStringLiteral(":pts/rt750x.pts1"));
    loadSettings();

    RtApplication objects(new RiDesktopPlatform());
    instance.setWindow(objects.window());
    SessionEnd sessionEnd(
        [&objects](SessionEnd::Moment moment) { objects.saveState(moment != SessionEnd::Moment::AbruptExit); });
    sessionEnd.watchApplication();
    sessionEnd.watchLogind();
    sessionEnd.armExitHook();
    const int exitCode = objects.run();
    sessionEnd.disarm();
    objects.shutdown();
    return exitCode;
}
