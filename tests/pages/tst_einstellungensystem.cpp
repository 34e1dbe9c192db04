/*
 * Tests the system settings page at three levels: a single tab on its own, the whole page on a
 * plain widget, and the page in the main window with a reference server behind it. The tests share
 * one settings record in memory and one store; init() resets both, and the controls write to them.
 * What was written is then checked in the record, by loading again, or by the connection or time
 * query that uses it. Clicks need a shown and laid out widget, and a switch of tabs is over only
 * when its animation object is gone.
 */
#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "data/deviceidentity.h"
#include "data/settingskeys.h"
#include "data/settingspersistence.h"
#include "pages/einstellungensystem.h"
#include "pages/einstellungentabfarben.h"
#include "pages/einstellungentabsettings.h"
#include "server/sercom.h"
#include "shell/appframe.h"
#include "support/guifixture.h"
#include "support/render.h"
#include "support/sntpresponder.h"
#include "support/testappcontext.h"
#include "support/testhome.h"
#include "ui/actionid.h"
#include "widgets/rianimstackedlayout.h"
#include "widgets/riiconedit.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QToolButton>

using rt750test::GuiFixture;
using rt750test::TestPlatform;

namespace {

const QString kFixtureCard = QStringLiteral("899edc5f821145a9"); // personnel number 1002, PIN 1234
// init() puts this host into the record before each test, so a refused entry can be recognised by
// its still being there.
const QString kStoredHost = QStringLiteral("ntp.example.net");

// The page on a plain widget in place of the main window.
struct PlainPage
{
    // The order of the members matters: the context takes the window's address and the page is
    // built from the context.
    QWidget window;
    rt750test::TestAppContext context{&window};
    EinstellungenSystem* page;

    // The plain window has no layout that would size the page, so the page gets the window's size
    // by hand.
    PlainPage()
        : page(new EinstellungenSystem(context))
    {
        window.resize(480, 720);
        page->resize(window.size());
        window.show();
    }
};

// Replaces the content the way a user would: select all, delete, then one key after the other, so
// that a field can refuse single characters. It does not press Return; a caller that needs the
// entry confirmed does so itself.
void typeInto(QWidget* widget, const QString& text)
{
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(widget, Qt::Key_Delete);
    // As key presses with their text: keyClicks knows no keys for letters outside ASCII.
    for (const QChar c : text) {
        // Key code 0 with the character as text: the receiver goes by the text. sendEvent()
        // returns after the event has been handled, so both events can live on the stack.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// The tests in the main window reach the page this way. Gives null if another class sits at that
// index.
EinstellungenSystem* systemPage(GuiFixture& gui)
{
    return qobject_cast<EinstellungenSystem*>(gui.window()->page(PAGE_EINSTELLUNGEN_SYSTEM));
}

} // namespace

class TestEinstellungenSystem : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. The types are registered first, so that loadSettings() can read
    // stored values of those types; the catalogues supply the texts that the tests compare with.
    void initTestCase()
    {
        registerPersistenceTypes();
        QVERIFY(loadCatalogs());
        loadSettings();
    }

    // Runs before each test and also before each data row. Clearing the store alone would not do,
    // because the record in memory would still hold what the previous test has set.
    void init()
    {
        GuiFixture::clearStore();
        settingsRecord() = SettingsRecord();
        settingsRecord().ntpServer = kStoredHost;
    }

    // Tests both directions: the controls take their first state from the record, and a click
    // writes straight back to it.
    void controlsShowTheRecord()
    {
        settingsRecord().languageActive = Qt::Checked;
        settingsRecord().serverTimeout = 37;
        rt750test::TestAppContext context;
        EinstellungenTabSettings tab(context, nullptr);
        QCOMPARE(tab.languageBox()->checkState(), Qt::Checked);
        QCOMPARE(tab.timeoutBox()->value(), 37);
        QCOMPARE(tab.ntpField()->text(), kStoredHost);

        tab.show();
        QTest::mouseClick(tab.languageBox(), Qt::LeftButton);
        // The record keeps Qt's check state as an int, so "on" is 2 and not 1.
        QCOMPARE(settingsRecord().languageActive, int(Qt::Unchecked));
        QTest::mouseClick(tab.languageBox(), Qt::LeftButton);
        QCOMPARE(settingsRecord().languageActive, int(Qt::Checked));
    }

    // Key 0 means that no further key is pressed before Return. The record starts at 42, so an
    // expected 42 says that the typed text had no effect.
    void timeoutStoresOneTo99_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("stored");
        // clang-format off
        QTest::newRow("lowest")              << "1"   << 0              << 1;
        QTest::newRow("highest")             << "99"  << 0              << 99;
        // The zero is not accepted, which leaves no valid number in the field; Return brings back
        // the earlier 42.
        QTest::newRow("zero refused")        << "0"   << 0              << 42;
        // After 1 and 0 the field holds 10. One more 0 would make 100, above the limit, so that
        // key is dropped and 10 remains.
        QTest::newRow("third digit refused") << "100" << 0              << 10;
        // The minus sign is dropped as a key of its own, and the 5 after it is taken as usual.
        QTest::newRow("minus refused")       << "-5"  << 0              << 5;
        QTest::newRow("down at the lowest")  << "1"   << int(Qt::Key_Down) << 1;
        QTest::newRow("up at the highest")   << "99"  << int(Qt::Key_Up)   << 99;
        // clang-format on
    }

