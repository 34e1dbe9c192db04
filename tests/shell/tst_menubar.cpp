/*
 * Checks the menu bar and its drawer at three levels: a MenuBar in a bare window, the real
 * AppFrame through GuiFixture, and child processes of this same program. In the bare window, a
 * click on an entry's label ends in an event posted to the window, where a filter records it for
 * comparison with the entry's action id. init() builds a new window, bar and platform for each
 * test and resets the theme and update flags, which outlive a window. main() plays the parent or
 * the child, depending on an environment variable that the parent sets.
 */
#include "core/appevents.h"
#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "pages/barcodepage.h"
#include "platform/appearance.h"
#include "platform/riplatform.h"
#include "shell/appframe.h"
#include "shell/menubar.h"
#include "shell/updatedeclined.h"
#include "support/guifixture.h"
#include "support/render.h"
#include "support/testappcontext.h"
#include "support/testhome.h"
#include "support/testplatform.h"
#include "support/urlrecorder.h"
#include "support/xvfbdisplay.h"
#include "ui/actionid.h"
#include "widgets/ridrawer.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryFile>
#include <QWindow>

#include <memory>

namespace {

// Records the navigation requests posted to the stand-in main window.
class PostedEvents : public QObject
{
public:
    // Event types in order of arrival. The type number of a navigation request is the action id of
    // the chosen entry, so a test can compare this list directly with the id it clicked.
    QList<int> types;
    // The type number alone does not prove the class, so each recorded event is also cast. The
    // value turns false with the first event of another class and stays so, being and-ed with its
    // old value.
    bool allSwitchEvents = true;

protected:
    // Sees a posted request only when the event loop delivers it. A test has to wait or process
    // events before it reads the list, also when it expects the list to be empty.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        Q_UNUSED(watched)
        if (e->type() >= QEvent::User) {
            types.append(int(e->type()));
            allSwitchEvents = allSwitchEvents && dynamic_cast<EventSwitchToPage*>(e);
        }
        // The filter just listens: false lets the event go on to the window.
        return false;
    }
};

// Platform for the update tests: it counts downloads in place of making them, and can run code of
// the test while a question is open.
class UpdatePlatform : public rt750test::ThemePlatform
{
public:
    int downloads = 0;
    // Called at the start of every question; empty in the tests that do not need it.
    std::function<void()> duringQuestion;

    void downloadUpdate() override { ++downloads; }
    // The hook runs before the base class deals with the question, so whatever it calls meets a
    // bar that is still waiting for its answer.
    bool askQuestion(const QString& text, const QString& firstButton, const QString& secondButton) override
    {
        if (duringQuestion)
            duringQuestion();
        return TestPlatform::askQuestion(text, firstButton, secondButton);
    }
};

// The drawer's label of one entry: marker 1 its icon, 2 its text.
QLabel* entryLabel(const MenuBar& bar, int actionId, int marker)
{
    // The items hold more than labels: the row widgets are among them, and the cast turns those
    // into null. A property that is not set reads as 0 and so matches neither marker 1 nor marker
    // 2.
    for (QWidget* w : bar.drawer()->items()) {
        auto* label = qobject_cast<QLabel*>(w);
        if (label && label->property(RiDrawer::propertyName).toInt() == marker
            && label->property("actionID").toInt() == actionId)
            return label;
    }
    // Null is an expected result too: the camera test uses it to show that an entry is absent.
    return nullptr;
}

QLabel* itemLabel(const MenuBar& bar, int actionId)
{
    return entryLabel(bar, actionId, 2);
}

QLabel* iconLabel(const MenuBar& bar, int actionId)
{
    return entryLabel(bar, actionId, 1);
}

