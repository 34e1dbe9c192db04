// The profile page and the enterprise server page in the real main window against the
// reference server: a first start set up through the pages alone, what save, create and
// delete act on, the refused server settings, and fields that activation must not replace.
#include "core/appevents.h"
#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "data/profiledata.h"
#include "data/settingspersistence.h"
#include "pages/einstellungenenterprisepage.h"
#include "pages/profilepage.h"
#include "server/sercom.h"
#include "shell/appframe.h"
#include "shell/application.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "support/eventrecorder.h"
#include "support/guifixture.h"
#include "support/render.h"
#include "support/storefile.h"
#include "support/testhome.h"
#include "ui/actionid.h"
#include "widgets/ricoloredbutton.h"
#include "widgets/riiconedit.h"
#include "widgets/rilabel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSettings>

#include <memory>

using namespace rt750test;

namespace {

// Empties a field as a user would and types the text.
void typeInto(QLineEdit* field, const QString& text)
{
    // The text is removed by key presses because QLineEdit::setText would report no user edit, and
    // the tests on typed fields need one. With an empty text no key follows the Backspace and the
    // field stays empty.
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Polled while the button lists are still on their way, so it must bear a home screen with no page
// or no button yet. The order of the conditions sees to that: the page count guards the look at
// page 0, and the empty check guards first().
bool homeShowsServerButtons(AppFrame* window)
{
    HomescreenApps* apps = window->homePage()->apps();
    return apps->pageCount() > 0 && !apps->buttonsOfPage(0).isEmpty()
        && apps->buttonsOfPage(0).first()->objectName().startsWith(QLatin1String("tevKnopf_"));
}

} // namespace

// The tests share one running program in m_gui, started by init when there is no window. A typical
// test fills the live profile store with setStore, opens a page with showPage, works it by mouse
// and keys, and compares storeText with the expected text. The two tests that bring up a program
// of their own stop the shared one first.
class TestProfilePage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();

    void saveActsOnTheChosenRow_data();
    void saveActsOnTheChosenRow();
    void deleteAsksAndActsOnTheChosenRow_data();
    void deleteAsksAndActsOnTheChosenRow();
    void createNeedsANameAndSelectsNothing();
    void manyLongNamesKeepTheWindowSize();
    void activationRefillsOnlyUntouchedFields_data();
    void activationRefillsOnlyUntouchedFields();
    void enterpriseSaveRefusesUnusableSettings_data();
    void enterpriseSaveRefusesUnusableSettings();
    void enterpriseCancelKeepsTheProfile();
    void enterpriseWithoutCurrentProfileLeadsToTheProfiles();
    void render_data();
    void render();
    void firstStartToAWorkingProfileThroughThePages();

private:
    // Looked up at each call rather than kept in a member, since the shared window is replaced
    // after a test has stopped the fixture.
    ProfilePage* profilePage() const { return qobject_cast<ProfilePage*>(m_gui.window()->page(PAGE_PROFILE)); }
    EinstellungenEnterprisePage* enterprisePage() const
    {
        return qobject_cast<EinstellungenEnterprisePage*>(m_gui.window()->page(PAGE_EINSTELLUNGEN_ENTERPRISE));
    }
    // The store the running pages work on, not a copy: what a test changes here is changed behind
    // the back of a page that is already shown.
    ProfileData* store() const { return m_gui.window()->profileData(); }
    // "name:kind" entries separated by commas; the current one ends in "*".
    void setStore(const QString& text);
    QString storeText() const;
    // Shows a page anew, so that it gets a Show event.
    void showPage(int index);
    QStringList listTexts() const;

    GuiFixture m_gui;
};

void TestProfilePage::init()
{
    // Runs before each test row, so the costly start and login happen just when there is no
    // window, at first use or after a test that stopped the fixture. A check that fails here makes
    // QtTest skip the row's test function.
    if (!m_gui.window()) {
        QVERIFY(m_gui.start());
        QVERIFY(m_gui.showAndLogin());
        startLog();
    }
    // Cleared after the possible start, so that neither the login nor an earlier row leaves
    // entries behind: the tests compare the complete list of messages. A scripted answer that
    // nobody asked for must not reach the next row either.
    m_gui.platform()->asks.clear();
    m_gui.platform()->clearScript();
}

void TestProfilePage::cleanupTestCase()
{
    // After a full run the last test has stopped the shared fixture already, so stop() meets a
    // stopped fixture here.
    m_gui.stop();
}

