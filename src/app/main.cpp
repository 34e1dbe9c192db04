#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/version.h"
#include "core/xtextids.h"
#include "data/settingspersistence.h"
#include "data/storedvalue.h"
#include "platform/gldriver.h"
#include "platform/os/privatefiles.h"
#include "platform/os/termination.h"
#include "platform/ridesktopplatform.h"
#include "platform/screenfit.h"
#include "platform/sessionend.h"
#include "platform/singleinstance.h"
#include "shell/appframe.h"
#include "shell/application.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <cstdio>

namespace {

// Before the log exists: standard error and a dialog, and the program does not start.
int refuseStart(const QString& problem, const QString& userMessage)
{
    std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
    logLine(problem, 'F');
    QMessageBox box(QMessageBox::Critical, xtxFirst(kXtxStartRefused), userMessage, QMessageBox::Ok);
    box.exec();
    return 1;
}

// The program's folders 0700 and its files 0600: the store holds the device identity,
// from which the PIN can be found by trying. Installations of earlier versions took
// the umask's modes. What had to be narrowed, for the log.
QStringList makeDataPrivate()
{
    const QString home = QDir::homePath();
    const QString storeFolder = QFileInfo(QSettings().fileName()).path();
    QStringList narrowed;
    QStringList failed;
    for (const QString& folder : {home + QStringLiteral("/RT750"), home + QStringLiteral("/RT750/prt"), storeFolder}) {
        bool tightened = false;
        QString error;
        if (!QFileInfo::exists(folder) && folder != storeFolder)
            continue;
        if (!QDir().mkpath(QFileInfo(folder).path()) || !osMakePrivateFolder(folder, &tightened, &error)) {
            failed << QStringLiteral("%1 (%2)").arg(folder, error);
            continue;
        }
        if (tightened)
            narrowed << folder;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            const QString file = folder + QLatin1Char('/') + name;
            if (osIsSymLink(file))
                continue;
            if (!osMakePrivateFile(file, &tightened, &error))
                failed << QStringLiteral("%1 (%2)").arg(file, error);
            else if (tightened)
                narrowed << file;
        }
    }
    QStringList lines;
    if (!narrowed.isEmpty())
        lines << QStringLiteral("Zugriff auf den Benutzer beschränkt: %1").arg(narrowed.join(QStringLiteral(", ")));
    if (!failed.isEmpty())
        lines << QStringLiteral("Zugriff nicht beschränkt: %1").arg(failed.join(QStringLiteral(", ")));
    return lines;
}

QString damagedStoreMessage(const StoreCheck& check)
{
    const QStringList unread = unreadStoreData(check);
    const QString copy = check.damagedCopy.isEmpty() ? damagedStoreCopy() : check.damagedCopy;
    if (unread.isEmpty() && copy.isEmpty())
        return QString();
    QStringList text;
    if (!copy.isEmpty())
        text << xtxFirst(kXtxStoreDamaged).arg(copy);
    if (!unread.isEmpty())
        text << xtxSecond(kXtxStoreDamaged).arg(unread.join(QStringLiteral(", ")));
    return text.join(QLatin1Char('\n'));
}

} // namespace

int main(int argc, char** argv)
{
    useExactScaleFactors();
    skipGlDriver();

    QApplication app(argc, argv);
    settleGlDriverChoice();
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("TEV Online"));
    // The installed desktop entry and icons carry the application id. The bundled image
    // serves until the start has settled: looking the name up in the icon themes costs a
    // few milliseconds of the first frame.
    QGuiApplication::setDesktopFileName(QStringLiteral(RT750_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tev.png")));
    osQuitOnTerminationSignals();
    prepareStart();

    // `--book <button>`: the running program books (one is started when none runs); this
    // start only waits for its answer. Other arguments are ignored.
    const int book = app.arguments().indexOf(QStringLiteral("--book"));
    if (book > 0)
        return bookFromCommandLine(app.arguments().value(book + 1));

    // Before the log and the settings: a second start only brings the first one forward,
    // and its log file (named by the minute) would be the first one's. Without the lock
    // two programs could write one queue: no start then.
    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Claim::Other:
        if (instance.problem().isEmpty())
            return 0;
        std::fprintf(stderr, "%s\n", instance.problem().toLocal8Bit().constData());
        return 1;
    case SingleInstance::Claim::Refused:
        return refuseStart(instance.problem(), instance.userMessage());
    case SingleInstance::Claim::First:
        break;
    }

    const QStringList narrowed = makeDataPrivate();
    startLog();
    if (!instance.problem().isEmpty())
        logLine(instance.problem(), 'F');
    for (const QString& line : narrowed)
        logLine(line, 'F');

    const StoreCheck store = checkSettingsStore();
    if (!store.throughLink.isEmpty()) {
        const int code = refuseStart(
            QStringLiteral("Einstellungen: %1 ist eine symbolische Verknüpfung").arg(store.throughLink),
            xtxFirst(kXtxThroughLink).arg(store.throughLink) + QLatin1Char('\n') + xtxSecond(kXtxThroughLink));
        stopLog();
        return code;
    }
    const std::unique_ptr<RtApplication> started = startObjects(new RiDesktopPlatform());
    RtApplication& objects = *started;
    instance.setWindow(objects.window());
    QObject::connect(objects.window(), &AppFrame::startSettled, [] {
        QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(RT750_APP_ID), QApplication::windowIcon()));
    });
    objects.acceptBookings(instance);
    SessionEnd sessionEnd(
        [&objects](SessionEnd::Moment moment) { objects.saveState(moment != SessionEnd::Moment::AbruptExit); });
    sessionEnd.watchApplication();
    sessionEnd.watchLogind();
    sessionEnd.armExitHook();
    // Once the window is up: what of the stored data was lost, so that the user can
    // restore it from the copy.
    QTimer::singleShot(0, objects.window(), [&objects, store] {
        const QString message = damagedStoreMessage(store);
        if (message.isEmpty())
            return;
        logLine(message, 'F');
        objects.platform()->showMessage(message, 1);
    });
    const int exitCode = objects.run();
    sessionEnd.disarm();
    objects.shutdown();
    return exitCode;
}