// A click on a drawer entry's label; the release travels up to the drawer's hit-test.
void clickEntry(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// The whole log written so far. A file that cannot be opened gives an empty text, on which the
// contains checks of the tests fail.
QString logText()
{
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Every test function, and every data row of it, starts with a light bar in a 480x720 window and
// ends without one. Tests that need another theme or the real main window replace that bar
// themselves.
class TestMenuBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void entries_data();
    void entries();
    void choosingAnEntryNavigates_data();
    void choosingAnEntryNavigates();
    void entriesWithoutKnownActionStayOpen();
    void updateQuestion_data();
    void updateQuestion();
    void updateQuestionOnlyOnce();
    void drawerFollowsTheWindowSize_data();
    void drawerFollowsTheWindowSize();
    void pressesOutsideClose();
    void hiddenBarReopensOnActivation();
    void iconsFollowAThemeChange();
    void everyEntryLeadsSomewhere_data();
    void everyEntryLeadsSomewhere();
    void cameraEntryOnlyWithACamera_data();
    void cameraEntryOnlyWithACamera();
    void withoutScreen();
    void underWindowManager();
    void renderForALook();

private:
    void buildBar();

    // Parent of the bar, so resetting it deletes the bar as well.
    std::unique_ptr<QWidget> m_window;
    // buildBar() replaces it after the window, so an old bar is already gone when the context it
    // was built with is deleted.
    std::unique_ptr<rt750test::TestAppContext> m_context;
    // Owned by the window; the pointer turns null by itself when the window goes.
    QPointer<MenuBar> m_bar;
    PostedEvents m_posted;
    // Owned by the test and lent to the bar with setPlatform().
    UpdatePlatform* m_platform = nullptr;
};

void TestMenuBar::initTestCase()
{
    // The tests compare titles, buttons and questions with literal German texts, so the catalogs
    // have to be there before init() builds the first bar.
    QVERIFY(loadCatalogs());
    // entriesWithoutKnownActionStayOpen() reads the log file back.
    startLog();
}

// Can be called again within a test: assigning the new window deletes the old one with its bar.
// The platform must exist by then, and the theme flag must already have the wanted value, since
// the icons are chosen from it.
void TestMenuBar::buildBar()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(480, 720);
    m_context = std::make_unique<rt750test::TestAppContext>(m_window.get());
    m_bar = new MenuBar(*m_context, m_window.get());
    m_bar->setPlatform(m_platform);
    // 54 is 7.5 % of the window's height of 720, the share that drawerFollowsTheWindowSize()
    // applies to other heights.
    m_bar->setGeometry(0, 0, 480, 54);
    // Two filters watch the window: m_posted for the navigation requests, the bar for presses
    // outside the drawer. Qt calls the filter installed last first, so the bar gets each event
    // before the recorder.
    m_window->installEventFilter(&m_posted);
    m_window->installEventFilter(m_bar);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestMenuBar::init()
{
    // The theme and the declined update are kept outside the window, so a new window alone would
    // not undo what an earlier test set.
    setDarkTheme(false);
    setUpdateDeclined(false);
    m_posted.types.clear();
    m_platform = new UpdatePlatform;
    buildBar();
}

void TestMenuBar::cleanup()
{
    // The window goes first and takes the bar with it; the platform may only be deleted once no
    // bar holds a pointer to it.
    m_window.reset();
    delete m_platform;
    m_platform = nullptr;
    setDarkTheme(false);
}

// Ten entries in two themes give twenty rows, named after title and theme, such as "Hilfe dark".
void TestMenuBar::entries_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("actionId");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("icon"); // an icon name, or the logo's resource

    struct Row
    {
        int actionId;
        const char* title;
        const char* icon;
    };
    // clang-format off
    const Row rows[] = {
        {ACTION_HOME,             "TEV Online",           ":tev.png"},
        {ACTION_PROFILES,         "Profile",              "ic_profile"},
        {ACTION_SERVER_SETTINGS,  "Server Einstellungen", "ic_settings_ethernet"},
        {ACTION_MESSAGES,         "Nachrichten",          "ic_message"},
        {ACTION_INFO,             "Information",          "ic_info_outline"},
        {ACTION_HELP,             "Hilfe",                "ic_help_outline"},
        {ACTION_UPDATE,           "Update",               "ic_system_update"},
        {ACTION_OFFLINE_BOOKINGS, "Offline Buchung",      "ic_today"},
        {ACTION_SETTINGS,         "Einstellungen",        "ic_settings"},
        {ACTION_BUSINESS_CARD,    "Visitenkarte",         "ic_qrcode"},
    };
    // clang-format on
    for (bool dark : {false, true}) {
        for (const Row& row : rows) {
            QTest::addRow("%s %s", row.title, dark ? "dark" : "light")
                << dark << row.actionId << QString::fromUtf8(row.title) << QString::fromLatin1(row.icon);
        }
    }
}

