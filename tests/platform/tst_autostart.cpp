// Starting with the session: the desktop tab's switch writes and removes the autostart
// entry, the entry passes the desktop-entry validator, and the switch shows the file.
#include "core/textcatalog.h"
#include "pages/einstellungentabdesktop.h"
#include "platform/autostart.h"
#include "shell/reminder.h"
#include "support/testappcontext.h"
#include "support/testhome.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimeEdit>

// Drives the real desktop tab by clicking its controls, then checks the outcome outside the tab:
// in the autostart folder, through Autostart and through a fresh DesktopSettings::load(). The
// functions share one configuration folder and Qt Test runs them in declaration order, so what one
// leaves on disk is there for the next. The first needs a start without an entry, the second
// clears the autostart folder before blocking it, and the last expects settings still at their
// defaults.
class TestAutostart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void switchWritesAValidEntryAndRemovesIt();
    void unwritableFolderLeavesTheSwitchOff();
    void tabStoresItsChoices();
};

void TestAutostart::initTestCase()
{
    loadCatalogs();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("TEV Online"));
}

void TestAutostart::switchWritesAValidEntryAndRemovesIt()
{
    const QString path = Autostart::entryPath();
    QCOMPARE(path, rt750test::home().configPath() + QStringLiteral("/autostart/example.risw.rt750.desktop"));
    QVERIFY(!QFile::exists(path));

    rt750test::TestAppContext context;
    EinstellungenTabDesktop tab(context, nullptr);
    QVERIFY(!tab.sessionStartBox()->isChecked());
    tab.sessionStartBox()->click();
    QVERIFY(QFile::exists(path));
    QVERIFY(tab.sessionStartBox()->isChecked());
    QVERIFY(Autostart::isEnabled());

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) {
        qWarning("desktop-file-validate is not installed; the entry is not validated");
    } else {
        QProcess run;
        // Warnings count as failures too: both channels land in output, which must be empty even
        // when the exit code is 0.
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(validator, {path});
        QVERIFY(run.waitForFinished(20000));
        const QByteArray output = run.readAll();
        QVERIFY2(run.exitCode() == 0 && output.trimmed().isEmpty(), output.constData());
    }
    QFile entry(path);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // The line breaks on both sides pin the whole line, so an argument or quotes around the
    // program's path would fail here.
    QVERIFY(entry.readAll().contains("\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + '\n'));
    entry.close();

    tab.sessionStartBox()->click();
    QVERIFY(!QFile::exists(path));
    QVERIFY(!tab.sessionStartBox()->isChecked());

    // The switch shows the file, also when someone else wrote or removed it meanwhile.
    QVERIFY(Autostart::setEnabled(true));
    // The entry was written past the tab, whose box was last unchecked; hiding and showing it is
    // the occasion to read the file again.
    tab.hide();
    tab.show();
    QVERIFY(tab.sessionStartBox()->isChecked());
    QVERIFY(Autostart::setEnabled(false));
    QVERIFY(Autostart::setEnabled(false)); // nothing to remove is no failure
}

void TestAutostart::unwritableFolderLeavesTheSwitchOff()
{
    const QString folder = rt750test::home().configPath() + QStringLiteral("/autostart");
    // An earlier function may have left the folder behind, and a directory cannot be opened for
    // writing as the blocker is.
    QVERIFY(!QFile::exists(folder) || QDir(folder).removeRecursively());
    QFile blocker(folder);
    // Unlike withdrawn write permission, this also stops a run as root.
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();

    rt750test::TestAppContext context;
    EinstellungenTabDesktop tab(context, nullptr);
    QString error;
    QVERIFY(!Autostart::setEnabled(true, &error));
    QVERIFY(!error.isEmpty());
    // The click itself turns the box on, so finding it off afterwards means the tab took it back
    // when writing failed.
    tab.sessionStartBox()->click();
    QVERIFY(!tab.sessionStartBox()->isChecked());
    QVERIFY(!Autostart::isEnabled());
    QVERIFY(QFile::remove(folder));
}

void TestAutostart::tabStoresItsChoices()
{
    rt750test::TestAppContext context;
    EinstellungenTabDesktop tab(context, nullptr);
    QVERIFY(!tab.closeToTrayBox()->isChecked()); // off by default
    QVERIFY(tab.reminderButton(DesktopSettings::ReminderOff)->isChecked());
    QVERIFY(!tab.reminderHoursBox()->isEnabled());

    tab.closeToTrayBox()->click();
    tab.reminderButton(DesktopSettings::ReminderAfterHours)->click();
    QVERIFY(tab.reminderHoursBox()->isEnabled());
    QVERIFY(!tab.reminderTimeEdit()->isEnabled());
    tab.reminderHoursBox()->setValue(6);

    // Nothing is saved explicitly before this load, so each control has to store its change at
    // once.
    const DesktopSettings stored = DesktopSettings::load();
    QVERIFY(stored.closeToTray);
    QCOMPARE(stored.reminderMode, int(DesktopSettings::ReminderAfterHours));
    QCOMPARE(stored.reminderHours, 6);

    // A second tab on the same context must show the stored values, here 6 hours, from its
    // construction on.
    EinstellungenTabDesktop again(context, nullptr);
    QVERIFY(again.closeToTrayBox()->isChecked());
    QVERIFY(again.reminderButton(DesktopSettings::ReminderAfterHours)->isChecked());
    QCOMPARE(again.reminderHoursBox()->value(), 6);
}

RT750_TEST_MAIN(TestAutostart)
#include "tst_autostart.moc"