void TestProfilePage::setStore(const QString& text)
{
    // Ends only if removeAt really empties the store. Deleting the only row through the page
    // yields a new Default profile; a substitute put in by removeAt itself would keep this loop
    // running for ever.
    while (store()->count() > 0)
        store()->removeAt(0);
    int current = -1;
    for (QString entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // The count before the append is the index this entry is about to get. For "A:f,C:e*" the
        // second entry finds one profile, so current becomes 1. The star goes before the entry is
        // split, which leaves "C:e".
        if (entry.endsWith(QLatin1Char('*'))) {
            current = store()->count();
            entry.chop(1);
        }
        auto* profile = new Profile();
        profile->name = entry.section(QLatin1Char(':'), 0, 0);
        // The kind is kept as the character code of its letter. An entry therefore needs at least
        // one letter after the colon, as at(0) on an empty section is out of range.
        profile->kind = entry.section(QLatin1Char(':'), 1, 1).at(0).toLatin1();
        // Host and port are those of the running reference server, so a login with a profile that
        // a test saves finds a server that answers.
        profile->host = QStringLiteral("127.0.0.1");
        profile->port = m_gui.server().port();
        store()->append(profile);
    }
    // Without a star the index is one past the end, which leaves the store without a current
    // profile: "A:e" gives index 1 for one profile, and current() is then null.
    store()->setCurrentIndex(current < 0 ? store()->count() : current);
}

// The counterpart of setStore, so that a test can write its expectation in the same notation. Host
// and port are left out; tests that care for them compare whole profiles.
QString TestProfilePage::storeText() const
{
    QStringList entries;
    for (int i = 0; i < store()->count(); ++i) {
        const Profile* profile = store()->at(i);
        // The star goes by the object and not by the name, so two profiles of one name would not
        // both be marked. With no current profile the pointer is null and no entry gets a star.
        entries.append(profile->name + QLatin1Char(':') + QChar(profile->kind)
                       + (profile == store()->current() ? QStringLiteral("*") : QString()));
    }
    return entries.join(QLatin1Char(','));
}

void TestProfilePage::showPage(int index)
{
    // The way over the home page makes sure that the wanted page is hidden first. Switching to a
    // page that is already shown would bring no Show event, and the page would keep the fields and
    // list of the earlier store.
    m_gui.window()->switchToPage(PAGE_HOME, QString());
    m_gui.window()->switchToPage(index, QString());
    QVERIFY(m_gui.window()->page(index)->isVisible());
}

// What the user sees, as opposed to storeText: a profile of an unknown kind is in the store but
// has no row here.
QStringList TestProfilePage::listTexts() const
{
    QStringList texts;
    for (int row = 0; row < profilePage()->profileList()->count(); ++row)
        texts.append(profilePage()->profileList()->item(row)->text());
    return texts;
}

void TestProfilePage::render_data()
{
    // The rows supply the bool column "dark" that render fetches.
    addThemeRows();
}