void TestMenuBar::entries()
{
    QFETCH(bool, dark);
    QFETCH(int, actionId);
    QFETCH(QString, title);
    QFETCH(QString, icon);

    // init() has already built a light bar. Setting the flag and building again gives a bar that
    // started in the wanted theme; iconsFollowAThemeChange() covers the switch at run time.
    setDarkTheme(dark);
    buildBar();
    const MenuBar& bar = *m_bar;

    // Three items for each of the ten entries. The camera entry is not among them, as it is added
    // when the drawer opens, and this drawer stays closed.
    QCOMPARE(bar.drawer()->items().size(), 30);
    QLabel* text = itemLabel(bar, actionId);
    QVERIFY2(text, "no text label with this actionID");
    QCOMPARE(text->text(), title);

    QLabel* iconOfItem = iconLabel(bar, actionId);
    QVERIFY2(iconOfItem, "no icon label with this actionID");
    // The logo is given by its resource path and is the same in both themes; the other icons are
    // names that iconPath() resolves for the current theme.
    const QString path = icon.startsWith(QLatin1Char(':')) ? icon : RiPlatform::iconPath(icon);
    // Pins the folder before the pixels are compared. Otherwise an iconPath() that ignored the
    // theme would supply the same wrong picture for both sides of the comparison.
    QVERIFY(path.startsWith(icon.startsWith(QLatin1Char(':')) ? QStringLiteral(":")
                                : dark                        ? QStringLiteral(":/etc/ico/material/white/")
                                                              : QStringLiteral(":/etc/ico/material/black/")));
    const QImage source(path);
    QVERIFY2(!source.isNull(), qPrintable(path));
    const QImage shown = iconOfItem->pixmap(Qt::ReturnByValue).toImage();
    // 0.3 inch at the screen's logical resolution, cut to whole pixels: at 96 dpi 28.8 becomes 28.
    const int edge = int(0.3 * QGuiApplication::primaryScreen()->logicalDotsPerInch());
    QCOMPARE(shown.size(), QSize(edge, edge));
    // compared premultiplied: the pixmap keeps white with partial alpha only that way
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             source.scaled(QSize(edge, edge), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                 .convertToFormat(QImage::Format_ARGB32_Premultiplied));

    // value(0) gives null for an empty list and the cast passes null on, so a missing header or
    // footer fails the check below instead of crashing.
    auto* header = qobject_cast<QLabel*>(bar.drawer()->headerLabels().value(0));
    auto* footer = qobject_cast<QLabel*>(bar.drawer()->footerLabels().value(0));
    QVERIFY(header && footer);
    QCOMPARE(header->text(), QStringLiteral("Mirandel Software"));
    QCOMPARE(footer->text(), QStringLiteral("Mirandel Software"));

    auto* menuButton = bar.findChild<QPushButton*>(QStringLiteral("AbstractTopBar_menuButton"));
    QVERIFY(menuButton);
    QCOMPARE(menuButton->property("Transparent").toBool(), true);
    QCOMPARE(menuButton->iconSize(), QSize(edge, edge));
    QVERIFY(!menuButton->icon().isNull());
}

// The update entry is left out because it asks a question instead of navigating; updateQuestion()
// covers it. The camera entry has a test of its own.
void TestMenuBar::choosingAnEntryNavigates_data()
{
    QTest::addColumn<int>("actionId");
    QTest::newRow("home") << int(ACTION_HOME);
    QTest::newRow("profiles") << int(ACTION_PROFILES);
    QTest::newRow("server settings") << int(ACTION_SERVER_SETTINGS);
    QTest::newRow("messages") << int(ACTION_MESSAGES);
    QTest::newRow("info") << int(ACTION_INFO);
    QTest::newRow("help") << int(ACTION_HELP);
    QTest::newRow("offline bookings") << int(ACTION_OFFLINE_BOOKINGS);
    QTest::newRow("settings") << int(ACTION_SETTINGS);
    QTest::newRow("business card") << int(ACTION_BUSINESS_CARD);
}

void TestMenuBar::choosingAnEntryNavigates()
{
    QFETCH(int, actionId);

    auto* menuButton = m_bar->findChild<QPushButton*>(QStringLiteral("AbstractTopBar_menuButton"));
    QTest::mouseClick(menuButton, Qt::LeftButton);
    QVERIFY(m_bar->isDrawerOpen());
    // The drawer is a child of the window, not of the bar: it has to reach below the bar, and its
    // position counts from the window's corner.
    QCOMPARE(m_bar->drawer()->parentWidget(), m_window.get());
    QCOMPARE(m_bar->drawer()->pos(), QPoint(0, 0));

    clickEntry(itemLabel(*m_bar, actionId));
    QVERIFY(!m_bar->isDrawerOpen());
    // Closing happens within the click, but the request is posted and arrives with the event loop,
    // hence the waiting compare. Comparing the whole list also proves that one click posts one
    // request.
    QTRY_COMPARE(m_posted.types, QList<int>{actionId});
    QVERIFY(m_posted.allSwitchEvents);
    QVERIFY(m_platform->asks.isEmpty());
}

void TestMenuBar::entriesWithoutKnownActionStayOpen()
{
    RiDrawer* drawer = m_bar->drawer();
    // 9999 is an id the bar has no action for. The property is set the way the bar's own entries
    // carry it, so itemLabel() finds the new entry too.
    drawer->addItem(
        QImage(), QSize(), QStringLiteral("Unknown"), {qMakePair(QStringLiteral("actionID"), QVariant(9999))});
    m_bar->openDrawer();
    QVERIFY(QTest::qWaitForWindowExposed(drawer));

    clickEntry(itemLabel(*m_bar, 9999));
    QVERIFY(m_bar->isDrawerOpen());
    QVERIFY(logText().contains(QStringLiteral("F ")));
    QVERIFY(logText().contains(QStringLiteral("The actionID is not yet implemented!")));

    // a row carries no actionID: nothing happens
    m_bar->onDrawerContentClick(drawer->items().last());
    // A null widget is accepted as well and changes nothing.
    m_bar->onDrawerContentClick(nullptr);
    QVERIFY(m_bar->isDrawerOpen());
    // Requests are posted, so the empty list below means something only after the queue has been
    // worked off.
    QCoreApplication::processEvents();
    QVERIFY(m_posted.types.isEmpty());
}

