#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/version.h"
#include "data/settingspersistence.h"
#include "platform/os/termination.h"
#include "platform/ridesktopplatform.h"
#include "shell/application.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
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

    startLog();
    loadPtx(QStringLiteral(":pts/rt750.pts1"));
    loadXtx(QStringLiteral(":pts/rt750x.pts1"));
    loadSettings();

    RtApplication objects(new RiDesktopPlatform());
    const int exitCode = objects.run();
    objects.shutdown();
    return exitCode;
}
