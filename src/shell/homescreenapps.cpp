#include "shell/homescreenapps.h"
#include "core/catalogids.h"

#include "core/appevents.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "data/profile.h"
#include "data/profiledata.h"
#include "pages/videopage.h"
#include "platform/riplatform.h"
#include "server/buchung.h"
#include "server/dmsh.h"
#include "server/dmsl.h"
#include "server/dmsm.h"
#include "server/sercom.h"
#include "shell/homescreenpage.h"
#include "shell/statusbar.h"
#include "ui/actionid.h"
#include "ui/appcontext.h"
#include "widgets/rianimstackedlayout.h"
#include "widgets/ricoloredbutton.h"
#include "widgets/rilabel.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace {

constexpr int kButtonMinimumHeight = 32;
constexpr int kNavigablePages = 8;
constexpr int kShortcutButtons = 9;

// The search text is a backslash followed by the letter n, two characters as they stand in the
// text, and each such pair becomes one real line break. The parameter is taken by value because
// replace() works in place.
QString withLineBreaks(QString text)
{
    return text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
}

} // namespace

HomescreenApps::HomescreenApps(AppContext& context, QWidget* homePage)
    : QWidget(homePage)
    , m_context(context)
    , m_homePage(homePage)
{
    if (m_homePage)
        m_homePage->installEventFilter(this);
    installEventFilter(this);

    m_stack = new RiAnimStackedLayout(this);

    m_buildTimer = new QTimer(this);
    m_buildTimer->setSingleShot(true);
    m_buildTimer->setInterval(0);
    connect(m_buildTimer, &QTimer::timeout, this, &HomescreenApps::buildNextPage);

    m_emptyLabel = new RiLabel(withLineBreaks(ptxFirst(kPtxNoProfileSetUp)), this);
    QFont font = m_emptyLabel->font();
    font.setWeight(75);
    m_emptyLabel->setFont(font);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    connect(m_emptyLabel, &RiLabel::clicked, this, &HomescreenApps::onEmptyAppsClicked);
    // Reachable and pressable from the keyboard too (Return, Enter, Space). No text
    // control, which would take the presses once the label has the focus (set first: the
    // flags set a focus policy of their own).
    m_emptyLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_emptyLabel->setFocusPolicy(Qt::StrongFocus);
    m_emptyLabel->setProperty("Focusable", true);
    m_emptyLabel->installEventFilter(this);
    // Shown only while it is the stack's page: a first list of buttons never puts it into
    // the stack, and it would peek out above them and take the focus.
    m_emptyLabel->hide();

    // Only while the button area is visible. No auto-repeat: a held key must not book twice.
    for (int i = 0; i < kShortcutButtons; ++i) {
        auto* shortcut = new QShortcut(QKeySequence(int(Qt::ALT) + int(Qt::Key_1) + i), this);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, [this, i] { pressButton(i); });
    }
}

HomescreenApps::~HomescreenApps() = default;

// The empty-state label sits in the stack but is not entered in m_pages, so indexOf() yields -1
// for it.
int HomescreenApps::currentPage() const
{
    return m_pages.indexOf(m_stack->currentWidget());
}

// An index out of range is harmless: buildPage() ignores it and value() then returns an empty
// list.
QList<QPushButton*> HomescreenApps::buttonsOfPage(int index)
{
    buildPage(index);
    return m_buttons.value(index);
}

wire::ButtonEntry HomescreenApps::entryOf(const QPushButton* button) const
{
    return m_entries.value(button);
}

bool HomescreenApps::isDrawerOpen() const
{
    return m_context.isDrawerOpen();
}

void HomescreenApps::releasePages()
{
    for (QWidget* page : qAsConst(m_pages)) {
        m_stack->removeWidget(page);
        page->hide();
        m_retired.append(page);
    }
    m_pages.clear();
    m_grids.clear();
    m_buttons.clear();
    m_entries.clear();
    m_records.clear();
    m_built.clear();
    m_buildTimer->stop();
    if (!m_actionRunning)
        releaseRetired();
}

void HomescreenApps::releaseRetired()
{
    // An entry is null when its page was destroyed in the meantime. deleteLater() is needed even
    // after the action has ended, since the clicked() signal of a button on that page may still be
    // unwinding further up the stack.
    for (const QPointer<QWidget>& page : qAsConst(m_retired)) {
        if (page)
            page->deleteLater(); // its grid and buttons go with it
    }
    m_retired.clear();
}