// The age decides the wording, the answer decides the result. A local file older than the server's
// gets the text about a new version with "Später"; one of the same age or newer gets both versions
// shown with "Nein".
void TestMenuBar::updateQuestion_data()
{
    QTest::addColumn<int>("localAgeSecs"); // local file time relative to the server's
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("otherButton");
    QTest::addColumn<bool>("newVersionText");

    QTest::newRow("older, install") << -3600 << true << QStringLiteral("Später") << true;
    QTest::newRow("older, later") << -3600 << false << QStringLiteral("Später") << true;
    QTest::newRow("same age, no") << 0 << false << QStringLiteral("Nein") << false;
    QTest::newRow("newer, install anyway") << 3600 << true << QStringLiteral("Nein") << false;
}

void TestMenuBar::updateQuestion()
{
    QFETCH(int, localAgeSecs);
    QFETCH(bool, yes);
    QFETCH(QString, otherButton);
    QFETCH(bool, newVersionText);

    const QDateTime server(QDate(2026, 3, 14), QTime(9, 26, 53));
    m_platform->setServerFileTime(server);
    // With -3600 the local file is from 08:26:53, an hour before the server's 09:26:53; with 0
    // both times are equal.
    m_platform->setLocalFileTime(server.addSecs(localAgeSecs));
    // The answer has to be laid down beforehand, because the question is asked and answered inside
    // the click below.
    m_platform->answerQuestion(yes);
    setUpdateDeclined(false);

    m_bar->openDrawer();
    clickEntry(itemLabel(*m_bar, ACTION_UPDATE));

    QCOMPARE(m_platform->asks.size(), 1);
    // The texts are in the order of askQuestion(): the question, the first button, the second
    // button.
    const QStringList texts = m_platform->asks.at(0).texts;
    QCOMPARE(texts.value(1), QStringLiteral("Ja"));
    QCOMPARE(texts.value(2), otherButton);
    const QString serverText = server.toString();
    if (newVersionText) {
        QCOMPARE(
            texts.value(0),
            QStringLiteral("Neue Version verfügbar[%1]\n Soll die Neue Version installiert werden?").arg(serverText));
    } else {
        // The quotation marks at both ends are part of the expected text.
        QCOMPARE(texts.value(0),
                 QStringLiteral("\"Server Version: %1\nLokale Version: %2\nSoll geupdated werden?\"")
                     .arg(serverText, m_platform->localFileTime().toString()));
    }
    // Yes downloads once and leaves the declined flag unset; no downloads nothing and sets it.
    // Either way the drawer closes and no page switch is posted.
    QCOMPARE(m_platform->downloads, yes ? 1 : 0);
    QCOMPARE(isUpdateDeclined(), !yes);
    QVERIFY(!m_bar->isDrawerOpen());
    QCoreApplication::processEvents();
    QVERIFY(m_posted.types.isEmpty());
}

void TestMenuBar::updateQuestionOnlyOnce()
{
    // A second click on the entry while the question is open (its loop delivers it).
    QLabel* entry = itemLabel(*m_bar, ACTION_UPDATE);
    // Calls the click handler from within its own question. Without a guard in the bar the inner
    // call would ask again, which would run this hook again, and so on without end.
    m_platform->duringQuestion = [this, entry] { m_bar->onDrawerContentClick(entry); };
    m_platform->setServerFileTime(m_platform->localFileTime()); // as after a check
    m_platform->answerQuestion(false);
    m_bar->openDrawer();
    m_bar->onDrawerContentClick(entry);
    QCOMPARE(m_platform->asksOf(rt750test::TestPlatform::Kind::Question).size(), 1);

    // and afterwards it asks again, regardless of the declined flag
    m_platform->duringQuestion = nullptr;
    m_platform->answerQuestion(false);
    // The first "no" has set the flag, which must not keep a deliberate click from asking again:
    // the count goes from 1 to 2.
    QVERIFY(isUpdateDeclined());
    m_bar->onDrawerContentClick(entry);
    QCOMPARE(m_platform->asksOf(rt750test::TestPlatform::Kind::Question).size(), 2);
}

// The widths fit three quarters of the window, at most 320: 400 gives 300 and 360 gives 270, while
// 480 would give 360 and is held at 320. The band, the height of header, entries and footer, is 36
// at a height of 720 and 32 at 400 and 300.
void TestMenuBar::drawerFollowsTheWindowSize_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("drawerWidth");
    QTest::addColumn<int>("band");

    QTest::newRow("1000 wide") << QSize(1000, 720) << 320 << 36;
    QTest::newRow("400 wide, 400 high") << QSize(400, 400) << 300 << 32;
    QTest::newRow("480 x 720") << QSize(480, 720) << 320 << 36;
    QTest::newRow("360 wide, 300 high") << QSize(360, 300) << 270 << 32;
}

