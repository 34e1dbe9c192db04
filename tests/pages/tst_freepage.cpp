// The private user's server settings in the real window against the reference server,
// and the time types panel on its own.

#include "support/eventrecorder.h"
#include "support/guifixture.h"
#include "support/render.h"
#include "support/storefile.h"
#include "support/testhome.h"

#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "data/profiledata.h"
#include "data/settingspersistence.h"
#include "pages/einstellungenfreepage.h"
#include "pages/einstellungentabumzug.h"
#include "pages/einstellungentabzeitarten.h"
#include "platform/appearance.h"
#include "server/sercom.h"
#include "shell/appframe.h"
#include "shell/application.h"
#include "ui/actionid.h"
#include "widgets/ricoloredbutton.h"
#include "widgets/riiconedit.h"

#include <QListWidget>
#include <QtTest>

using namespace rt750test;

namespace {

// The fixture's 'f' profile holds the same three names: saveSurvivesRestart and cancelAndRevisit
// compare the freshly opened page with this list, so the two have to change together.
const QStringList kStartTypes{
    QStringLiteral("Testzeitart A"), QStringLiteral("Testzeitart B"), QStringLiteral("Testzeitart C")};

// Works through real key events, so the field reacts as it does to a user. Ctrl+A and Delete come
// first because keyClicks types into the existing text; an empty text therefore just clears the
// field.
void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// A row outside the list gives a null item and fails here. QVERIFY only returns from this helper,
// so a caller that must stop has to ask QTest::currentTestFailed().
void clickRow(QListWidget* list, int row)
{
    QListWidgetItem* item = list->item(row);
    QVERIFY(item);
    // Scrolling comes before the rectangle is read: visualItemRect is in viewport coordinates, and
    // a row out of view would put the click outside the viewport.
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    QVERIFY(item->isSelected());
}

// Steps of a time types script: "new", "save", "remove", "row N" (click row N),
// "type TEXT" (replace the entry field's text), "deselect".
void runSteps(EinstellungenTabZeitarten* tab, const QStringList& steps)
{
    // The steps run strictly in order, and row numbers refer to the list as the earlier steps left
    // it. The argument follows the prefix: "row 2" gives mid(4) = "2", and "type Urlaub" gives
    // mid(5) = "Urlaub".
    for (const QString& step : steps) {
        if (step == QLatin1String("new"))
            QTest::mouseClick(tab->newButton(), Qt::LeftButton);
        else if (step == QLatin1String("save"))
            QTest::mouseClick(tab->saveButton(), Qt::LeftButton);
        else if (step == QLatin1String("remove"))
            QTest::mouseClick(tab->removeButton(), Qt::LeftButton);
        else if (step == QLatin1String("deselect"))
            tab->list()->clearSelection();
        else if (step.startsWith(QLatin1String("row ")))
            clickRow(tab->list(), step.mid(4).toInt());
        else if (step.startsWith(QLatin1String("type ")))
            typeInto(tab->nameField(), step.mid(5));
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

EinstellungenFreePage* freePage(AppFrame* window)
{
    // The cast gives null when the page at that index is of another class, so callers can check
    // the result.
    return qobject_cast<EinstellungenFreePage*>(window->page(PAGE_EINSTELLUNGEN_FREE));
}

// Opens the server settings the way the drawer does.
bool openServerSettings(AppFrame* window)
{
    // The action id itself serves as the event type. The event must be on the heap because
    // postEvent takes ownership, and it is delivered only once the event loop runs, hence the wait
    // on the next line.
    QCoreApplication::postEvent(window, new QEvent(static_cast<QEvent::Type>(ACTION_SERVER_SETTINGS)));
    // Returns false if the page has not come up within qWaitFor's default timeout, so callers wrap
    // the call in QVERIFY.
    return QTest::qWaitFor([&]() { return window->currentPageIndex() == PAGE_EINSTELLUNGEN_FREE; });
}

GuiOptions freeProfile(bool emptyHost = false)
{
    GuiOptions options;
    options.profileKind = 'f';
    options.emptyHost = emptyHost;
    return options;
}

// Starts the program on a private profile and opens its server settings; null when
// that fails. With a server name the connection is logged in first.
EinstellungenFreePage* startOnFreePage(GuiFixture& gui, bool emptyHost = false)
{
    // The order matters and the short circuit keeps it: the window is used only after start()
    // succeeded, and the page is opened only after show() or showAndLogin() did. With an empty
    // host there is nothing to log in to, so the window is merely shown.
    if (!gui.start(freeProfile(emptyHost)) || !(emptyHost ? gui.show() : gui.showAndLogin())
        || !openServerSettings(gui.window()))
        return nullptr;
    return freePage(gui.window());
}

Profile storedProfile()
{
    // Reads through a store of its own, independent of any window. The profile is returned by
    // value because the store ends with this function; with no current profile the result is a
    // default one.
    ProfileData store(nullptr);
    return store.current() ? *store.current() : Profile();
}

} // namespace

// Each test that needs the whole program builds its own GuiFixture, so no profile changes carry
// over through a shared window; the two panel tests create just the tab.
class TestFreePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerPersistenceTypes();
        // QtTest runs this before the data functions as well, so the catalogs are loaded when
        // timeTypes_data asks for its text. If it fails, none of the tests run.
        QVERIFY(loadCatalogs());
    }