// Both pages for a look by eye: the profile list with every kind, and the server page
// with both fields refused.
void TestProfilePage::render()
{
    QFETCH(bool, dark);
    // This test needs a platform that reports the theme, so it runs a program of its own. The init
    // of the next row starts the shared one again.
    m_gui.stop();
    {
        auto* platform = new ThemePlatform(dark);
        GuiFixture gui(platform);
        QVERIFY(gui.start());
        QVERIFY(gui.showAndLogin());
        QVERIFY(applyTheme(dark));
        AppFrame* window = gui.window();
        ProfileData* profiles = window->profileData();
        const char* const names[] = {"Privat", "Unternehmen mit mehreren Mitarbeitern", "Eigener Server"};
        const qint32 kinds[] = {Profile::KindPrivate, Profile::KindCompany, Profile::KindEnterprise};
        for (int i = 0; i < 3; ++i) {
            auto* profile = new Profile();
            profile->name = QString::fromUtf8(names[i]);
            profile->kind = kinds[i];
            profiles->append(profile);
        }
        // The title handed to the window differs between the two pages: the first text of the
        // catalog entry for the profile list, the second for the server page. A failed check
        // inside the lambda leaves the lambda and not the test.
        auto save = [&](int index, const QString& name) {
            window->switchToPage(index,
                                 index == PAGE_PROFILE ? ptxFirst(kPtxProfileServerSettings)
                                                       : ptxSecond(kPtxProfileServerSettings, true));
            QWidget* page = window->page(index);
            // The picture waits until the page has the size of the home page and its left edge is
            // at the left edge of the window. Before that it could show a page that is not laid
            // out or still out of place.
            QTRY_COMPARE(page->geometry(), window->page(PAGE_HOME)->geometry());
            QTRY_VERIFY(page->mapTo(window, QPoint(0, 0)).x() == 0);
            // Lets pending layout and paint events run before the window is pictured.
            QCoreApplication::processEvents();
            QVERIFY(saveRender(window, QStringLiteral("%1-%2.png").arg(name, themeName(dark))));
        };
        save(PAGE_PROFILE, QStringLiteral("profilepage"));
        auto* enterprise = qobject_cast<EinstellungenEnterprisePage*>(window->page(PAGE_EINSTELLUNGEN_ENTERPRISE));
        save(PAGE_EINSTELLUNGEN_ENTERPRISE, QStringLiteral("enterprisepage"));
        // An empty server name and a port below 1000 are refused together, so one click brings up
        // both hints for the picture.
        typeInto(enterprise->hostField(), QString());
        typeInto(enterprise->portField(), QStringLiteral("80"));
        QTest::mouseClick(enterprise->saveButton(), Qt::LeftButton);
        QVERIFY(enterprise->portHint()->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(saveRender(window, QStringLiteral("enterprisepage-refused-%1.png").arg(themeName(dark))));
    }
    // Outside the inner block, so the fixture and its window are gone before the theme changes
    // back.
    resetTheme();
}

// A new user reaches a working server from the home screen's set-up text, and a restart
// over the same home keeps all of it.
void TestProfilePage::firstStartToAWorkingProfileThroughThePages()
{
    m_gui.stop();
    GuiFixture gui;
    GuiOptions options;
    // Without a profile there is no server to log in to, so the window is shown with show() and
    // not with showAndLogin(), which would wait for a login.
    options.withProfile = false;
    QVERIFY(gui.start(options));
    QVERIFY(gui.show());
    startLog();
    AppFrame* window = gui.window();
    RiLabel* setUp = window->homePage()->apps()->emptyLabel();
    QTRY_VERIFY(setUp->isVisible());
    QVERIFY(!gui.sercom()->isLoggedIn());

    QTest::mouseClick(setUp, Qt::LeftButton);
    QTRY_COMPARE(window->currentPageIndex(), int(PAGE_PROFILE));
    auto* page = qobject_cast<ProfilePage*>(window->page(PAGE_PROFILE));
    // The user has created nothing so far, yet the list has a row: a store without profiles offers
    // one free profile named Default. The steps below rename it and change its kind instead of
    // adding a second one.
    QCOMPARE(page->profileList()->count(), 1);
    QCOMPARE(page->profileList()->item(0)->text(), QStringLiteral("Default"));
    QCOMPARE(page->nameField()->text(), QStringLiteral("Default"));
    QVERIFY(page->freeRadio()->isChecked());

    typeInto(page->nameField(), QStringLiteral("Firma"));
    QTest::mouseClick(page->enterpriseRadio(), Qt::LeftButton);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // The page changes some time after the click, so this waits. The server page opens by itself
    // because the saved kind is enterprise; no menu is used.
    QTRY_COMPARE(window->currentPageIndex(), int(PAGE_EINSTELLUNGEN_ENTERPRISE));
    auto* enterprise = qobject_cast<EinstellungenEnterprisePage*>(window->page(PAGE_EINSTELLUNGEN_ENTERPRISE));
    // A port that was never set is not offered as one.
    QCOMPARE(enterprise->hostField()->text(), QString());
    QCOMPARE(enterprise->portField()->text(), QString());

    const QString port = QString::number(gui.server().port());
    typeInto(enterprise->hostField(), QStringLiteral("127.0.0.1"));
    typeInto(enterprise->portField(), port);
    QTest::mouseClick(enterprise->saveButton(), Qt::LeftButton);
    // Saving usable settings starts the login without a further step. The page comparison after it
    // does not wait, so the window must be back on the home page by the time the login is done.
    QTRY_VERIFY_WITH_TIMEOUT(gui.sercom()->isLoggedIn(), 10000);
    QCOMPARE(window->currentPageIndex(), int(PAGE_HOME));
    // The buttons come in an exchange of their own after the login, hence a second wait.
    QTRY_VERIFY_WITH_TIMEOUT(homeShowsServerButtons(window), 10000);
    QCOMPARE(gui.sercom()->serverName(), QStringLiteral("127.0.0.1"));
    QCOMPARE(int(gui.sercom()->port()), gui.server().port());
    // Messages are recorded from the start of this program, so this covers the whole way from the
    // empty home screen to the login.
    QVERIFY(gui.platform()->messages().isEmpty());

    // The same home, the same server: the program starts again.
    gui.objects()->shutdown();
    // The settings are loaded again before the second program is built, as at a real start, so
    // that it works with what the first run stored.
    loadSettings();
    startLog();
    auto* platform = new TestPlatform;
    auto again = std::make_unique<RtApplication>(platform);
    // Set before the window is shown. The address stays on this machine, so the second start asks
    // no outside server for updates.
    platform->setUpdateUrl(QStringLiteral("http://127.0.0.1:1/rt750"));
    again->window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(again->window()));
    // Nobody types or clicks in the second run: the login must come from the stored profile alone.
    QTRY_VERIFY_WITH_TIMEOUT(again->sercom()->isLoggedIn(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(homeShowsServerButtons(again->window()), 10000);
    const Profile* current = again->window()->profileData()->current();
    QVERIFY(current);
    // Still one profile: the save renamed Default to Firma and left no second entry behind.
    QCOMPARE(again->window()->profileData()->count(), 1);
    QCOMPARE(current->name, QStringLiteral("Firma"));
    QCOMPARE(current->kind, Profile::KindEnterprise);
    QCOMPARE(current->host, QStringLiteral("127.0.0.1"));
    QCOMPARE(current->port, int(gui.server().port()));
    again->window()->switchToPage(PAGE_PROFILE, QString());
    page = qobject_cast<ProfilePage*>(again->window()->page(PAGE_PROFILE));
    QCOMPARE(page->profileList()->count(), 1);
    QCOMPARE(page->nameField()->text(), QStringLiteral("Firma"));
    QVERIFY(page->enterpriseRadio()->isChecked());
    // The second program is shut down and then destroyed while the reference server of the first
    // fixture is still running. That server goes last, with gui.stop().
    again->shutdown();
    again.reset();
    gui.stop();
}

void TestProfilePage::saveActsOnTheChosenRow_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("row"); // -1: none selected
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<int>("message"); // catalog entry; 0: none, and the server page follows
    QTest::addColumn<QString>("after");

    // A single row counts as chosen even if it is not selected: "A:f*" is renamed and changes its
    // kind in one save, giving "B:e*".
    QTest::newRow("one row, none selected") << "A:f*" << -1 << "B"
                                            << "profileEnterpriseRadio" << 0 << "B:e*";
    // With two rows a choice is needed. A is current, but that does not make it the chosen row, so
    // the save is refused and both profiles stay as they were.
    QTest::newRow("two rows, none selected") << "A:f*,B:s" << -1 << "C"
                                             << "profileSmallRadio" << int(kPtxNoProfileSetUp) << "A:f*,B:s";
    // Row 1 is B. It becomes "C:e" and takes the star from A, which otherwise stays untouched.
    QTest::newRow("selected row becomes current") << "A:f*,B:s" << 1 << "C"
                                                  << "profileEnterpriseRadio" << 0 << "A:f,C:e*";
    // A refused name refuses the whole save: the free kind is chosen by then, but the profile
    // keeps its kind e.
    QTest::newRow("empty name refused") << "A:e*" << 0 << ""
                                        << "profileFreeRadio" << int(kPtxNameEmpty) << "A:e*";
    // The profile of an unknown kind has no row; the rows after it still act on their own.
    QTest::newRow("after an unknown kind") << "X:x*,A:f,B:s" << 1 << "C"
                                           << "profileFreeRadio" << 0 << "X:x,A:f,C:f*";
}

void TestProfilePage::saveActsOnTheChosenRow()
{
    QFETCH(QString, before);
    QFETCH(int, row);
    QFETCH(QString, name);
    QFETCH(QString, radio);
    QFETCH(int, message);
    QFETCH(QString, after);

    // The store is filled before the page is shown, because showing the page is what reads it into
    // the list.
    setStore(before);
    showPage(PAGE_PROFILE);
    ProfilePage* page = profilePage();
    // The row must be selected before anything is typed: a selection puts that profile's values
    // into the fields and would overwrite the new name.
    if (row >= 0)
        page->profileList()->setCurrentRow(row);
    typeInto(page->nameField(), name);
    QTest::mouseClick(page->findChild<QRadioButton*>(radio), Qt::LeftButton);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);

    // Entry 123 says it in its second text, entry 186 in its first.
    const QString text = message == kPtxNoProfileSetUp ? ptxSecond(message, true) : ptxFirst(message);
    // The whole list is compared, so a second message would fail as well. For message 0 the
    // looked-up text is not used and the list must be empty.
    QCOMPARE(m_gui.platform()->messages(), message == 0 ? QStringList() : QStringList{text});
    QCOMPARE(storeText(), after);
    if (message == 0) {
        // The rows save different kinds, so the check is that the profile page was left, not which
        // page came next.
        QTRY_VERIFY(m_gui.window()->currentPageIndex() != PAGE_PROFILE);
        // What was saved is in the settings store too.
        ProfileData stored(nullptr);
        QCOMPARE(stored.current()->name, name);
    } else {
        // Page changes come through the event loop. Letting it run first means that a switch
        // wrongly requested after a refusal is noticed.
        QCoreApplication::processEvents();
        QCOMPARE(m_gui.window()->currentPageIndex(), int(PAGE_PROFILE));
    }
}