void TestMenuBar::drawerFollowsTheWindowSize()
{
    QFETCH(QSize, window);
    QFETCH(int, drawerWidth);
    QFETCH(int, band);

    m_window->resize(window);
    // the main window sets the bar's height on every resize; the bar's own resize follows
    m_bar->resize(window.width(), int(0.075 * window.height()));
    // The new size reaches the drawer through events, so the width is waited for; the other sizes
    // are then read directly.
    QTRY_COMPARE(m_bar->drawer()->width(), drawerWidth);
    RiDrawer* drawer = m_bar->drawer();
    QCOMPARE(drawer->height(), window.height());
    QCOMPARE(drawer->headerHeight(), double(band));
    QCOMPARE(drawer->itemHeight(), double(band));
    QCOMPARE(drawer->footerHeight(), double(band));
    // The label's parent is the row of the entry: the band must have reached the widgets, not just
    // the drawer's stored value.
    QCOMPARE(itemLabel(*m_bar, ACTION_HOME)->parentWidget()->height(), band);

    m_bar->openDrawer();
    QVERIFY(QTest::qWaitForWindowExposed(drawer));
    QVERIFY(drawer->scrollArea()->height() >= 0);
    QCOMPARE(drawer->geometry(), QRect(0, 0, drawerWidth, window.height()));
}

void TestMenuBar::pressesOutsideClose()
{
    RiDrawer* drawer = m_bar->drawer();
    m_bar->openDrawer();
    QVERIFY(QTest::qWaitForWindowExposed(drawer));

    // the bar's own rule, without the window's filter that sees every press going up
    m_window->removeEventFilter(m_bar);
    // Five pixels inside the drawer's right edge: with a drawer 320 wide that is x = 315, which
    // leaves it open. The press at x = 325 is still on the bar, which is 480 wide, and closes it.
    QTest::mousePress(m_bar, Qt::LeftButton, Qt::NoModifier, QPoint(drawer->width() - 5, 5));
    QVERIFY(m_bar->isDrawerOpen());
    // on the bar right of the drawer
    QTest::mousePress(m_bar, Qt::LeftButton, Qt::NoModifier, QPoint(drawer->width() + 5, 5));
    QVERIFY(!m_bar->isDrawerOpen());

    // anywhere on the main window
    m_window->installEventFilter(m_bar);
    m_bar->openDrawer();
    // Right of the drawer, which ends at 320, and below the bar, which ends at 54, so it is the
    // filter on the window that has to notice this press.
    QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 600));
    QVERIFY(!m_bar->isDrawerOpen());

    // moving the window takes the drawer along
    m_bar->openDrawer();
    m_window->move(m_window->pos() + QPoint(37, 21));
    QCOMPARE(drawer->mapTo(m_window.get(), QPoint(0, 0)), QPoint(0, 0));
    QVERIFY(m_bar->isDrawerOpen());
    m_bar->closeDrawer();
    // Closing a closed drawer is allowed and changes nothing.
    m_bar->closeDrawer();
    QVERIFY(!drawer->isVisible());
}

void TestMenuBar::hiddenBarReopensOnActivation()
{
    RiDrawer* drawer = m_bar->drawer();
    m_bar->openDrawer();
    // Hiding the bar closes the drawer, but the bar remembers that it was open. The next
    // activation opens it again, unless closeDrawer() was called in between, as the second half
    // shows.
    m_bar->hide();
    QVERIFY(!drawer->isVisible());
    QVERIFY(!m_bar->isDrawerOpen());

    m_bar->show();
    // Sent straight to the bar, so the test does not depend on a window manager;
    // underWindowManager() goes through the real activation.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(m_bar, &activate);
    QVERIFY(drawer->isVisible());
    QVERIFY(m_bar->isDrawerOpen());

    // a closed drawer does not come back
    m_bar->closeDrawer();
    m_bar->hide();
    m_bar->show();
    QApplication::sendEvent(m_bar, &activate);
    QVERIFY(!drawer->isVisible());
}

