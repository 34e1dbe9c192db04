// Keyboard and screen-reader use inside the process: names as the accessibility layer
// reports them, the tab order against the picture, the Alt+digit and F5 keys, the
// drawer by keyboard, the embedded table's place in the tree. The same program read
// over the accessibility bus is tst_accessibility_atspi.
#include "core/catalogids.h"
#include "support/guifixture.h"
#include "support/render.h"
#include "support/testhome.h"

#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "platform/appearance.h"
#include "platform/ridesktopplatform.h"
#include "server/buchung.h"
#include "server/sercom.h"
#include "shell/appframe.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "shell/menubar.h"
#include "shell/statusbar.h"
#include "widgets/ricardview.h"
#include "widgets/ridrawer.h"
#include "widgets/riiconedit.h"
#include "widgets/rilabel.h"
#include "widgets/rilogindialog.h"
#include "widgets/ritablewidget.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>

#include <functional>

using namespace rt750test;

namespace {

bool takesTab(const QWidget* w, const QWidget* window)
{
    return w->window() == window && w->isVisibleTo(window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
        && !w->focusProxy();
}

QWidget* nextTabStop(QWidget* from)
{
    QWidget* w = from->nextInFocusChain();
    while (w != from && !takesTab(w, from->window()))
        w = w->nextInFocusChain();
    return w;
}

QString describe(const QWidget* w)
{
    const QString name
        = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w));
    return name + QLatin1Char('"') + (iface ? iface->text(QAccessible::Name) : QString()) + QLatin1Char('"');
}

// Controls a screen reader could only call by their kind.
QStringList unnamedControls(QWidget* window)
{
    QStringList found;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : qAsConst(widgets)) {
        if (!takesTab(w, window))
            continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
            found << describe(w);
    }
    return found;
}

// Labels a screen reader would read with other words than the screen shows; a caption
// belongs in the description.
QStringList misnamedLabels(QWidget* window)
{
    QStringList found;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        const QString shown = label->text().simplified();
        if (!label->isVisibleTo(window) || shown.isEmpty() || label->textFormat() == Qt::RichText
            || Qt::mightBeRichText(shown))
            continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        const QString name = iface ? iface->text(QAccessible::Name).simplified() : QString();
        if (name != shown)
            found << describe(label) + QStringLiteral(" shows \"") + shown + QLatin1Char('"');
    }
    return found;
}

// Where the widget is seen: a part of a scroll area's content beyond its viewport counts as
// at the viewport's edge, where scrolling brings it in.
QRect placeIn(const QWidget* w, const QWidget* window)
{
    QRect place(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        auto* area = qobject_cast<const QAbstractScrollArea*>(p);
        if (!area)
            continue;
        const QRect view(area->viewport()->mapTo(window, QPoint(0, 0)), area->viewport()->size());
        if (place.top() > view.bottom())
            place = QRect(place.left(), view.bottom(), place.width(), 1);
        else if (place.bottom() < view.top())
            place = QRect(place.left(), view.top(), place.width(), 1);
        else
            place = QRect(place.left(),
                          qMax(place.top(), view.top()),
                          place.width(),
                          qMin(place.bottom(), view.bottom()) - qMax(place.top(), view.top()) + 1);
    }
    return place;
}