void TestProfilePage::deleteAsksAndActsOnTheChosenRow_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("declined") << "A:f*,B:s" << 1 << false << "A:f*,B:s" << QStringList{"A", "B"};
    // The remaining profile takes over as the current one, so the star moves from A to B.
    QTest::newRow("the current one") << "A:f*,B:s" << 0 << true << "B:s*" << QStringList{"B"};
    // The store does not stay empty: the deleted profile is replaced by a free one named Default,
    // which is current at once.
    QTest::newRow("the only one") << "A:e*" << 0 << true << "Default:f*" << QStringList{"Default"};
    // X has no row, so row 1 is B although B has index 2 in the store. Taking the row for the
    // index would delete A instead.
    QTest::newRow("after an unknown kind") << "X:x,A:f*,B:s" << 1 << true << "X:x,A:f*" << QStringList{"A"};
}

void TestProfilePage::deleteAsksAndActsOnTheChosenRow()
{
    QFETCH(QString, before);
    QFETCH(int, row);
    QFETCH(bool, confirm);
    QFETCH(QString, after);
    QFETCH(QStringList, rows);

    setStore(before);
    showPage(PAGE_PROFILE);
    ProfilePage* page = profilePage();
    page->profileList()->setCurrentRow(row);
    // The answer is scripted before the click because the question is asked while the click is
    // handled.
    m_gui.platform()->answerQuestion(confirm);
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);

    const QList<TestPlatform::Ask> questions = m_gui.platform()->asksOf(TestPlatform::Kind::Question);
    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions.first().texts,
             (QStringList{ptxSecond(kPtxCreateDelete, true) + QLatin1Char('?'), "Ok", "Abbruch"}));
    QCOMPARE(storeText(), after);
    QCOMPARE(listTexts(), rows);
    // The fields show the selected row, after a deletion the current profile.
    QCOMPARE(page->nameField()->text(), confirm ? store()->current()->name : rows.at(row));
    // A deletion is in the file at once: a run that ends without shutting down does not
    // bring the profile back.
    if (confirm) {
        // An entry of the file begins with name and kind, and further fields follow. Cutting after
        // the second field takes the closing star away too, so it is put back for the comparison
        // with the setStore notation.
        QStringList stored;
        for (const QString& entry : profilesInStoreFile(home().settingsFile()))
            stored.append(entry.section(QLatin1Char(':'), 0, 1) + (entry.endsWith(QLatin1Char('*')) ? "*" : ""));
        QCOMPARE(stored.join(QLatin1Char(',')), after);
    }
}