void TestMenuBar::iconsFollowAThemeChange()
{
    // The same label is looked at before and after the switch: the bar has to give it a new
    // picture, not replace the label.
    QLabel* icon = iconLabel(*m_bar, ACTION_PROFILES);
    const QSize size = icon->pixmap(Qt::ReturnByValue).size();
    auto shownIs = [&](const QString& folder) {
        const QImage expected = QImage(folder + QStringLiteral("ic_profile.png"))
                                    .scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return icon->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)
            == expected;
    };
    QVERIFY(shownIs(QStringLiteral(":/etc/ico/material/black/")));

    // what the platform does on the desktop's switch: the flag, then the style sheet
    setDarkTheme(true);
    // The rule is empty; what counts is that setting a style sheet tells the child widgets of a
    // style change. The flag has to be set before, since the icons are chosen again at that
    // moment.
    m_window->setStyleSheet(QStringLiteral("QLabel { }"));
    QTRY_VERIFY(shownIs(QStringLiteral(":/etc/ico/material/white/")));
    // The menu button's icon is scaled smoothly and keeps its proportions, unlike the labels'
    // icons, so the expected picture is made differently here.
    const QImage menuIcon = m_bar->findChild<QPushButton*>(QStringLiteral("AbstractTopBar_menuButton"))
                                ->icon()
                                .pixmap(size)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(menuIcon,
             QImage(RiPlatform::iconPath(QStringLiteral("ic_menu")))
                 .scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                 .convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// An empty title is not compared. The three rows with -1 end in something other than a page: a
// message, an opened address and a question.
void TestMenuBar::everyEntryLeadsSomewhere_data()
{
    QTest::addColumn<int>("actionId");
    QTest::addColumn<int>("page"); // -1: the page stays
    QTest::addColumn<QString>("title");

    // clang-format off
    QTest::newRow("home")             << int(ACTION_HOME)             << int(PAGE_HOME)                << QString();
    QTest::newRow("profiles")         << int(ACTION_PROFILES)         << int(PAGE_PROFILE)             << "Profile";
    QTest::newRow("server settings")  << int(ACTION_SERVER_SETTINGS)  << int(PAGE_EINSTELLUNGEN_ENTERPRISE) << "Server-Einstellungen";
    QTest::newRow("info")             << int(ACTION_INFO)             << int(PAGE_INFO)                << "Information";
    QTest::newRow("offline bookings") << int(ACTION_OFFLINE_BOOKINGS) << int(PAGE_BUCHUNG_OFFLINE)    << "Offline Buchungen";
    QTest::newRow("settings")         << int(ACTION_SETTINGS)         << int(PAGE_EINSTELLUNGEN_SYSTEM)     << "Einstellungen";
    QTest::newRow("business card")    << int(ACTION_BUSINESS_CARD)    << int(PAGE_QRCODE)              << "Visitenkarte";
    QTest::newRow("messages")         << int(ACTION_MESSAGES)         << -1                            << QString();
    QTest::newRow("help")             << int(ACTION_HELP)             << -1                            << QString();
    QTest::newRow("update")           << int(ACTION_UPDATE)           << -1                            << QString();
    // clang-format on
}

// The real window: a click on the entry's text in the open drawer.
void TestMenuBar::everyEntryLeadsSomewhere()
{
    QFETCH(int, actionId);
    QFETCH(int, page);
    QFETCH(QString, title);

    // The small window from init() is not needed here; it goes before the real one is built.
    m_window.reset();
    rt750test::UrlRecorder catcher;

    rt750test::GuiFixture gui;
    rt750test::GuiOptions options;
    options.startServer = false;
    QVERIFY(gui.start(options));
    QVERIFY(gui.show());
    AppFrame* window = gui.window();
    MenuBar* bar = window->menuBar();
    // Starts on a page other than the target, as the switch could not be seen otherwise: the home
    // entry is clicked from the information page, the rest from home.
    if (page != PAGE_HOME)
        window->switchToPage(PAGE_HOME, QString());
    else
        window->switchToPage(PAGE_INFO, QString());
    if (actionId == ACTION_UPDATE) {
        gui.platform()->setServerFileTime(QDateTime::currentDateTime()); // as after a check
        gui.platform()->answerQuestion(false);
    }

    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("AbstractTopBar_menuButton")), Qt::LeftButton);
    QVERIFY(bar->isDrawerOpen());
    QTest::mouseClick(itemLabel(*bar, actionId), Qt::LeftButton);
    QTRY_VERIFY(!bar->isDrawerOpen());

    if (page >= 0) {
        QTRY_COMPARE(window->currentPageIndex(), page);
        if (!title.isEmpty())
            QCOMPARE(bar->title(), title);
    } else if (actionId == ACTION_MESSAGES) {
        QTRY_COMPARE(gui.platform()->messages(),
                     QStringList{QStringLiteral("Diese Funktion kann aktuell noch nicht benutzt werden.")});
    } else if (actionId == ACTION_HELP) {
        QTRY_COMPARE(catcher.urls().size(), 1);
        QCOMPARE(catcher.urls().at(0).toString(), ptxFirst(kPtxHelpUrl));
        QVERIFY(catcher.urls().at(0).toString().startsWith(QStringLiteral("https://")));
    } else {
        // What remains is the update entry, for which one question is enough; its wording and
        // answers are covered by updateQuestion().
        QCOMPARE(gui.platform()->asksOf(rt750test::TestPlatform::Kind::Question).size(), 1);
    }
    gui.stop();
}