    void timeoutStoresOneTo99()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(int, stored);
        settingsRecord().serverTimeout = 42;
        rt750test::TestAppContext context;
        EinstellungenTabSettings tab(context, nullptr);
        tab.show();
        typeInto(tab.timeoutBox(), typed);
        // The arrow key comes before Return and tries to step past the limit; the value has to
        // stay at 1 or 99.
        if (key)
            QTest::keyClick(tab.timeoutBox(), Qt::Key(key));
        QTest::keyClick(tab.timeoutBox(), Qt::Key_Return);
        QCOMPARE(settingsRecord().serverTimeout, stored);
        // The box and the record must agree, so that the page does not show a value that is not in
        // effect.
        QCOMPARE(tab.timeoutBox()->value(), stored);
    }

    // The connection reads the time-out for every exchange: a reply 1.5 s late arrives in
    // time with 5 s and is given up with 1 s.
    void nextExchangeUsesTheTimeout()
    {
        GuiFixture gui;
        QVERIFY(gui.start());
        QVERIFY(gui.showAndLogin());
        QSpinBox* box = systemPage(gui)->settingsTab()->timeoutBox();
        refserver::Faults faults;
        // Chosen to lie between the two time-outs tried below: 1.5 s is within 5 s and beyond 1 s.
        // Only exchanges with the named target are delayed.
        faults.delayMs = 1500;
        faults.targets = QStringList{QStringLiteral("DMSL")};
        gui.server().setFaults(faults);

        // No Return follows, here or below: the typed number takes effect at once.
        typeInto(box, QStringLiteral("5"));
        QByteArray buffer;
        wire::ReplyInfo info;
        QString text;
        QCOMPARE(gui.sercom()->exchangeDmsl(QStringLiteral("'ZEIN','$p'"), buffer, info, text), 0);

        typeInto(box, QStringLiteral("1"));
        QVERIFY(gui.sercom()->exchangeDmsl(QStringLiteral("'ZEIN','$p'"), buffer, info, text) != 0);
        // Any failure would give a result other than 0. The status tells that this one really was
        // the time-out.
        QCOMPARE(int(info.status), int(QAbstractSocket::SocketTimeoutError));
    }

    // The stored column gives the host expected in the record. An empty one cannot be meant
    // literally, since an emptied field stores the default; it therefore marks a refusal.
    void ntpField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: refused
        // clang-format off
        QTest::newRow("host name")          << "time.example.org"       << "time.example.org";
        QTest::newRow("blanks around")      << "  zeit.example.de  "    << "zeit.example.de";
        QTest::newRow("empty: default")     << ""                       << defaultNtpServer();
        QTest::newRow("IPv4 address")       << "192.0.2.7"              << "192.0.2.7";
        QTest::newRow("IPv6 address")       << "2001:db8::7"            << "2001:db8::7";
        QTest::newRow("trailing dot")       << "time.example.org."      << "time.example.org.";
        // Kept as typed, with its umlaut, and not turned into an ASCII form.
        QTest::newRow("internationalised")  << "zeit.müller.example"    << "zeit.müller.example";
        QTest::newRow("blank inside")       << "time example.org"       << "";
        QTest::newRow("address with path")  << "http://time.example/x"  << "";
        QTest::newRow("leading hyphen")     << "-time.example.org"      << "";
        QTest::newRow("empty label")        << "time..example.org"      << "";
        QTest::newRow("underscore")         << "time_server.example"    << "";
        // One character too many: a label in a host name may have 63 at most.
        QTest::newRow("label of 64")        << QString(64, 'a') + ".example" << "";
        QTest::newRow("markup")             << "<b>time</b>"            << "";
        // clang-format on
    }

    // Taken on Return into the record and the store at once; a refused text changes
    // neither and the message under the field names it.
    void ntpField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        rt750test::TestAppContext context;
        EinstellungenTabSettings tab(context, nullptr);
        tab.show();
        typeInto(tab.ntpField(), typed);
        QTest::keyClick(tab.ntpField(), Qt::Key_Return);

        // After a refusal the record must still hold the host from init().
        const QString expected = stored.isEmpty() ? kStoredHost : stored;
        QCOMPARE(settingsRecord().ntpServer, expected);
        QCOMPARE(tab.ntpMessage()->isVisible(), stored.isEmpty());
        if (stored.isEmpty()) {
            // The message names the entry without the blanks around it, while the field keeps the
            // text exactly as typed so that it can be corrected.
            QCOMPARE(tab.ntpMessage()->text(), xtxFirst(kXtxInvalidHostName).arg(typed.trimmed()));
            // The same text as the accessible description lets a screen reader announce the reason
            // along with the field.
            QCOMPARE(tab.ntpField()->accessibleDescription(), tab.ntpMessage()->text());
            QCOMPARE(tab.ntpField()->text(), typed);
        } else {
            QCOMPARE(tab.ntpField()->text(), stored);
            // Overwrites the record on purpose and loads it again. The typed host can then come
            // only from the store, which proves that it was written there.
            settingsRecord().ntpServer = QStringLiteral("changed.example");
            loadSettings();
            QCOMPARE(settingsRecord().ntpServer, stored);
        }
        // Shown again, the page tells what is in effect.
        tab.hide();
        // After a refusal this replaces the rejected text with the host in effect and takes the
        // message away.
        tab.show();
        QCOMPARE(tab.ntpField()->text(), expected);
        QVERIFY(!tab.ntpMessage()->isVisible());
    }

    void ntpHostIsUsedByTheNextTimeCheck()
    {
        rt750test::SntpResponder responder;
        QVERIFY(responder.start());
        // Three days back, so that the answer cannot be confused with the computer's own clock.
        const QDateTime served = QDateTime::currentDateTime().addDays(-3).addMSecs(0);
        responder.answerWith(served);
        TestPlatform platform;
        platform.pointNtpAt(responder.port(), 2000, 2000);

        rt750test::TestAppContext context;
        EinstellungenTabSettings tab(context, nullptr);
        tab.show();
        typeInto(tab.ntpField(), QStringLiteral("127.0.0.1"));
        QTest::keyClick(tab.ntpField(), Qt::Key_Return);
        // Compared in whole seconds, since fractions may not survive the trip through the time
        // protocol.
        QCOMPARE(platform.networkTime().toSecsSinceEpoch(), served.toSecsSinceEpoch());
        QCOMPARE(responder.requestCount(), 1);

        typeInto(tab.ntpField(), QStringLiteral("not a host"));
        QTest::keyClick(tab.ntpField(), Qt::Key_Return);
        QCOMPARE(platform.networkTime().toSecsSinceEpoch(), served.toSecsSinceEpoch());
        QCOMPARE(responder.requestCount(), 2);
    }

    void newDeviceIdentityLogsInAgain()
    {
        GuiFixture gui;
        QVERIFY(gui.start());
        QVERIFY(gui.showAndLogin());
        const QString newCard = computeDeviceId(QStringLiteral("1003"), QStringLiteral("4711"));
        // A guard for the test itself: with equal ids the checks below would prove no change.
        QVERIFY(newCard != kFixtureCard);
        // The entries have to be scripted before the click that opens the dialog.
        gui.platform()->answerDeviceId(QStringLiteral("1003"), QStringLiteral("4711"));

        QTest::mouseClick(systemPage(gui)->settingsTab()->deviceIdButton(), Qt::LeftButton);
        QCOMPARE(gui.platform()->asksOf(TestPlatform::Kind::DeviceId).size(), 1);
        QCOMPARE(storedDeviceId(), newCard);
        // The new login runs after the click has returned, hence the repeated checks. Exactly one
        // login with the new id is expected.
        QTRY_VERIFY(gui.serverLogins().filter(newCard).size() == 1);
        QTRY_VERIFY(gui.sercom()->isLoggedIn());
        QCOMPARE(gui.sercom()->deviceIdentity(), newCard.toLatin1());
        // The old card has to be logged out by name and not just lose its connection.
        QVERIFY(gui.server().server()->logLines().contains(QStringLiteral("logout card ") + kFixtureCard));
    }

    // Two ways to end up with the same identity: leaving the dialog, and entering the values that
    // belong to the current card.
    void unchangedIdentityStaysLoggedIn_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("dialog cancelled") << false;
        QTest::newRow("same entries again") << true;
    }

    void unchangedIdentityStaysLoggedIn()
    {
        QFETCH(bool, accept);
        GuiFixture gui;
        QVERIFY(gui.start());
        QVERIFY(gui.showAndLogin());
        if (accept)
            gui.platform()->answerDeviceId(QStringLiteral("1002"), QStringLiteral("1234"));
        else
            gui.platform()->cancelDeviceId();
        // Counted before the click; the same number at the end shows that no second login took
        // place.
        const int logins = gui.serverLogins().size();

        QTest::mouseClick(systemPage(gui)->settingsTab()->deviceIdButton(), Qt::LeftButton);
        // Shows that the dialog really opened. A button without any effect would otherwise pass
        // this test.
        QVERIFY(gui.platform()->scriptUsedUp());
        QCOMPARE(storedDeviceId(), kFixtureCard);
        // A logout would have closed the connection before the click returned.
        QVERIFY(gui.sercom()->isLoggedIn());
        // The same connection still answers, and the server saw no logout before that.
        QByteArray buffer;
        wire::ReplyInfo info;
        QString text;
        QCOMPARE(gui.sercom()->exchangeDmsl(QStringLiteral("'ZEIN','$p'"), buffer, info, text), 0);
        QVERIFY(gui.server().server()->logLines().filter(QStringLiteral("logout")).isEmpty());
        QCOMPARE(gui.serverLogins().size(), logins);
    }

    // Models 0 to 7 exist. Everything else, be it missing, out of range or not a number, has to
    // end at model 0.
    void colourModelFromTheStore_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("checked");
        QTest::newRow("nothing stored") << QVariant() << 0;
        QTest::newRow("a model") << QVariant(5) << 5;
        QTest::newRow("the last model") << QVariant(7) << 7;
        QTest::newRow("past the last") << QVariant(8) << 0;
        QTest::newRow("negative") << QVariant(-1) << 0;
        QTest::newRow("not a number") << QVariant(QStringLiteral("blau")) << 0;
    }

    void colourModelFromTheStore()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, checked);
        // An invalid variant stands for a store without the key, so in that case nothing may be
        // written at all.
        if (stored.isValid())
            QSettings().setValue(SettingsKeys::colourModel, stored);
        EinstellungenTabFarben tab(nullptr);
        QCOMPARE(tab.colourModel(), checked);
        QVERIFY(tab.radioButtons().at(checked)->isChecked());
    }

    void colourModelKeptOverARestart()
    {
        // The order counts: a name's position is the model number that is stored and later read
        // back.
        const QString names[] = {QStringLiteral("ri Beige"),
                                 QStringLiteral("Helles Blau"),
                                 QStringLiteral("Helles Grau"),
                                 QStringLiteral("Helle Beige"),
                                 QStringLiteral("Helles Grün"),
                                 QStringLiteral("256 Farben"),
                                 QStringLiteral("Helles Rot"),
                                 QStringLiteral("Dunkel Schwarz")};
        {
            // The scope destroys the first tab before the second is made, so that the 6 read later
            // can come only from the store.
            EinstellungenTabFarben tab(nullptr);
            tab.show();
            // The buttons have their final place only once the window is on screen, and the click
            // below aims at a position inside one of them.
            QVERIFY(QTest::qWaitForWindowExposed(&tab));
            QCOMPARE(tab.radioButtons().size(), 8);
            for (int i = 0; i < 8; ++i)
                QCOMPARE(tab.radioButtons().at(i)->text(), names[i]);
            // On the indicator: the button is as wide as the tab, its text is not.
            QRadioButton* button = tab.radioButtons().at(6);
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
            QCOMPARE(tab.colourModel(), 6);
        }
        // Storing a colour model must leave the other settings alone.
        QCOMPARE(settingsRecord().ntpServer, kStoredHost);
        EinstellungenTabFarben again(nullptr);
        QCOMPARE(again.colourModel(), 6);
    }

    // Follows the animation of a switch: the tab grows from nothing to the full area, also when
    // the tab clicked is the one already shown.
    void tabsSwitchFromTheBottom()
    {
        PlainPage p;
        // settings, colours, desktop
        QCOMPARE(p.page->toolButtons().size(), 3);
        QCOMPARE(p.page->toolButtons().at(0)->text(), ptxFirst(kPtxMenuSettings));
        QCOMPARE(p.page->toolButtons().at(1)->toolTip(), ptxSecond(kPtxColourModels, true));
        // A click needs a button that the layout has placed.
        QTRY_VERIFY(p.page->toolButtons().at(1)->width() > 0);
        QWidget* general = p.page->tabStack()->widget(0);
        QWidget* colours = p.page->tabStack()->widget(1);
        // The shown tab fills the area, inside the page's margins.
        const QRect area = general->geometry();
        QVERIFY(area.left() > 0);

        QTest::mouseClick(p.page->toolButtons().at(1), Qt::LeftButton);
        QCOMPARE(p.page->tabStack()->currentIndex(), 1);
        // The animation is a child of the tab it moves and disappears when it is finished. Finding
        // it means that the switch is running; its absence means that the tab has arrived.
        auto* animation = colours->findChild<QPropertyAnimation*>();
        QVERIFY(animation);
        QCOMPARE(animation->propertyName(), QByteArray("geometry"));
        const QRect start = animation->startValue().toRect();
        QCOMPARE(start.size(), QSize(0, 0));
        // QRect::bottom() is the last row inside the area: with top 10 and height 100 it is 109.
        // The tab therefore starts at 110, the first row below.
        QCOMPARE(start.y(), area.bottom() + 1);

        // The tab already shown grows again, and ends where the first one was.
        QTRY_VERIFY(!colours->findChild<QPropertyAnimation*>());
        QCOMPARE(colours->geometry(), area);
        QTest::mouseClick(p.page->toolButtons().at(1), Qt::LeftButton);
        QVERIFY(colours->findChild<QPropertyAnimation*>());
        QTest::mouseClick(p.page->toolButtons().at(0), Qt::LeftButton);
        QCOMPARE(p.page->tabStack()->currentIndex(), 0);
        QTRY_VERIFY(!general->findChild<QPropertyAnimation*>());
        QCOMPARE(general->geometry(), area);
        // Nothing of the first row is cut off at the window's edge.
        auto* language = general->findChild<QCheckBox*>(QStringLiteral("systemLanguageBox"));
        QVERIFY(language);
        // Both are compared in the window's coordinates, and the whole box has to lie inside, not
        // just its corner.
        QVERIFY(p.window.rect().contains(QRect(language->mapTo(&p.window, QPoint(0, 0)), language->size())));
    }

    // Each tab's controls start at the same distance from the window's side, where it ends
    // after its switch.
    void tabsLineUp()
    {
        PlainPage p;
        QTRY_VERIFY(p.page->toolButtons().at(0)->width() > 0);
        // Gives the smallest x, in window coordinates, among a tab's visible buttons and labels.
        // Containers are left out because their edge says nothing about where the content starts.
        // With no such widget the result is INT_MAX, which cannot match the first tab.
        auto leftmost = [&p](QWidget* tab) {
            int left = INT_MAX;
            for (QWidget* w : tab->findChildren<QWidget*>()) {
                if (w->isVisible() && (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w)))
                    left = qMin(left, w->mapTo(&p.window, QPoint(0, 0)).x());
            }
            return left;
        };
        const int general = leftmost(p.page->tabStack()->widget(0));
        QVERIFY(general > 0);
        for (int index = 1; index < p.page->tabStack()->count(); ++index) {
            QTest::mouseClick(p.page->toolButtons().at(index), Qt::LeftButton);
            QWidget* tab = p.page->tabStack()->widget(index);
            // While the tab is still growing its controls are not in their final place, so
            // measuring has to wait.
            QTRY_VERIFY(!tab->findChild<QPropertyAnimation*>());
            QCOMPARE(leftmost(tab), general);
        }
    }

    // Ids count from 0 and equal the position in the stack: the three built-in tabs have 0 to 2,
    // so the added one gets 3. The button carries the id as a property, and a click on it shows
    // the tab.
    void addedTabGetsTheNextId()
    {
        PlainPage p;
        auto* tab = new QLabel(QStringLiteral("fourth"));
        QCOMPARE(p.page->addTab(tab, QStringLiteral("ic_settings"), QStringLiteral("Fourth"), QStringLiteral("tip")),
                 3);
        QCOMPARE(p.page->toolButtons().size(), 4);
        QToolButton* button = p.page->toolButtons().at(3);
        QCOMPARE(button->property("actionID").toInt(), 3);
        QTRY_VERIFY(button->width() > 0);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(p.page->tabStack()->currentWidget(), tab);
    }

    void badIdsChangeNothing_data()
    {
        QTest::addColumn<QVariant>("actionId");
        // The first id past the three tabs that the page starts with.
        QTest::newRow("no such tab") << QVariant(3);
        QTest::newRow("negative") << QVariant(-1);
        QTest::newRow("not a number") << QVariant(QStringLiteral("eins"));
        QTest::newRow("none") << QVariant();
    }

    void badIdsChangeNothing()
    {
        QFETCH(QVariant, actionId);
        PlainPage p;
        // A button outside the page that is connected to the page's slot, so that ids can be tried
        // which the page's own buttons never carry.
        QToolButton stray;
        stray.setProperty("actionID", actionId);
        connect(&stray, &QToolButton::clicked, p.page, &EinstellungenSystem::onPageBarToolButtonClicked);
        stray.click();
        // Tab 0 is shown already, so this line alone cannot tell an ignored id from one that was
        // read as 0, which is what toInt() makes of text or of a missing value. The search for an
        // animation below can, because choosing the shown tab would start one.
        QCOMPARE(p.page->tabStack()->currentIndex(), 0);
        for (int i = 0; i < p.page->tabStack()->count(); ++i)
            QVERIFY(!p.page->tabStack()->widget(i)->findChild<QPropertyAnimation*>());
    }

    // Supplies the "dark" column that render() fetches.
    void render_data() { rt750test::addThemeRows(); }

    // Both tabs, reached from the drawer's request, for a look by eye.
    void render()
    {
        QFETCH(bool, dark);
        {
            auto* platform = new rt750test::ThemePlatform(dark);
            GuiFixture gui(platform);
            QVERIFY(gui.start());
            QVERIFY(gui.showAndLogin());
            QVERIFY(rt750test::applyTheme(dark));
            // The status record's title would replace the page's when it came later.
            QTRY_VERIFY(gui.sercom()->statusRecord());
            QCoreApplication::processEvents();
            // The event queue takes over the event and deletes it after delivery, so it must come
            // from new and is not deleted here.
            QCoreApplication::postEvent(gui.window(), new QEvent(QEvent::Type(ACTION_SETTINGS)));
            QTRY_COMPARE(gui.window()->currentPageIndex(), int(PAGE_EINSTELLUNGEN_SYSTEM));
            EinstellungenSystem* page = systemPage(gui);
            // The window slides its pages in. The picture is taken only when the page has the size
            // and position of a resting page.
            QTRY_COMPARE(page->geometry(), gui.window()->page(PAGE_HOME)->geometry());
            QTRY_VERIFY(page->mapTo(gui.window(), QPoint(0, 0)).x() == 0);
            const QString theme = rt750test::themeName(dark);
            QCoreApplication::processEvents();
            QVERIFY(rt750test::saveRender(gui.window(), QStringLiteral("systemsettings-%1-settings.png").arg(theme)));
            // The blank inside makes the entry invalid, so the second picture shows the message
            // under the field.
            typeInto(page->settingsTab()->ntpField(), QStringLiteral("zeit server"));
            QTest::keyClick(page->settingsTab()->ntpField(), Qt::Key_Return);
            QCoreApplication::processEvents();
            QVERIFY(rt750test::saveRender(gui.window(), QStringLiteral("systemsettings-%1-refused.png").arg(theme)));

            QTest::mouseClick(page->toolButtons().at(1), Qt::LeftButton);
            QWidget* colours = page->tabStack()->widget(1);
            // Without this wait the picture would show a tab that is still growing.
            QTRY_VERIFY(!colours->findChild<QPropertyAnimation*>());
            QCoreApplication::processEvents();
            QVERIFY(rt750test::saveRender(gui.window(), QStringLiteral("systemsettings-%1-colours.png").arg(theme)));
        }
        // Comes after the scope, when the window is gone, so that the next theme row does not
        // start with this one's colours.
        rt750test::resetTheme();
    }
};

RT750_TEST_MAIN(TestEinstellungenSystem)
#include "tst_einstellungensystem.moc"