void HomescreenApps::setButtons(const RecordList& lists)
{
    const bool labelShown = m_stack->currentWidget() == m_emptyLabel || m_stack->count() == 0;
    // The same lists again, as after every return to the home screen: the buttons stay,
    // with the page the user was on, and a press in progress still clicks.
    if (!labelShown && !m_locked && showsRecords(lists))
        return;
    ++m_layout;
    releasePages();

    if (lists.isEmpty() || m_locked) {
        if (m_locked) {
            RiPlatform* platform = m_context.platform();
            const QString id = platform ? platform->deviceId() : QString();
            m_emptyLabel->setText(withLineBreaks(ptxSecond(kPtxDeviceLocked, true)).arg(id));
        } else {
            m_emptyLabel->setText(withLineBreaks(ptxFirst(kPtxNoProfileSetUp)));
        }
        if (!m_stack->contains(m_emptyLabel))
            m_stack->insertWidget(0, m_emptyLabel);
        if (m_stack->currentWidget() != m_emptyLabel)
            switchToFirst();
        m_emptyLabel->show();
        return;
    }

    if (m_stack->contains(m_emptyLabel))
        m_stack->removeWidget(m_emptyLabel);
    m_emptyLabel->hide();

    for (const RecordPtr& record : lists) {
        auto* page = new QWidget(this);
        auto* grid = new QGridLayout(page);
        m_stack->addWidget(page);
        m_pages.append(page);
        m_grids.append(grid);
        m_buttons.append(QList<QPushButton*>());
        m_records.append(record ? *record : QByteArray());
        m_built.append(false);
    }
    // The page on the screen now; the rest follow without holding up this frame.
    buildPage(qMax(0, m_stack->currentIndex()));
    m_buildTimer->start();

    // The bar first: the page must grow into the area that is left once the bar has its
    // buttons, not into the area before them (the last row would end under the bar).
    rebuildNavigationBar(lists);
    if (labelShown)
        switchToFirst();
}

void HomescreenApps::switchToFirst()
{
    if (QLayout* layout = m_homePage ? m_homePage->layout() : nullptr)
        layout->activate();
    // Not shown yet (the stored lists at start): nothing to watch grow, and the page would
    // end its animation at the size of a widget never laid out. The first buttons of the
    // run come at once too: grown from a point, the start's finished grid (or the one
    // that replaces the start's label) would collapse and take 200 ms to come back.
    const bool grid = m_stack->widget(0) != m_emptyLabel;
    const bool animate = isVisible() && (!grid || m_gridShown);
    if (grid)
        m_gridShown = true;
    if (animate)
        m_stack->setCurrentIndex(0, RiAnimStackedLayout::FROM_BOTTOM);
    else
        m_stack->QStackedLayout::setCurrentIndex(0);
}

void HomescreenApps::buildPage(int index)
{
    if (index < 0 || index >= m_pages.size() || m_built.at(index))
        return;
    m_built[index] = true;
    QWidget* page = m_pages.at(index);
    const QByteArray& data = m_records.at(index);
    QList<QPushButton*> buttons;
    for (int j = 0; j < wire::kButtonEntryCount; ++j) {
        const wire::ButtonEntry entry = wire::buttonEntry(data, j);
        if (!entry.isButton())
            continue;
        auto* button = new QPushButton(entry.caption, page);
        button->setMinimumHeight(kButtonMinimumHeight);
        button->setProperty("tevKnopf", true);
        button->setProperty("ksa", int(quint8(entry.actionLetter)));
        button->setProperty("kparm", entry.parameters);
        button->setProperty("kaktion", int(entry.actionCode));
        button->setProperty("kfnr", int(entry.functionNumber));
        button->setObjectName(QStringLiteral("tevKnopf_") + QChar::fromLatin1(entry.actionLetter));
        m_entries.insert(button, entry);
        // The server's action letter picks the colour; black or white text follows it.
        keepTextReadable(button);
        connect(button, &QPushButton::pressed, this, &HomescreenApps::onButtonPressed);
        connect(button, &QPushButton::clicked, this, &HomescreenApps::onButtonClick);
        buttons.append(button);
    }
    QGridLayout* grid = m_grids.at(index);
    for (int j = 0; j < buttons.size(); ++j) {
        const bool lastOfOdd = buttons.size() % 2 == 1 && j == buttons.size() - 1;
        grid->addWidget(buttons.at(j), j / 2, j % 2, 1, lastOfOdd ? 2 : 1);
    }
    m_buttons[index] = buttons;
    updateTabOrder();
    // The same height rule as after a resize: a rebuilt page (after every refresh) must not
    // show smaller buttons than the page it replaces.
    setButtonHeights(buttons);
}