void TestMenuBar::renderForALook()
{
    const QString folder = rt750test::renderDir();
    // One bar through both themes, switched the way the desktop switches them: the
    // platform follows the new palette with the flag and the matching style sheet.
    for (bool dark : {false, true}) {
        m_platform->setDark(dark);
        QApplication::setPalette(appearancePalette(dark));
        QTRY_COMPARE(darkTheme(), dark);
        QFile sheet(styleSheetResourcePath(themeStyleSheetName(dark)));
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        QCOMPARE(qApp->styleSheet(), QString::fromLatin1(sheet.readAll()));
        m_bar->setTitle(QStringLiteral("Übersicht Jonas Keller"));
        m_bar->openDrawer();
        QVERIFY(QTest::qWaitForWindowExposed(m_bar->drawer()));
        QCoreApplication::processEvents();

        // the icons of the theme's set: white on dark, black on light
        const QImage profile = iconLabel(*m_bar, ACTION_PROFILES)->pixmap(Qt::ReturnByValue).toImage();
        // 0 means that no pixel has been found yet. A fully opaque pixel is never 0, not even a
        // black one, because its alpha of 255 is part of the value; so both loops stop at the
        // first hit.
        QRgb opaque = 0;
        for (int y = 0; y < profile.height() && !opaque; ++y) {
            for (int x = 0; x < profile.width() && !opaque; ++x) {
                if (qAlpha(profile.pixel(x, y)) == 255)
                    opaque = profile.pixel(x, y);
            }
        }
        // Red alone tells the two sets apart: 255 in white, 0 in black.
        QCOMPARE(qRed(opaque), dark ? 255 : 0);

        QImage image = m_window->grab().toImage();
        QPainter painter(&image);
        painter.drawPixmap(m_window->mapFromGlobal(m_bar->drawer()->mapToGlobal(QPoint(0, 0))),
                           m_bar->drawer()->grab());
        // The painter has to let go of the image before it is saved.
        painter.end();
        QVERIFY(image.save(folder + (dark ? QStringLiteral("/drawer-dark.png") : QStringLiteral("/drawer-light.png"))));
        // every entry's text fits its row
        for (QWidget* w : m_bar->drawer()->items()) {
            auto* label = qobject_cast<QLabel*>(w);
            if (label && !label->text().isEmpty())
                QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        }
    }
    // Palette and style sheet belong to the application and would outlive this test's window.
    m_platform->setDark(false);
    QApplication::setPalette(appearancePalette(false));
    appearanceApplyStyleSheet(QString());
}

namespace {

// The variable makes main() run MenuBarChild instead of the tests, and its value picks the case.
// The rest of the environment is passed on unchanged.
QProcessEnvironment childEnvironment(const char* mode)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RT750_MENUBAR_CHILD"), QLatin1String(mode));
    return env;
}

// Starts this same program again and waits up to two minutes. True needs a normal end with exit
// code 0, so a crash, a failed check, a timeout and a failed start all give false. The output is
// filled in each case, for the caller's failure message.
bool runChild(QProcess& child, const QProcessEnvironment& env, QString* output)
{
    child.setProcessEnvironment(env);
    // Error output goes into the same stream, so the one text the parent prints holds everything
    // the child said.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    const bool finished = child.waitForFinished(120000);
    *output = QString::fromLocal8Bit(child.readAll());
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

} // namespace

void TestMenuBar::cameraEntryOnlyWithACamera_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("a camera") << true;
    QTest::newRow("no camera") << false;
}

// The camera page is offered once a camera is there, asked when the drawer opens, and
// only once however often it opens.
void TestMenuBar::cameraEntryOnlyWithACamera()
{
    QFETCH(bool, present);
    // The plus sign turns each lambda into a plain function pointer, which gives both branches the
    // same type.
    BarCodePage::setCameraProbe(present ? +[]() { return true; } : +[]() { return false; });
    const int before = m_bar->drawer()->items().size();
    // Building the bar does not add the entry; it must not be there before the first opening,
    // camera or not.
    QVERIFY(!itemLabel(*m_bar, ACTION_BARCODE));
    for (int visit = 0; visit < 2; ++visit) {
        m_bar->openDrawer();
        QVERIFY(QTest::qWaitForWindowExposed(m_bar->drawer()));
        // With a camera the first visit takes the 30 items to 33 and the second must leave them at
        // 33; without one they stay at 30.
        QCOMPARE(m_bar->drawer()->items().size(), before + (present ? 3 : 0));
        QLabel* entry = itemLabel(*m_bar, ACTION_BARCODE);
        QCOMPARE(entry != nullptr, present);
        if (!present) {
            m_bar->closeDrawer();
            continue;
        }
        QCOMPARE(entry->text(), QStringLiteral("Kamera"));
        QVERIFY(iconLabel(*m_bar, ACTION_BARCODE));
        clickEntry(entry);
        QVERIFY(!m_bar->isDrawerOpen());
        QTRY_COMPARE(m_posted.types, QList<int>{ACTION_BARCODE});
        QVERIFY(m_posted.allSwitchEvents);
        // Emptied so that the second visit again finds exactly one request.
        m_posted.types.clear();
    }
    // The probe is set for the whole program, so the test's own is taken out again.
    BarCodePage::setCameraProbe(nullptr);
}