void TestProfilePage::createNeedsANameAndSelectsNothing()
{
    setStore(QStringLiteral("A:f*"));
    showPage(PAGE_PROFILE);
    ProfilePage* page = profilePage();
    // Creating refuses an empty name with the same text as saving does, and the store must not
    // have grown.
    typeInto(page->nameField(), QString());
    QTest::mouseClick(page->newButton(), Qt::LeftButton);
    QCOMPARE(m_gui.platform()->messages(), QStringList{ptxFirst(kPtxNameEmpty)});
    QCOMPARE(storeText(), QStringLiteral("A:f*"));

    typeInto(page->nameField(), QStringLiteral("Zweiter"));
    QTest::mouseClick(page->smallRadio(), Qt::LeftButton);
    QTest::mouseClick(page->newButton(), Qt::LeftButton);
    // The new profile goes to the end and does not become current; the star stays with A.
    QCOMPARE(storeText(), QStringLiteral("A:f*,Zweiter:s"));
    QCOMPARE(listTexts(), (QStringList{"A", "Zweiter"}));
    // The fields show the current profile again.
    QCOMPARE(page->nameField()->text(), QStringLiteral("A"));
    // The small kind was clicked for the new profile, so this shows that the radio buttons went
    // back to A along with the name.
    QVERIFY(page->freeRadio()->isChecked());
}