// Builds the lowest page still unbuilt, one per timer shot. Pages that were filled on demand in
// between are passed over.
void HomescreenApps::buildNextPage()
{
    const int next = m_built.indexOf(false);
    if (next < 0)
        return;
    buildPage(next);
    if (m_built.contains(false))
        m_buildTimer->start();
}

void HomescreenApps::rebuildNavigationBar(const RecordList& lists)
{
    auto* home = qobject_cast<HomescreenPage*>(m_homePage);
    QToolBar* bar = home ? home->navigationBar() : nullptr;
    if (!bar)
        return;
    // A navigation button may be the one whose click is being handled.
    const QList<QAction*> actions = bar->actions();
    for (QAction* action : actions) {
        bar->removeAction(action);
        action->deleteLater();
    }
    bar->clear();
    // The size test in the loop condition leaves the bar empty for a single list, where there is
    // nothing to switch between.
    for (int i = 0; lists.size() > 1 && i < lists.size(); ++i) {
        const QByteArray data = lists.at(i) ? *lists.at(i) : QByteArray();
        auto* button = new QToolButton(bar);
        button->setText(wire::buttonListShortName(data));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        button->setIcon(HomescreenPage::navigationIcon(i));
        button->setToolTip(wire::buttonListTitle(data));
        // The page index travels in this property; HomescreenPage::onPageBarToolButtonClicked()
        // hands it to showPage().
        button->setProperty("actionID", i);
        bar->addWidget(button);
        connect(button, &QToolButton::clicked, home, &HomescreenPage::onPageBarToolButtonClicked);
    }
    updateTabOrder();
}

// Buttons are made long after the window's other widgets: without this they would come
// last in the tab order, after the navigation bar below them.
void HomescreenApps::updateTabOrder()
{
    QList<QWidget*> chain;
    if (QWidget* menuButton = m_context.menuButton())
        chain.append(menuButton);
    // The status band above the buttons.
    auto* home = qobject_cast<HomescreenPage*>(m_homePage);
    if (StatusBar* band = home ? home->statusBar() : nullptr) {
        const QList<QWidget*> parts = band->findChildren<QWidget*>();
        for (QWidget* w : parts) {
            if (w->focusPolicy() & Qt::TabFocus)
                chain.append(w);
        }
    }
    chain.append(m_emptyLabel);
    for (const QList<QPushButton*>& buttons : qAsConst(m_buttons))
        for (QPushButton* button : buttons)
            chain.append(button);
    if (QToolBar* bar = home ? home->navigationBar() : nullptr) {
        const QList<QAction*> actions = bar->actions();
        for (QAction* action : actions)
            chain.append(bar->widgetForAction(action));
    }
    chain.removeAll(nullptr);
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

// Does nothing while the label shows, since currentPage() is then -1, or when the page has fewer
// buttons than the digit asks for.
void HomescreenApps::pressButton(int index)
{
    const int page = currentPage();
    if (page < 0 || index < 0)
        return;
    const QList<QPushButton*> buttons = buttonsOfPage(page);
    // The click runs the button's own path: drawer check, double-press guard, action.
    if (index < buttons.size() && buttons.at(index)->isEnabled())
        buttons.at(index)->click();
}

void HomescreenApps::showPage(int index)
{
    if (m_stack->currentWidget() == m_emptyLabel || m_pages.isEmpty())
        return;
    const int shown = index > 0 && index < m_pages.size() ? index : 0;
    buildPage(shown);
    QWidget* page = m_pages.at(shown);
    if (m_stack->currentWidget() != page) {
        ++m_layout;
        m_stack->setCurrentWidget(page, RiAnimStackedLayout::FROM_BOTTOM);
    }
}

bool HomescreenApps::showsRecords(const RecordList& lists) const
{
    if (lists.size() != m_records.size())
        return false;
    for (int i = 0; i < lists.size(); ++i) {
        if ((lists.at(i) ? *lists.at(i) : QByteArray()) != m_records.at(i))
            return false;
    }
    return true;
}

void HomescreenApps::onButtonPressed()
{
    m_pressedButton = qobject_cast<QPushButton*>(sender());
    m_pressedLayout = m_layout;
}

void HomescreenApps::reloadStoredButtons()
{
    RecordList lists;
    Profile* profile = m_context.profileData() ? m_context.profileData()->current() : nullptr;
    if (profile && m_context.platform())
        m_context.platform()->loadButtonLists(lists, profile->host, quint16(profile->port));
    setButtons(lists);
}

void HomescreenApps::onButtonClick()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button)
        return;
    // The finger came down on another button, or on a page that has since been switched
    // or rebuilt: what is under it now is not what the user aimed at.
    const bool samePress = button == m_pressedButton && m_pressedLayout == m_layout;
    m_pressedButton.clear();
    if (!samePress) {
        logLine(QStringLiteral("Knopf %1 losgelassen, nachdem die Seite gewechselt hat: ignoriert").arg(button->text()),
                'D');
        return;
    }
    if (isDrawerOpen()) {
        m_context.navigate(ACTION_CLOSE_MENU);
        return;
    }
    const wire::ButtonEntry entry = m_entries.value(button);
    runButtonAction(button->text(), entry.actionLetter, entry.parameters);
}