QString at(const QRect& r)
{
    return QStringLiteral(" (%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// b comes before a when read like text: above it, or beside it on its left.
bool readBefore(const QRect& b, const QRect& a)
{
    if (b.bottom() < a.top())
        return true;
    const bool sameRow = b.top() <= a.bottom() && a.top() <= b.bottom();
    return sameRow && b.right() < a.left();
}

// Pairs of the tab order, from the window's first control on, whose second control
// comes before the first in the picture.
QStringList tabOrderFaults(QWidget* window, QWidget* first)
{
    QList<QWidget*> chain;
    QWidget* w = first;
    do {
        if (takesTab(w, window))
            chain.append(w);
        w = w->nextInFocusChain();
    } while (w && w != first);
    QStringList faults;
    for (int i = 1; i < chain.size(); ++i) {
        if (readBefore(placeIn(chain.at(i), window), placeIn(chain.at(i - 1), window)))
            faults << describe(chain.at(i - 1)) + at(placeIn(chain.at(i - 1), window)) + QStringLiteral(" -> ")
                    + describe(chain.at(i)) + at(placeIn(chain.at(i), window));
    }
    return faults;
}

// Runs check on the next modal dialog once it shows, then closes it.
void whenModal(const std::function<void(QWidget*)>& check)
{
    auto* poll = new QTimer;
    auto* tries = new int(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, check] {
        QWidget* modal = QApplication::activeModalWidget();
        if ((modal && modal->isVisible()) || ++*tries > 500) {
            poll->stop();
            poll->deleteLater();
            delete tries;
            if (modal) {
                check(modal);
                modal->close();
            }
        }
    });
    poll->start(10);
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void everyPageNamesItsControlsAndTabsInReadingOrder();
    void altDigitPressesTheShownPagesButton_data();
    void altDigitPressesTheShownPagesButton();
    void altDigitDuringAnExchangeBooksOnce();
    void altDigitOnlyOnTheHomeScreen();
    void f5AsksForAFreshStatusRecord();
    void drawerByKeyboardAndByItsAccessibleAction();
    void returnOnTheBandShowsTheOverview();
    void setUpTextPressedFromTheKeyboard();
    void cardValueWithAnActionIsAButton_data();
    void cardValueWithAnActionIsAButton();
    void embeddedTableIsInsideItsView();
    void dialogsHaveTitlesAndNamedControls();
    void focusFrameInBothThemes_data();
    void focusFrameInBothThemes();

private:
    bool startLoggedIn(const refserver::Faults& faults = refserver::Faults());
    HomescreenApps* apps() const { return m_gui.window()->homePage()->apps(); }
    QPushButton* menuButton() const
    {
        return m_gui.window()->menuBar()->findChild<QPushButton*>(QStringLiteral("AbstractTopBar_menuButton"));
    }
    // The offscreen platform activates every window it shows, the busy indicator too,
    // which a window manager does not.
    void activateWindow() const { QApplication::setActiveWindow(m_gui.window()); }
    RiDrawer* drawer() const { return m_gui.window()->menuBar()->drawer(); }
    int exchanges() { return m_gui.server().server()->exchangeCount(); }

    GuiFixture m_gui;
};

void TestAccessibility::initTestCase()
{
    QVERIFY(loadCatalogs());
}

void TestAccessibility::cleanup()
{
    m_gui.stop();
}

bool TestAccessibility::startLoggedIn(const refserver::Faults& faults)
{
    if (!m_gui.startLoggedIn(faults))
        return false;
    QApplication::setActiveWindow(m_gui.window());
    if (!QTest::qWaitForWindowActive(m_gui.window()))
        return false;
    return QTest::qWaitFor(
        [&] { return apps()->buttonsOfPage(0).value(0) && apps()->buttonsOfPage(0).first()->isVisible(); });
}

void TestAccessibility::everyPageNamesItsControlsAndTabsInReadingOrder()
{
    QVERIFY(startLoggedIn());
    // A queued booking gives the offline page its rows.
    m_gui.server().stop();
    QTest::mouseClick(apps()->buttonsOfPage(0).first(), Qt::LeftButton);
    QTRY_COMPARE(m_gui.buchung()->queueCount(), 1);

    AppFrame* window = m_gui.window();
    QStringList faults;
    for (int index = 0; index < 13; ++index) {
        window->switchToPage(index, QStringLiteral("page %1").arg(index));
        QWidget* shown = window->page(index);
        const QString page = shown && !shown->objectName().isEmpty() ? shown->objectName() : QString::number(index);
        // Every view of the page: its tabs and other stacks one after the other.
        QList<QPair<QStackedLayout*, int>> views{{nullptr, 0}};
        const QList<QStackedLayout*> stacks = shown ? shown->findChildren<QStackedLayout*>() : QList<QStackedLayout*>();
        for (QStackedLayout* stack : stacks) {
            for (int i = 0; i < stack->count(); ++i)
                views.append({stack, i});
        }
        for (const auto& view : views) {
            const int before = view.first ? view.first->currentIndex() : 0;
            if (view.first)
                view.first->setCurrentIndex(view.second);
            const QString where = view.first ? page + QStringLiteral(" view %1").arg(view.second) : page;
            // A page's widgets take their places once it is laid out.
            QStringList pageFaults;
            const bool settled = QTest::qWaitFor(
                [&] {
                    pageFaults.clear();
                    for (const QString& unnamed : unnamedControls(window))
                        pageFaults << where + QStringLiteral(": no name: ") + unnamed;
                    for (const QString& label : misnamedLabels(window))
                        pageFaults << where + QStringLiteral(": read otherwise: ") + label;
                    for (const QString& pair : tabOrderFaults(window, menuButton()))
                        pageFaults << where + QStringLiteral(": tab order: ") + pair;
                    return pageFaults.isEmpty();
                },
                1000);
            Q_UNUSED(settled)
            faults << pageFaults;
            if (view.first)
                view.first->setCurrentIndex(before);
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestAccessibility::altDigitPressesTheShownPagesButton_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<char>("code"); // 0: nothing is booked

    // The demo's first page: Kommen, Gehen, Dienstgang, Pause, then four list buttons.
    QTest::newRow("Alt+1 Kommen") << int(Qt::Key_1) << 'B';
    QTest::newRow("Alt+3 Dienstgang") << int(Qt::Key_3) << 'D';
    QTest::newRow("Alt+9 past the last button") << int(Qt::Key_9) << char(0);
}

void TestAccessibility::altDigitPressesTheShownPagesButton()
{
    QFETCH(int, key);
    QFETCH(char, code);
    QVERIFY(startLoggedIn());
    QCOMPARE(apps()->buttonsOfPage(0).size(), 8);

    activateWindow();
    QTest::keyClick(m_gui.window(), Qt::Key(key), Qt::AltModifier);
    if (code) {
        QTRY_COMPARE(m_gui.server().bookings().size(), 1);
        QCOMPARE(m_gui.server().bookings().first().code, code);
    } else {
        QTest::qWait(300); // a booking would have reached the server by now
        QVERIFY(m_gui.server().bookings().isEmpty());
    }
    QCOMPARE(m_gui.buchung()->queueCount(), 0);
}

// The key goes the button's own path: a second Alt+1 while the first booking waits for
// its reply is the double press the button ignores.
void TestAccessibility::altDigitDuringAnExchangeBooksOnce()
{
    refserver::Faults faults;
    faults.delayMs = 800;
    faults.targets = QStringList{QStringLiteral("z004")};
    QVERIFY(startLoggedIn(faults));
    activateWindow();

    bool secondPressed = false;
    QTimer::singleShot(200, m_gui.window(), [&] {
        QVERIFY(apps()->isActionRunning());
        activateWindow();
        QTest::keyClick(m_gui.window(), Qt::Key_1, Qt::AltModifier);
        secondPressed = true;
    });
    QTest::keyClick(m_gui.window(), Qt::Key_1, Qt::AltModifier);
    QTRY_VERIFY(secondPressed);
    QTRY_COMPARE(m_gui.server().bookings().size(), 1);
    QTest::qWait(1000); // a second booking, held back by the server like the first, would be in
    QCOMPARE(m_gui.server().bookings().size(), 1);
    QCOMPARE(m_gui.buchung()->queueCount(), 0);
}

void TestAccessibility::altDigitOnlyOnTheHomeScreen()
{
    QVERIFY(startLoggedIn());

    // With the drawer open the press only closes it, as a click would.
    QTest::mouseClick(menuButton(), Qt::LeftButton);
    QTRY_VERIFY(m_gui.window()->menuBar()->isDrawerOpen());
    activateWindow();
    QTest::keyClick(m_gui.window(), Qt::Key_1, Qt::AltModifier);
    QTRY_VERIFY(!m_gui.window()->menuBar()->isDrawerOpen());

    // Another page is shown: the home screen's buttons are not there to press.
    m_gui.window()->switchToPage(9, QStringLiteral("Information"));
    QTRY_VERIFY(!apps()->isVisible());
    activateWindow();
    QTest::keyClick(m_gui.window(), Qt::Key_1, Qt::AltModifier);
    QTest::qWait(300); // a booking would have reached the server by now
    QVERIFY(m_gui.server().bookings().isEmpty());
}

void TestAccessibility::f5AsksForAFreshStatusRecord()
{
    QVERIFY(startLoggedIn());
    QTest::qWait(300); // the login's own requests are over
    const int before = exchanges();

    // From a page's line edit too: the key comes up to the window.
    m_gui.window()->switchToPage(5, QStringLiteral("Attendees"));
    auto* search = m_gui.window()->page(5)->findChild<QLineEdit*>();
    QVERIFY(search);
    search->setFocus();
    QTest::keyClick(search, Qt::Key_F5);
    QTRY_COMPARE(exchanges(), before + 1);
    QVERIFY(m_gui.server().server()->lastPayload().contains("KA"));
    QTest::keyClick(m_gui.window(), Qt::Key_F5);
    QTRY_COMPARE(exchanges(), before + 2);
}

void TestAccessibility::drawerByKeyboardAndByItsAccessibleAction()
{
    QVERIFY(startLoggedIn());
    RiDrawer* menu = drawer();
    QVERIFY(menu);
    const QList<QWidget*> entries = menu->focusableItems();
    QCOMPARE(entries.size(), 10);
    for (QWidget* entry : entries)
        QVERIFY(entry->focusPolicy() & Qt::TabFocus);

    // Down twice from the first entry and Return: the third entry, the server settings.
    QTest::mouseClick(menuButton(), Qt::LeftButton);
    QTRY_VERIFY(menu->isVisible());
    QTRY_COMPARE(menu->focusWidget(), entries.first());
    QTest::keyClick(menu->focusWidget(), Qt::Key_Down);
    QTest::keyClick(menu->focusWidget(), Qt::Key_Down);
    QCOMPARE(menu->focusWidget(), entries.at(2));
    QTest::keyClick(menu->focusWidget(), Qt::Key_Up);
    QCOMPARE(menu->focusWidget(), entries.at(1));
    QTest::keyClick(menu->focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!menu->isVisible());
    QTRY_COMPARE(m_gui.window()->page(1)->isVisible(), true);

    // A screen reader presses an entry through its action; Escape closes the drawer.
    QTest::mouseClick(menuButton(), Qt::LeftButton);
    QTRY_VERIFY(menu->isVisible());
    QAccessibleInterface* info = QAccessible::queryAccessibleInterface(entries.at(4));
    QVERIFY(info);
    QCOMPARE(info->role(), QAccessible::MenuItem);
    QCOMPARE(info->text(QAccessible::Name), ptxFirst(kPtxMenuInformation));
    QVERIFY(info->actionInterface());
    info->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(m_gui.window()->page(9)->isVisible(), true);
    QTest::mouseClick(menuButton(), Qt::LeftButton);
    QTRY_VERIFY(menu->isVisible());
    QTest::keyClick(menu->focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(m_gui.window()->page(9)->isVisible(), true);
    // The header is no entry: nothing to press.
    QAccessibleInterface* header = QAccessible::queryAccessibleInterface(menu->headerLabels().first());
    QVERIFY(header->actionInterface() == nullptr || header->actionInterface()->actionNames().isEmpty());
}

void TestAccessibility::returnOnTheBandShowsTheOverview()
{
    QVERIFY(startLoggedIn());
    StatusBar* band = m_gui.window()->homePage()->statusBar();
    auto* area = band->findChild<QScrollArea*>(QStringLiteral("statusScrollArea"));
    auto* overview = band->findChild<QWidget*>(QStringLiteral("statusPopup"));
    QVERIFY(area && overview);
    // The record of the login is in the band: its overview can be shown.
    QTRY_VERIFY(band->valueLabel(0)->text() == QLatin1String("AN"));
    activateWindow();
    area->setFocus();
    QTest::keyClick(area, Qt::Key_Return);
    QTRY_VERIFY(overview->isVisible());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(overview);
    QCOMPARE(iface->text(QAccessible::Name), ptxFirst(kPtxOverview));
    overview->close();
}

// Without a profile the home screen offers to set one up: a text that takes the focus and
// Return, not only a click.
void TestAccessibility::setUpTextPressedFromTheKeyboard()
{
    GuiOptions options;
    options.startServer = false;
    options.withProfile = false;
    QVERIFY(m_gui.start(options));
    QVERIFY(m_gui.show());
    RiLabel* label = apps()->emptyLabel();
    QTRY_VERIFY(label->isVisible());
    QVERIFY(label->focusPolicy() & Qt::TabFocus);
    activateWindow();
    label->setFocus();
    QTest::keyClick(label, Qt::Key_Return);
    QTRY_VERIFY(m_gui.window()->page(1)->isVisible());
}

void TestAccessibility::cardValueWithAnActionIsAButton_data()
{
    QTest::addColumn<int>("actionID");
    QTest::addRow("a number to call") << 2001;
    QTest::addRow("plain text") << -1;
}

// The attendees' phone numbers are called from the cards: from the keyboard and by a
// screen reader's press as well as by a click.
void TestAccessibility::cardValueWithAnActionIsAButton()
{
    QFETCH(int, actionID);
    const bool action = actionID != -1;
    RiCardView card;
    card.addEntry(QStringLiteral("Telefon: "), QStringLiteral("0049-171-1234567"), actionID);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QLabel* value = nullptr;
    for (QLabel* label : card.findChildren<QLabel*>()) {
        if (label->text().startsWith(QLatin1String("0049")))
            value = label;
    }
    QVERIFY(value);
    QSignalSpy clicked(&card, &RiCardView::clicked);

    QCOMPARE(bool(value->focusPolicy() & Qt::TabFocus), action);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(value);
    QCOMPARE(iface->role(), action ? QAccessible::Button : QAccessible::StaticText);
    QCOMPARE(iface->text(QAccessible::Name), value->text());
    if (!action) {
        QVERIFY(!iface->actionInterface() || iface->actionInterface()->actionNames().isEmpty());
        return;
    }
    value->setFocus();
    QTest::keyClick(value, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().value<QObject*>(), value);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.count(), 2);
    // A click still reports it once.
    QTest::mouseClick(value, Qt::LeftButton);
    QCOMPARE(clicked.count(), 3);
}

void TestAccessibility::embeddedTableIsInsideItsView()
{
    RiTableWidget view;
    view.setColumnCount(2);
    view.setRowCount(1);
    view.setItem(0, 0, new QTableWidgetItem(QStringLiteral("Jonas Keller")));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    QVERIFY(app);
    QCOMPARE(app->role(), QAccessible::Application);
    bool viewListed = false;
    for (int i = 0; i < app->childCount(); ++i) {
        QVERIFY2(app->child(i)->object() != view.table(), "the table is a top-level object of its own");
        viewListed = viewListed || app->child(i)->object() == &view;
    }
    QVERIFY(viewListed);

    QAccessibleInterface* viewIface = QAccessible::queryAccessibleInterface(&view);
    QCOMPARE(viewIface->childCount(), 1);
    QAccessibleInterface* table = viewIface->child(0);
    QCOMPARE(table->object(), view.table());
    QCOMPARE(table->role(), QAccessible::Table);
    QCOMPARE(viewIface->indexOfChild(table), 0);
    QCOMPARE(table->parent()->object(), &view);
    QAccessibleTableInterface* cells = table->tableInterface();
    QVERIFY(cells);
    QCOMPARE(cells->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("Jonas Keller"));
}

void TestAccessibility::dialogsHaveTitlesAndNamedControls()
{
    QStringList faults;
    const auto check = [&faults](const QString& which) {
        return [&faults, which](QWidget* dialog) {
            if (dialog->windowTitle().isEmpty())
                faults << which + QStringLiteral(": no title");
            for (const QString& unnamed : unnamedControls(dialog))
                faults << which + QStringLiteral(": no name: ") + unnamed;
        };
    };
    RiDesktopPlatform platform;
    whenModal(check(QStringLiteral("message")));
    platform.showMessage(QStringLiteral("Text"), 1);
    whenModal(check(QStringLiteral("question")));
    platform.askQuestion(QStringLiteral("Text?"), QStringLiteral("Ok"), QStringLiteral("Abbruch"));
    whenModal(check(QStringLiteral("input")));
    platform.getText(QStringLiteral("Wert"), QStringLiteral("Ok"), QStringLiteral("Abbruch"), nullptr);
    QString identity;
    whenModal([&](QWidget* dialog) {
        check(QStringLiteral("identity"))(dialog);
        auto* login = qobject_cast<RiLoginDialog*>(dialog);
        QVERIFY(login);
        // The fields are called by their captions, without the colon; the button without
        // its padding; the tab goes from the number to the PIN to the button.
        QCOMPARE(QAccessible::queryAccessibleInterface(login->userNameEdit())->text(QAccessible::Name),
                 QStringLiteral("Personal Nr."));
        QCOMPARE(QAccessible::queryAccessibleInterface(login->passwordEdit())->text(QAccessible::Name),
                 QStringLiteral("PIN"));
        QCOMPARE(QAccessible::queryAccessibleInterface(login->okButton())->text(QAccessible::Name),
                 ptxFirst(kPtxOkCancel));
        // OK takes the focus once both values are there.
        login->userNameEdit()->setText(QStringLiteral("4711"));
        login->passwordEdit()->setText(QStringLiteral("1234"));
        QCOMPARE(nextTabStop(login->userNameEdit()), static_cast<QWidget*>(login->passwordEdit()));
        QCOMPARE(nextTabStop(login->passwordEdit()), static_cast<QWidget*>(login->okButton()));
        identity = dialog->windowTitle();
    });
    platform.requestDeviceId(true);
    QCOMPARE(identity, ptxFirst(kPtxNewDeviceId));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestAccessibility::focusFrameInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<QColor>("frame");

    // A booking button (its own gradient), an icon-only transparent one, a plain one.
    for (bool dark : {false, true}) {
        const QColor frame = dark ? QColor(0xff, 0xd5, 0x4f) : QColor(0x11, 0x11, 0x11);
        const char* theme = dark ? "dark" : "light";
        QTest::addRow("%s booking button", theme) << dark << QStringLiteral("tevKnopf_z") << false << frame;
        QTest::addRow("%s transparent button", theme) << dark << QStringLiteral("rowButton") << true << frame;
        QTest::addRow("%s plain button", theme) << dark << QStringLiteral("plain") << false << frame;
    }
}

void TestAccessibility::focusFrameInBothThemes()
{
    QFETCH(bool, dark);
    QFETCH(QString, objectName);
    QFETCH(bool, transparent);
    QFETCH(QColor, frame);
    QVERIFY(applyTheme(dark));
    // The fixture's platform follows palette changes with the system's (light) sheet.
    QVERIFY(appearanceApplyStyleSheet(themeStyleSheetName(dark)));

    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Kommen"), &window);
    auto* other = new QPushButton(QStringLiteral("Gehen"), &window);
    button->setObjectName(objectName);
    if (transparent)
        button->setProperty("Transparent", QStringLiteral("true"));
    button->setGeometry(10, 10, 160, 48);
    other->setGeometry(10, 80, 160, 48);
    window.resize(180, 140);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The frame's colour along the button's edge: there with the focus, gone without.
    const auto edgeShows = [&] {
        const QImage image = button->grab().toImage();
        int hits = 0;
        for (int x = 10; x < image.width() - 10; ++x)
            hits += image.pixelColor(x, 1) == frame ? 1 : 0;
        return hits > (image.width() - 20) / 2;
    };
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    QVERIFY(!edgeShows());
    button->setFocus();
    QTRY_VERIFY(button->hasFocus());
    QVERIFY(edgeShows());
    resetTheme();
}

RT750_TEST_MAIN(TestAccessibility)

#include "tst_accessibility.moc"