// Runs in a child process because the case deletes the application's screens, after which no
// further test could run here.
void TestMenuBar::withoutScreen()
{
    QProcess child;
    QString output;
    QVERIFY2(runChild(child, childEnvironment("noscreen"), &output), qPrintable(output));
}

void TestMenuBar::underWindowManager()
{
    rt750test::XvfbDisplay x;
    rt750test::XvfbDisplay::Options options;
    options.windowManager = true;
    if (!x.start(options)) {
        // A missing program on this machine skips the test; a display that fails to start for
        // another reason is a failure.
        if (!x.missing().isEmpty())
            QSKIP(qPrintable(x.error()));
        QFAIL(qPrintable(x.error()));
    }

    QProcess child;
    QString output;
    const bool ok = runChild(child, x.environment(childEnvironment("x11")), &output);
    // Stopped before the check, since a failing check returns at once.
    x.stop();
    QVERIFY2(ok, qPrintable(output));
}

// What runs in the child processes: without any screen, and on a real X display under
// a window manager.
class MenuBarChild : public QObject
{
    Q_OBJECT

private slots:
    void run()
    {
        // main() has only seen that the variable is set; each value other than "noscreen" leads to
        // the window manager case.
        const QByteArray mode = qgetenv("RT750_MENUBAR_CHILD");
        if (mode == "noscreen")
            withoutScreen();
        else
            underWindowManager();
    }

private:
    void withoutScreen()
    {
        // The platform's screens go away, as when the last display is unplugged.
        while (!QGuiApplication::screens().isEmpty())
            delete QGuiApplication::screens().constFirst();
        QVERIFY(!QGuiApplication::primaryScreen());

        QWidget window;
        window.resize(480, 720);
        rt750test::TestAppContext context(&window);
        MenuBar bar(context, &window);
        bar.resize(480, 54);
        // Without a screen there is no resolution to ask for; 28 is what 0.3 inch comes to at 96
        // dpi, cut from 28.8.
        QCOMPARE(bar.findChild<QPushButton*>(QStringLiteral("AbstractTopBar_menuButton"))->iconSize(), QSize(28, 28));
        QCOMPARE(bar.drawer()->items().size(), 30);
        // Qt's own teardown without a screen is not what this checks.
        fflush(stdout);
        // Ends the process without destructors or exit handlers. It flushes no output either,
        // hence the call before it, and the exit code replaces the result of qExec(), which never
        // returns in this case.
        std::_Exit(QTest::currentTestFailed() ? 1 : 0);
    }

    void underWindowManager()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("main"));
        window.resize(480, 720);
        // Away from the screen's corner, so that a drawer placed at the screen's origin instead of
        // the window's would be noticed.
        window.move(200, 100);
        rt750test::TestAppContext context(&window);
        auto* bar = new MenuBar(context, &window);
        bar->setGeometry(0, 0, 480, 54);
        window.installEventFilter(bar);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        RiDrawer* drawer = bar->drawer();
        QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("AbstractTopBar_menuButton")), Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowExposed(drawer));
        // over the left part of the window, from its top to its bottom
        QCOMPARE(drawer->window(), &window);
        QCOMPARE(drawer->geometry(), QRect(0, 0, 320, window.height()));

        // the window manager moves the window: the drawer goes along
        window.move(260, 140);
        // The window manager carries out the move in its own time, so the position is waited for.
        // The drawer is then compared in screen coordinates.
        QTRY_COMPARE(window.pos(), QPoint(260, 140));
        QCOMPARE(drawer->mapToGlobal(QPoint(0, 0)), window.mapToGlobal(QPoint(0, 0)));

        // minimised: the drawer goes with the bar and comes back when the window is active again
        window.showMinimized();
        // iconified by the window manager, not only marked so by Qt
        QTRY_VERIFY(!window.windowHandle()->isExposed());
        QTRY_VERIFY(!drawer->isVisible());
        QVERIFY(!bar->isDrawerOpen());
        window.showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!window.isMinimized());
        window.activateWindow();
        // Restoring and activating go through the window manager, so this wait is given ten
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(drawer->isVisible(), 10000);
        QVERIFY(bar->isDrawerOpen());
        QCOMPARE(drawer->pos(), QPoint(0, 0));
    }
};

int main(int argc, char** argv)
{
    rt750test::home();
    QApplication app(argc, argv);
    rt750test::setApplicationIdentity();
    QTEST_SET_MAIN_SOURCE_PATH
    if (qEnvironmentVariableIsSet("RT750_MENUBAR_CHILD")) {
        // A child never runs TestMenuBar::initTestCase(), so it has to load the texts itself.
        loadCatalogs();
        MenuBarChild child;
        // The child gets the program name alone and so runs all its test functions.
        char* childArgs[] = {argv[0]};
        return QTest::qExec(&child, 1, childArgs);
    }
    TestMenuBar tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_menubar.moc"