void TestProfilePage::manyLongNamesKeepTheWindowSize()
{
    QStringList entries;
    for (int i = 0; i < 20; ++i)
        entries.append(
            QStringLiteral("Ein sehr langer Profilname der nicht in eine Zeile des Fensters passt %1:e").arg(i));
    // The current profile is the last of the twenty, far down the list.
    entries.last().append(QLatin1Char('*'));
    setStore(entries.join(QLatin1Char(',')));
    showPage(PAGE_PROFILE);
    QCOMPARE(profilePage()->profileList()->count(), 20);
    // Each name is read whole, without scrolling sideways.
    QTRY_VERIFY(profilePage()->profileList()->viewport()->width() > 0);
    QCoreApplication::processEvents();
    QListWidget* list = profilePage()->profileList();
    // A name too wide for the list would give a row that reaches past the viewport, so the text
    // has to wrap.
    QVERIFY(list->visualItemRect(list->item(0)).right() <= list->viewport()->width());
    // Room in the start size of the window, below its top bar.
    const QSize least = profilePage()->minimumSizeHint();
    // The page may ask for at most 480 by 666 pixels (720 less 54). A larger minimum would force
    // the window to grow.
    QVERIFY2(least.width() <= 480 && least.height() <= 720 - 54,
             qPrintable(QStringLiteral("%1x%2").arg(least.width()).arg(least.height())));
}

void TestProfilePage::activationRefillsOnlyUntouchedFields_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("field");
    QTest::newRow("profile name") << int(PAGE_PROFILE) << "profileNameField";
    QTest::newRow("server name") << int(PAGE_EINSTELLUNGEN_ENTERPRISE) << "enterpriseHost";
}

void TestProfilePage::activationRefillsOnlyUntouchedFields()
{
    QFETCH(int, page);
    QFETCH(QString, field);

    setStore(QStringLiteral("A:e*"));
    showPage(page);
    QWidget* shown = m_gui.window()->page(page);
    auto* edit = shown->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    // Changes made elsewhere while the window was in the background.
    auto changeBehind = [this](const QString& value) {
        store()->current()->name = value;
        store()->current()->host = value;
    };
    // Another window takes the activation, then the main window gets it back; Qt hands
    // the activation on to the page that is shown.
    QWidget other;
    // The detour over the other widget is needed: making the active window active again changes
    // nothing and sends no event.
    auto activate = [this, &other] {
        QApplication::setActiveWindow(&other);
        QApplication::setActiveWindow(m_gui.window());
        QVERIFY(m_gui.window()->isActiveWindow());
    };

    changeBehind(QStringLiteral("elsewhere"));
    activate();
    QCOMPARE(edit->text(), QStringLiteral("elsewhere"));

    // From here on the field counts as touched, and the next activation must leave the typed text
    // alone although the store has changed again.
    typeInto(edit, QStringLiteral("typed"));
    changeBehind(QStringLiteral("again"));
    activate();
    QCOMPARE(edit->text(), QStringLiteral("typed"));

    // Showing the page anew drops what was typed and was never saved, so the field now has the
    // store's latest value.
    showPage(page);
    QCOMPARE(edit->text(), QStringLiteral("again"));
}

void TestProfilePage::enterpriseSaveRefusesUnusableSettings_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("typedPort");
    QTest::addColumn<bool>("hostWrong");
    QTest::addColumn<bool>("portWrong");

    // The letter makes this no clean number, and the digits alone would give 80, which is below
    // 1000 as well.
    QTest::newRow("port below 1000") << "127.0.0.1"
                                     << "8o0" << false << true;
    QTest::newRow("empty port") << "127.0.0.1"
                                << "" << false << true;
    QTest::newRow("empty server name") << ""
                                       << "4711" << true << false;
    // Three spaces count as no name at all. The port 4711 is acceptable, so the server name alone
    // gets a hint.
    QTest::newRow("blank server name") << "   "
                                       << "4711" << true << false;
    // Both fields are checked in one save; the refused name does not keep the port from being
    // checked.
    QTest::newRow("both") << ""
                          << "99" << true << true;
}