HomescreenApps::Press HomescreenApps::runButtonAction(const QString& caption, char letter, const QString& parameters)
{
    Press press;
    // A second press would start a second exchange during the first one's wait.
    if (m_actionRunning) {
        logLine(QStringLiteral("Knopf %1 gedrückt, während eine Aktion läuft: ignoriert").arg(caption), 'D');
        return press;
    }
    QPointer<HomescreenApps> self(this);
    m_actionRunning = true;
    press.ran = true;
    press.result = runAction(letter, parameters, press.text);
    if (!self)
        return press;
    m_actionRunning = false;
    releaseRetired();
    return press;
}

int HomescreenApps::runAction(char letter, const QString& parameters, QString& error)
{
    using Run = int (HomescreenApps::*)(char letter, const QString& parameters, QString& error);
    // What a button's letter does: say that this client does not offer the function, run an
    // exchange with a request family (and on success show the page of its reply), or run a
    // handler of its own.
    struct Row
    {
        char letter;
        int notUsableText;
        Family family;
        bool read; // dmshRead, else dmshSendAndReceive
        int then; // the navigation request after a successful exchange, or 0
        Run run;
    };
    static constexpr Row kRows[] = {
        {'V', kPtxAdvanceDataNotUsable, Family::None, false, 0, nullptr},
        {'a', kPtxTevRequestNotUsable, Family::None, false, 0, nullptr},
        {'b', kPtxDsmbNotUsable, Family::None, false, 0, nullptr},
        {'p', kPtxDsmpNotUsable, Family::None, false, 0, nullptr},
        {'u', kPtxConversionNotUsable, Family::None, false, 0, nullptr},
        {'d', 0, Family::List, false, ACTION_ATTENDEES, nullptr},
        {'h', 0, Family::Text, false, 0, nullptr},
        {'k', 0, Family::List, true, ACTION_CORRECTION, nullptr},
        {'r', 0, Family::List, true, 0, nullptr},
        {'m', 0, Family::Switch, true, 0, nullptr},
        {'l', 0, Family::None, false, 0, &HomescreenApps::runLink},
        {'v', 0, Family::None, false, 0, &HomescreenApps::runVideo},
        {'z', 0, Family::None, false, 0, &HomescreenApps::runBooking},
    };
    for (const Row& row : kRows) {
        if (row.letter != letter)
            continue;
        if (row.run)
            return (this->*row.run)(letter, parameters, error);
        if (row.family != Family::None)
            return runExchange(letter, row.family, row.read, row.then, parameters, error);
        if (RiPlatform* platform = m_context.platform())
            platform->showMessage(ptxFirst(row.notUsableText), 1);
        break;
    }
    return 0;
}

int HomescreenApps::missing(char letter, const char* what)
{
    logLine(
        QStringLiteral("Knopf '%1' der Startseite: %2 fehlt").arg(QChar::fromLatin1(letter)).arg(QLatin1String(what)),
        'F');
    return -1;
}

int HomescreenApps::runExchange(
    char letter, Family family, bool read, int then, const QString& parameters, QString& error)
{
    DMS* requests = family == Family::List ? static_cast<DMS*>(m_context.dmsl())
        : family == Family::Text           ? static_cast<DMS*>(m_context.dmsh())
                                           : static_cast<DMS*>(m_context.dmsm());
    if (!requests)
        return missing(letter,
                       family == Family::List       ? "Listenanfragen"
                           : family == Family::Text ? "Textanfragen"
                                                    : "Schaltanfragen");
    QString request = parameters;
    const int result = read ? requests->dmshRead(request, error) : requests->dmshSendAndReceive(request, error);
    if (result == 0 && then != 0)
        m_context.navigate(ActionId(then));
    return 0;
}