    void timeTypes_data()
    {
        // The name a new entry gets until it is renamed, taken from the catalog so that the
        // expected lists follow its wording.
        const QString fresh = ptxSecond(kPtxPersonalTimeTypes, true);
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("result");
        QTest::addColumn<QString>("field");

        const QStringList ab{QStringLiteral("A"), QStringLiteral("B")};
        // Row 0 is selected, yet the new entry lands after B rather than after A: the selection
        // does not decide the position.
        QTest::newRow("new appends at the end")
            << ab << QStringList{"row 0", "new"} << (ab + QStringList{fresh}) << QString();
        // Two new entries carry the same name, so duplicates are allowed and the rename has to go
        // by row: only row 1 changes, row 0 keeps the default name.
        QTest::newRow("two new, rename the second")
            << QStringList() << QStringList{"new", "new", "row 1", "type Urlaub", "save"}
            << QStringList{fresh, QStringLiteral("Urlaub")} << QStringLiteral("Urlaub");
        // Typing comes before selecting on purpose. If selecting row 1 copied "B" into the field,
        // the save would write "B" back instead of "Dienstreise".
        QTest::newRow("selecting keeps the typed name, save renames")
            << ab << QStringList{"type Dienstreise", "row 1", "save"}
            << QStringList{QStringLiteral("A"), QStringLiteral("Dienstreise")} << QStringLiteral("Dienstreise");
        // Without a selection the save has no target: the list stays A, B and the typed X stays in
        // the field.
        QTest::newRow("save without selection")
            << ab << QStringList{"row 0", "deselect", "type X", "save"} << ab << QStringLiteral("X");
        QTest::newRow("remove the selected one")
            << QStringList{"A", "B", "C"} << QStringList{"row 1", "remove"} << QStringList{"A", "C"} << QString();
        QTest::newRow("remove the last one") << ab << QStringList{"row 1", "remove"} << QStringList{"A"} << QString();
        // This also shows that a fill leaves no row selected; otherwise the remove would take one.
        QTest::newRow("remove without selection") << ab << QStringList{"remove"} << ab << QString();
        QTest::newRow("remove from an empty list")
            << QStringList() << QStringList{"remove", "save"} << QStringList() << QString();
    }

    // Adding, renaming and removing through the panel's own buttons and list.
    void timeTypes()
    {
        QFETCH(QStringList, start);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, result);
        QFETCH(QString, field);

        EinstellungenTabZeitarten tab;
        tab.resize(400, 400);
        tab.setTimeTypes(start);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        // The spy is created after the first fill, so it counts only what the steps cause.
        QSignalSpy edited(&tab, &EinstellungenTabZeitarten::edited);
        runSteps(&tab, steps);
        // A failed check inside runSteps or clickRow returns only from that helper; without this
        // the comparisons below would add misleading failures.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(tab.timeTypes(), result);
        QCOMPARE(tab.nameField()->text(), field);
        // Checked in one direction only: a changed list must have signalled, while an unchanged
        // one may or may not have.
        if (tab.timeTypes() != start)
            QVERIFY(!edited.isEmpty());