void TestProfilePage::enterpriseSaveRefusesUnusableSettings()
{
    QFETCH(QString, host);
    QFETCH(QString, typedPort);
    QFETCH(bool, hostWrong);
    QFETCH(bool, portWrong);

    setStore(QStringLiteral("A:e*"));
    // Written out first, so that the comparison with a freshly loaded store further down has a
    // stored profile to look at.
    store()->save();
    // A copy of the values. A pointer would follow any change the page makes and the comparison
    // would always hold.
    const Profile before = *store()->current();
    showPage(PAGE_EINSTELLUNGEN_ENTERPRISE);
    EinstellungenEnterprisePage* page = enterprisePage();
    EventRecorder logins;
    logins.watch(m_gui.sercom());
    typeInto(page->hostField(), host);
    typeInto(page->portField(), typedPort);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // A login or a page change that was wrongly started would come through the event loop, so it
    // gets its chance before the checks that nothing happened.
    QCoreApplication::processEvents();

    QCOMPARE(page->hostHint()->isVisible(), hostWrong);
    QCOMPARE(page->portHint()->isVisible(), portWrong);
    // The hint texts are in place even while a hint is hidden, which is why they are compared in
    // every row.
    QCOMPARE(page->hostHint()->text(), xtxFirst(kXtxServerNamePortMissing));
    QCOMPARE(page->portHint()->text(), xtxSecond(kXtxServerNamePortMissing));
    // The refusal of the port is also given to screen readers, and only while it applies.
    QCOMPARE(page->portField()->accessibleDescription().isEmpty(), !portWrong);
    QVERIFY2(*store()->current() == before, qPrintable(toString(*store()->current())));
    QCOMPARE(ProfileData(nullptr).current()->port, before.port);
    QCOMPARE(logins.count(EventTypes::Login), 0);
    QCOMPARE(m_gui.window()->currentPageIndex(), int(PAGE_EINSTELLUNGEN_ENTERPRISE));

    // Typing into a refused field takes its hint away.
    QTest::keyClicks(hostWrong ? page->hostField() : page->portField(), QStringLiteral("1"));
    QVERIFY(!(hostWrong ? page->hostHint() : page->portHint())->isVisible());
}

void TestProfilePage::enterpriseCancelKeepsTheProfile()
{
    setStore(QStringLiteral("A:e*"));
    const Profile before = *store()->current();
    showPage(PAGE_EINSTELLUNGEN_ENTERPRISE);
    EinstellungenEnterprisePage* page = enterprisePage();
    // Both values would be accepted by a save, so it is the cancel button alone that keeps them
    // out of the profile.
    typeInto(page->hostField(), QStringLiteral("elsewhere.example"));
    typeInto(page->portField(), QStringLiteral("4711"));
    QTest::mouseClick(page->cancelButton(), Qt::LeftButton);
    QTRY_COMPARE(m_gui.window()->currentPageIndex(), int(PAGE_HOME));
    QVERIFY2(*store()->current() == before, qPrintable(toString(*store()->current())));
}

void TestProfilePage::enterpriseWithoutCurrentProfileLeadsToTheProfiles()
{
    setStore(QStringLiteral("A:e"));
    // The condition the test depends on: one profile exists, but none is current.
    QVERIFY(!store()->current());
    m_gui.window()->switchToPage(PAGE_EINSTELLUNGEN_ENTERPRISE, QString());
    QCOMPARE(m_gui.platform()->messages(), QStringList{ptxSecond(kPtxNoProfileYet, true)});
    // The catalog text begins with a space, and the message shows it untrimmed.
    QVERIFY(m_gui.platform()->messages().first().startsWith(QLatin1Char(' ')));
    // The message is there as soon as the switch returns, while the change to the profile page
    // follows later and is waited for.
    QTRY_COMPARE(m_gui.window()->currentPageIndex(), int(PAGE_PROFILE));
}

RT750_TEST_MAIN(TestProfilePage)
#include "tst_profilepage.moc"