int HomescreenApps::runLink(char, const QString& parameters, QString&)
{
    openLink(parameters);
    return 0;
}

int HomescreenApps::runVideo(char, const QString& parameters, QString&)
{
    const QUrl url = QUrl::fromUserInput(parameters);
    m_context.navigate(ACTION_VIDEO);
    if (m_context.videoPage())
        m_context.videoPage()->setVideoUrl(url);
    return 0;
}

int HomescreenApps::runBooking(char letter, const QString& parameters, QString& error)
{
    if (!m_context.buchung())
        return missing(letter, "Buchungsobjekt");
    QPointer<Sercom> sercom = m_context.sercom();
    const int result = m_context.buchung()->book(parameters, error);
    if (sercom)
        sercom->requestStatusRecord();
    return result;
}

void HomescreenApps::openLink(const QString& parameters)
{
    // The text comes from the server: only web addresses go to the desktop's opener,
    // never a path or a scheme that starts a local program.
    const QUrl url = QUrl::fromUserInput(parameters);
    // A bare host name passes, because fromUserInput() has put http in front of it, while a local
    // path becomes a file address and is logged and dropped here.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        logLine(ptxFirst(kPtxInvalidUrl).arg(parameters), 'F');
        return;
    }
    if (!QDesktopServices::openUrl(url))
        logLine(ptxFirst(kPtxCannotOpenUrl).arg(url.toString()), 'F');
}

void HomescreenApps::onEmptyAppsClicked()
{
    m_context.navigate(ACTION_PROFILES);
}

void HomescreenApps::onSercomLoginGesperrt()
{
    // Set before the reload, because setButtons() looks at the flag to choose between pages and
    // label.
    m_locked = true;
    reloadStoredButtons();
}

void HomescreenApps::onSercomLoginErfolgreich()
{
    // Cleared first; otherwise the reload would put up the locked text again.
    m_locked = false;
    reloadStoredButtons();
}

bool HomescreenApps::handleKeyRelease(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape && event->key() != Qt::Key_Back)
        return false;
    // A release whose press closed a dialog, the drawer or the band's popup, or answered
    // this very question, asks nothing.
    if (m_keys.takeRelease(event))
        askToQuit();
    return true;
}

void HomescreenApps::askToQuit()
{
    if (m_quitQuestionOpen)
        return;
    RiPlatform* platform = m_context.platform();
    if (!platform)
        return;
    QPointer<HomescreenApps> self(this);
    m_quitQuestionOpen = true;
    const bool quit = platform->askQuestionSecondDefault(
        ptxFirst(kPtxQuitQuestion), ptxFirst(kPtxYesNo), ptxSecond(kPtxYesNo, true));
    if (!self)
        return;
    m_quitQuestionOpen = false;
    if (quit)
        QCoreApplication::exit(0);
}

void HomescreenApps::updateButtonHeights()
{
    for (const QList<QPushButton*>& buttons : qAsConst(m_buttons))
        setButtonHeights(buttons);
}

// Buttons stand two to a row, so each may take twice the page height divided by their number. At
// height 600 five buttons get 600 / 5 * 2 = 240; at height 300 nineteen get 15 * 2 = 30, which is
// raised to 32 so that the maximum does not fall below the minimum. The empty check also prevents
// a division by zero on unbuilt pages.
void HomescreenApps::setButtonHeights(const QList<QPushButton*>& buttons)
{
    if (buttons.isEmpty())
        return;
    const int homeHeight = m_homePage ? m_homePage->height() : height();
    const int maximumHeight = qMax(kButtonMinimumHeight, homeHeight / buttons.size() * 2);
    for (QPushButton* button : buttons)
        button->setMaximumHeight(maximumHeight);
}

bool HomescreenApps::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_emptyLabel && watched != this && watched != m_homePage)
        return false;
    m_keys.see(event);
    if (watched == m_homePage && event->type() == QEvent::Hide)
        m_keys.forget();
    if (watched == m_emptyLabel) {
        if (event->type() != QEvent::KeyRelease)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            if (m_keys.takeRelease(key))
                onEmptyAppsClicked();
            return true;
        }
        return false;
    }
    switch (event->type()) {
    case QEvent::KeyRelease:
        // The event goes no further: it would reach the home page's filter or the main
        // window and ask a second time.
        return handleKeyRelease(static_cast<QKeyEvent*>(event));
    case QEvent::Resize:
        updateButtonHeights();
        break;
    default:
        break;
    }
    return false;
}