        // A fill replaces the list and the field and is no edit.
        edited.clear();
        tab.setTimeTypes(kStartTypes);
        QCOMPARE(tab.timeTypes(), kStartTypes);
        QVERIFY(tab.nameField()->text().isEmpty());
        QVERIFY(edited.isEmpty());
    }

    // Pins down that the button leaves the typed card number and the visible panel as they were.
    void reRegistrationDoesNothing()
    {
        EinstellungenTabUmzug tab;
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QTest::keyClicks(tab.oldCardField(), QStringLiteral("1234"));
        QTest::mouseClick(tab.reRegisterButton(), Qt::LeftButton);
        QCOMPARE(tab.oldCardField()->text(), QStringLiteral("1234"));
        QVERIFY(tab.isVisible());
    }

    // What the page shows comes from the profile; what is saved survives the end of the
    // run, and the next start shows it again.
    void saveSurvivesRestart()
    {
        GuiFixture gui;
        EinstellungenFreePage* page = startOnFreePage(gui);
        QVERIFY(page);
        AppFrame* window = gui.window();
        QVERIFY(page->nameField()->text().isEmpty());
        QCOMPARE(page->timeTypesTab()->timeTypes(), kStartTypes);

        typeInto(page->nameField(), QStringLiteral("Jonas Keller"));
        EinstellungenTabZeitarten* tab = page->timeTypesTab();
        // Traced from A, B, C: removing row 1 leaves A, C; "new" appends at row 2; the rename
        // turns that entry into "Urlaub".
        runSteps(tab, {"row 1", "remove", "new", "row 2", "type Urlaub", "save"});
        const QStringList saved{
            QStringLiteral("Testzeitart A"), QStringLiteral("Testzeitart C"), QStringLiteral("Urlaub")};
        QCOMPARE(tab->timeTypes(), saved);

        // startOnFreePage has already logged in once, so the save is measured against this count,
        // not against zero.
        const int logins = gui.serverLogins().size();
        EventRecorder toServer;
        // Watching starts after the first login, so the recorded events stem from the save.
        toServer.watch(gui.sercom());
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(window->currentPageIndex(), int(PAGE_HOME));
        // Other event types are filtered out, and mid(0, 2) looks at the first two only: the login
        // must precede the refresh, and later ones do not matter.
        QCOMPARE(toServer.types({EventTypes::Login, EventTypes::Refresh}).mid(0, 2),
                 (QList<int>{EventTypes::Login, EventTypes::Refresh}));
        QCOMPARE(toServer.ofType(EventTypes::Login).first().text, QStringLiteral("127.0.0.1"));
        QCOMPARE(toServer.ofType(EventTypes::Login).first().port, int(gui.server().port()));
        // The save logs in to the profile's server again.
        QTRY_COMPARE(gui.serverLogins().size(), logins + 1);
        QTRY_VERIFY(gui.sercom()->isLoggedIn());
        QVERIFY(gui.platform()->messages().isEmpty());
        // In the file at once: a run that ends without shutting down keeps it.
        QCOMPARE(profilesInStoreFile(home().settingsFile()),
                 QStringList{QStringLiteral("Demo:f:Jonas Keller:Testzeitart A|Testzeitart C|Urlaub*")});
        // The first program must be finished before the settings are read back and a second
        // application is created in the same process.
        gui.stop();

        const Profile stored = storedProfile();
        QCOMPARE(stored.ownName, QStringLiteral("Jonas Keller"));
        QCOMPARE(stored.timeTypes, saved);
        QCOMPARE(stored.kind, qint32('f'));

        // The next start, from the same settings.
        loadSettings();
        auto* platform = new TestPlatform;
        // Keeps the update address on the local machine, so the test does not depend on an outside
        // server.
        platform->setUpdateUrl(QStringLiteral("http://127.0.0.1:1/rt750"));
        RtApplication next(platform);
        next.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(next.window()));
        QVERIFY(openServerSettings(next.window()));
        QCOMPARE(freePage(next.window())->nameField()->text(), QStringLiteral("Jonas Keller"));
        QCOMPARE(freePage(next.window())->timeTypesTab()->timeTypes(), saved);
        next.shutdown();
    }

    // Cancel keeps the profile; the next visit shows the profile again, not the typing.
    // Hiding and showing the window is no new visit: the typing stays.
    void cancelAndRevisit()
    {
        GuiFixture gui;
        EinstellungenFreePage* page = startOnFreePage(gui);
        QVERIFY(page);
        AppFrame* window = gui.window();

        typeInto(page->nameField(), QStringLiteral("Ungespeichert"));
        // The new entry is left unsaved, so the list holds 3 + 1 = 4 names until the page is
        // cancelled.
        runSteps(page->timeTypesTab(), {"new"});
        window->hide();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(page->nameField()->text(), QStringLiteral("Ungespeichert"));
        QCOMPARE(page->timeTypesTab()->timeTypes().size(), kStartTypes.size() + 1);

        QTest::mouseClick(page->cancelButton(), Qt::LeftButton);
        QTRY_COMPARE(window->currentPageIndex(), int(PAGE_HOME));
        const Profile* current = window->profileData()->current();
        QVERIFY(current->ownName.isEmpty());
        QCOMPARE(current->timeTypes, kStartTypes);

        QVERIFY(openServerSettings(window));
        // The page object is the same one as before the cancel, so an empty field shows that a
        // visit refills it from the profile.
        QVERIFY(page->nameField()->text().isEmpty());
        QCOMPARE(page->timeTypesTab()->timeTypes(), kStartTypes);

        // Leaving through the drawer drops the typing too.
        typeInto(page->nameField(), QStringLiteral("Ungespeichert"));
        QCoreApplication::postEvent(window, new QEvent(static_cast<QEvent::Type>(ACTION_HOME)));
        QTRY_COMPARE(window->currentPageIndex(), int(PAGE_HOME));
        QVERIFY(openServerSettings(window));
        QVERIFY(page->nameField()->text().isEmpty());
    }

    // A profile that never got a server name is saved without a login that could only fail.
    void saveWithoutServerName()
    {
        GuiFixture gui;
        EinstellungenFreePage* page = startOnFreePage(gui, true);
        QVERIFY(page);
        AppFrame* window = gui.window();
        // Row 0 is taken three times because the remaining entries move up after each removal.
        // This also covers saving an empty list.
        runSteps(page->timeTypesTab(), {"row 0", "remove", "row 0", "remove", "row 0", "remove"});
        QVERIFY(page->timeTypesTab()->timeTypes().isEmpty());
        EventRecorder toServer;
        toServer.watch(gui.sercom());
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(window->currentPageIndex(), int(PAGE_HOME));
        QVERIFY(window->profileData()->current()->timeTypes.isEmpty());
        // Flushed before counting: a zero proves something only once events still under way have
        // been recorded.
        toServer.flush();
        QCOMPARE(toServer.count(EventTypes::Login), 0);
        QVERIFY(gui.serverLogins().isEmpty());
        QVERIFY(gui.platform()->messages().isEmpty());
    }

    void render_data() { rt750test::addThemeRows(); }

    // Renders the page for a look by eye.
    void render()
    {
        QFETCH(bool, dark);
        GuiFixture gui(new ThemePlatform(dark));
        QVERIFY(gui.start(freeProfile()));
        QVERIFY(applyTheme(dark));
        QVERIFY(gui.show());
        AppFrame* window = gui.window();
        // Set in the live profile before the page opens, because a visit fills the fields from
        // there; a later change would not be in the picture.
        window->profileData()->current()->ownName = QStringLiteral("Jonas Keller");
        QVERIFY(openServerSettings(window));
        // Lets pending layout and paint events run before the picture is taken.
        QCoreApplication::processEvents();
        QVERIFY(saveRender(window, QStringLiteral("freepage-%1.png").arg(themeName(dark))));
        // The program is stopped first, so the theme is not reset under a window still in use.
        gui.stop();
        resetTheme();
    }
};

RT750_TEST_MAIN(TestFreePage)
#include "tst_freepage.moc"
