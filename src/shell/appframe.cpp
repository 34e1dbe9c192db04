#include "shell/appframe.h"
#include "core/catalogids.h"

#include "core/appevents.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "data/deviceidentity.h"
#include "data/profiledata.h"
#include "pages/anwesendetablepage.h"
#include "pages/barcodepage.h"
#include "pages/buchungkorrekturpage.h"
#include "pages/buchungofflinepage.h"
#include "pages/einstellungenenterprisepage.h"
#include "pages/einstellungenfreepage.h"
#include "pages/einstellungensmallpage.h"
#include "pages/einstellungensystem.h"
#include "pages/profilepage.h"
#include "pages/qrcodepage.h"
#include "pages/videopage.h"
#include "platform/riplatform.h"
#include "platform/screenfit.h"
#include "server/buchung.h"
#include "server/dmsb.h"
#include "server/dmsh.h"
#include "server/dmsl.h"
#include "server/dmsm.h"
#include "server/sercom.h"
#include "server/wire/codepage.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "shell/infopage.h"
#include "shell/menubar.h"
#include "shell/statusbar.h"
#include "shell/updatedeclined.h"
#include "ui/actionid.h"
#include "widgets/riaccessible.h"
#include "widgets/ribusyindicator.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMoveEvent>
#include <QMutexLocker>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kBackgroundIntervalMs = 60000;
// How long the start is given to show its result before work it does not need begins.
constexpr int kSettleMs = 1000;

// The pages in stack order: the request that shows one straight away (0: its own handler
// prepares it first) and its title in the menu bar.
struct PageRow
{
    PageIndex page;
    int action;
    int titleId;
    bool secondTitle;
};

constexpr PageRow kPageRows[] = {
    {PAGE_HOME, 0, kPtxAppName, true}, // the status record's overview once there is one
    {PAGE_PROFILE, 0, kPtxProfileServerSettings, false},
    {PAGE_EINSTELLUNGEN_FREE, 0, kPtxProfileServerSettings, true},
    {PAGE_EINSTELLUNGEN_SMALL, 0, kPtxProfileServerSettings, true},
    {PAGE_EINSTELLUNGEN_ENTERPRISE, 0, kPtxProfileServerSettings, true},
    {PAGE_ANWESENDE_TABLE, 0, kPtxAttendeesVideo, false},
    {PAGE_VIDEO, ACTION_VIDEO, kPtxAttendeesVideo, true},
    {PAGE_BUCHUNG_KORREKTUR, 0, kPtxCorrectionOfflineBookings, false},
    {PAGE_BUCHUNG_OFFLINE, ACTION_OFFLINE_BOOKINGS, kPtxCorrectionOfflineBookings, true},
    {PAGE_INFO, ACTION_INFO, kPtxInformationSettings, false},
    {PAGE_EINSTELLUNGEN_SYSTEM, ACTION_SETTINGS, kPtxInformationSettings, true},
    {PAGE_QRCODE, 0, kPtxMenuBusinessCard, false},
    {PAGE_BARCODE, ACTION_BARCODE, kPtxInformationSettings, true},
};

constexpr bool rowsInStackOrder()
{
    for (int i = 0; i < PAGE_COUNT; ++i)
        if (kPageRows[i].page != i)
            return false;
    return true;
}
static_assert(sizeof(kPageRows) / sizeof(kPageRows[0]) == PAGE_COUNT, "one row per page");
static_assert(rowsInStackOrder(), "the rows in stack order");

// The page a request shows straight away; null when it has its own handler.
const PageRow* rowOfAction(int action)
{
    for (const PageRow& row : kPageRows)
        if (row.action != 0 && row.action == action)
            return &row;
    return nullptr;
}

// Posts an event that carries nothing but its type. Qt takes ownership of the posted event and
// deletes it after delivery; a null receiver is skipped, so callers need no check.
void postPlain(QObject* receiver, int type)
{
    if (receiver)
        QCoreApplication::postEvent(receiver, new QEvent(eventType(type)));
}

} // namespace

AppFrame::AppFrame(RiPlatform* platform, QWidget* parent)
    : QWidget(parent)
    , m_platform(platform)
{
    setObjectName(QStringLiteral("AppFrame"));
    installEventFilter(this);
    if (m_platform)
        m_platform->installEventFilter(this);
    m_profileData = new ProfileData(m_platform);
    m_profileData->setParent(this);

    m_mainLayout = new QVBoxLayout;
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);

    m_backgroundTimer = new QTimer(this);
    m_backgroundTimer->setInterval(kBackgroundIntervalMs);
    connect(m_backgroundTimer, &QTimer::timeout, this, &AppFrame::onBackgroundTimer);
    m_backgroundTimer->start();

    // A second after the window first shows, or after the latest login: by then the frame
    // with the status and the buttons is out.
    m_settleTimer = new QTimer(this);
    m_settleTimer->setSingleShot(true);
    m_settleTimer->setInterval(kSettleMs);
    connect(m_settleTimer, &QTimer::timeout, this, &AppFrame::onSettled);

    m_stack = new QStackedLayout;
    AbstractPage* pages[PAGE_COUNT] = {};
    m_homePage = new HomescreenPage(*this);
    pages[PAGE_HOME] = m_homePage;

    m_menuBar = new MenuBar(*this, this);
    installEventFilter(m_menuBar);
    if (m_homePage->apps())
        m_homePage->apps()->installEventFilter(m_menuBar);

    // A child of the window, not of the home page: showing resizes it to its parent, and it
    // covers the whole window, top bar included.
    m_busy = new RiBusyIndicator(this);
    m_busy->hide();
    // The user may give up waiting; the exchange then ends as a failure.
    connect(m_busy, &RiBusyIndicator::cancelRequested, this, [this] {
        if (m_sercom)
            m_sercom->cancelExchange();
    });

    // Pages the first frame does not show are built when first shown.
    m_pageMakers[PAGE_INFO] = [this] { return new InfoPage(*this); };
    m_videoPage = new VideoPage(*this);
    pages[PAGE_VIDEO] = m_videoPage;
    m_profilePage = new ProfilePage(*this);
    pages[PAGE_PROFILE] = m_profilePage;
    m_pageMakers[PAGE_QRCODE] = [this] { return m_qrCodePage = new QRCodePage(*this); };
    pages[PAGE_BARCODE] = new BarCodePage(*this);
    m_pageMakers[PAGE_EINSTELLUNGEN_SYSTEM] = [this] { return new EinstellungenSystem(*this); };
    // Built with the window: made later, its table's scene missed the window's activation
    // and passed no keys on to the table.
    m_anwesendeTablePage = new AnwesendeTablePage(*this);
    pages[PAGE_ANWESENDE_TABLE] = m_anwesendeTablePage;
    m_pageMakers[PAGE_BUCHUNG_KORREKTUR] = [this] { return m_buchungKorrekturPage = new BuchungKorrekturPage(*this); };
    m_buchungOfflinePage = new BuchungOfflinePage(*this);
    pages[PAGE_BUCHUNG_OFFLINE] = m_buchungOfflinePage;
    m_pageMakers[PAGE_EINSTELLUNGEN_FREE] = [this] { return new EinstellungenFreePage(*this, m_profilePage); };
    m_pageMakers[PAGE_EINSTELLUNGEN_SMALL] = [this] { return new EinstellungenSmallPage(*this, m_profilePage); };
    m_pageMakers[PAGE_EINSTELLUNGEN_ENTERPRISE]
        = [this] { return new EinstellungenEnterprisePage(*this, m_profilePage); };
    for (AbstractPage* page : pages)
        m_stack->addWidget(page ? static_cast<QWidget*>(page) : new QWidget);

    m_mainLayout->setMenuBar(m_menuBar);
    m_mainLayout->addLayout(m_stack);
    setLayout(m_mainLayout);
    fitWindowToScreen(this, QSize(480, 720));
    setWindowTitle(ptxSecond(kPtxAppName, true));
}

AppFrame::~AppFrame()
{
    if (m_sercom) {
        m_sercom->clearReceiver(this);
        m_sercom->setServerSource(nullptr);
    }
    if (m_platform)
        m_platform->removeEventFilter(this);
}

// ---- Wiring ----

void AppFrame::setSercom(Sercom* sercom)
{
    if (!sercom || sercom == m_sercom)
        return;
    if (m_sercom) {
        disconnect(m_sercom, nullptr, this, nullptr);
        m_sercom->clearReceiver(this);
        m_sercom->setServerSource(nullptr);
    }
    m_sercom = sercom;
    // The connection talks only to the server of the current profile, whichever page
    // changed that profile.
    m_sercom->setServerSource([this](QString& host, quint16& port) {
        const Profile* current = m_profileData->current();
        host = current ? current->host : QString();
        port = current ? quint16(current->port & 0xFFFF) : 0;
    });
    m_sercom->setReceiver(this);
    loginToCurrentProfile();
    updateApps(RecordList());
}

void AppFrame::setBuchung(Buchung* buchung)
{
    if (!buchung)
        return;
    m_buchung = buchung;
    m_buchungOfflinePage->setBuchung(buchung);
}

// This setter and the three after it just keep the pointer: the window neither owns nor deletes
// these objects. Unlike setSercom and setBuchung they accept null, which clears the pointer.
void AppFrame::setDMSB(DMSB* dmsb)
{
    m_dmsb = dmsb;
}

void AppFrame::setDMSH(DMSH* dmsh)
{
    m_dmsh = dmsh;
}

void AppFrame::setDMSL(DMSL* dmsl)
{
    m_dmsl = dmsl;
}

void AppFrame::setDMSM(DMSM* dmsm)
{
    m_dmsm = dmsm;
}

// Does nothing until setSercom has been called, so it must come after it. The unique connection
// type keeps a repeated call from delivering each signal twice.
void AppFrame::connectServerSignals()
{
    HomescreenApps* apps = m_homePage ? m_homePage->apps() : nullptr;
    if (!m_sercom || !apps)
        return;
    connect(m_sercom, &Sercom::loginGesperrt, apps, &HomescreenApps::onSercomLoginGesperrt, Qt::UniqueConnection);
    connect(m_sercom, &Sercom::loginErfolgreich, apps, &HomescreenApps::onSercomLoginErfolgreich, Qt::UniqueConnection);
}

// Posts the login to Sercom and returns without waiting for a result. Nothing is posted without a
// Sercom, a current profile or a host name, or while the device identity is still to be asked for;
// in that last case onShow calls this method again.
void AppFrame::loginToCurrentProfile()
{
    const Profile* current = m_profileData->current();
    if (!m_sercom || !current)
        return;
    // A profile that was never set up has no server to go to; the home screen's set-up
    // text tells the user what to do instead of a lasting connection error.
    if (current->host.trimmed().isEmpty()) {
        logLine(QStringLiteral("Anmeldung übersprungen: kein Servername im Profil"), 'D');
        return;
    }
    const QString identity = m_platform ? m_platform->deviceId() : QString();
    // Without an identity the show event asks for one first; a login now would go out
    // as the zero card while that dialog is open.
    if (identity == kZeroDeviceId && !m_identityAsked) {
        m_loginDeferred = true;
        return;
    }
    m_loginDeferred = false;
    // Kept so that onShow can tell whether the identity changed after this login was posted.
    m_loginIdentity = identity;
    // The mask keeps the low 16 bits of the port: 8080 stays 8080, while 70000 would become 4464.
    QCoreApplication::postEvent(m_sercom, new EventLogin(current->host, current->port & 0xFFFF));
}

// ---- Accessors ----

QWidget* AppFrame::profilePage() const
{
    return m_profilePage;
}

HomescreenApps* AppFrame::homeApps() const
{
    return m_homePage ? m_homePage->apps() : nullptr;
}

QWidget* AppFrame::menuButton() const
{
    return m_menuBar ? m_menuBar->findChild<QPushButton*>(QStringLiteral("AbstractTopBar_menuButton")) : nullptr;
}

bool AppFrame::isDrawerOpen() const
{
    return m_menuBar && m_menuBar->isDrawerOpen();
}

QWidget* AppFrame::page(int index) const
{
    if (index < 0 || index >= PAGE_COUNT)
        return nullptr;
    if (m_pageMakers[index]) {
        const std::function<AbstractPage*()> make = std::move(m_pageMakers[index]);
        m_pageMakers[index] = nullptr;
        QWidget* placeholder = m_stack->widget(index);
        m_stack->insertWidget(index, make());
        m_stack->removeWidget(placeholder);
        placeholder->deleteLater();
    }
    return m_stack->widget(index);
}

int AppFrame::currentPageIndex() const
{
    return m_stack->currentIndex();
}

void AppFrame::showBusy()
{
    // A child over the whole window, top bar included: nothing the window manager places.
    m_busy->setGeometry(rect());
    m_busy->raise();
    m_busy->show();
}

void AppFrame::hideBusy()
{
    m_busy->hide();
}

void AppFrame::switchToPage(int index, const QString& title)
{
    if (index < 0 || index >= PAGE_COUNT)
        return;
    // A page change may follow a change of the current profile (profile page, settings).
    if (m_sercom)
        m_sercom->followCurrentServer();
    page(index);
    m_stack->setCurrentIndex(index);
    m_menuBar->setTitle(title);
    RiAccessible::focusPage(m_stack->currentWidget(),
                            m_menuBar->findChild<QLabel*>(QStringLiteral("AbstractTopBar_title")));
}

void AppFrame::showPage(PageIndex index)
{
    if (index < 0 || index >= PAGE_COUNT)
        return;
    const PageRow& row = kPageRows[index];
    switchToPage(index, row.secondTitle ? ptxSecond(row.titleId, true) : ptxFirst(row.titleId));
}

void AppFrame::goHome()
{
    m_stack->setCurrentIndex(PAGE_HOME);
    // The latest overview title at once; the refresh brings the current one.
    if (!m_homeTitle.isEmpty())
        m_menuBar->setTitle(m_homeTitle);
    RiAccessible::focusPage(m_homePage, m_menuBar->findChild<QLabel*>(QStringLiteral("AbstractTopBar_title")));
    postPlain(m_sercom, EventTypes::Refresh);
}

// With a login the given lists are shown as they are, even when empty. Without one, the platform
// gets a copy to fill with what onButtonLists stored earlier under the same host and port.
void AppFrame::updateApps(const RecordList& lists)
{
    HomescreenApps* apps = m_homePage->apps();
    if (!apps)
        return;
    if (m_sercom && m_sercom->isLoggedIn()) {
        apps->setButtons(lists);
        return;
    }
    RecordList shown = lists;
    if (const Profile* current = m_profileData->current(); current && m_platform)
        m_platform->loadButtonLists(shown, current->host, quint16(current->port & 0xFFFF));
    apps->setButtons(shown);
}

void AppFrame::showBusinessCard()
{
    page(PAGE_QRCODE);
    if (m_qrCodePage->refresh())
        showPage(PAGE_QRCODE);
}

// ---- Background timer ----

void AppFrame::onBackgroundTimer()
{
    // The state travels in the event type itself: a position state of 2 is posted as type
    // PositionState + 2, without further data.
    if (m_platform)
        postPlain(m_homePage, EventTypes::PositionState + m_platform->positionState());
    if (m_sercom)
        m_sercom->requestStatusRecord();
    if (m_platform)
        m_platform->checkForUpdate();
}

// ---- The switchboard ----

bool AppFrame::eventFilter(QObject* watched, QEvent* event)
{
    const bool own = watched == this;
    switch (int(event->type())) {
    case QEvent::KeyPress:
        if (own)
            onKeyPress(event);
        break;
    case QEvent::KeyRelease:
        if (own)
            return onKeyRelease(event);
        break;
    case QEvent::Move:
        if (own)
            onMove(event);
        break;
    case QEvent::Resize:
        if (own)
            onResize(event);
        break;
    case QEvent::Show:
        if (own)
            onShow();
        break;
    case EventTypes::Error:
        onError(event);
        break;
    case EventTypes::LoginSucceeded:
        onLoginSucceeded();
        break;
    case EventTypes::Offline:
        postPlain(m_homePage, EventTypes::Offline);
        break;
    case ACTION_UPDATE:
        onUpdateRequested();
        break;
    case EventTypes::UpdateAvailable:
        onUpdateAvailable();
        break;
    case ACTION_MESSAGES:
        onMessages();
        break;
    case ACTION_CLOSE_MENU:
        closeDrawer();
        break;
    case EventTypes::StatusRecord:
        onStatusRecord(event);
        break;
    case EventTypes::ButtonLists:
        onButtonLists(event);
        break;
    case ACTION_BACK:
        onBack();
        break;
    case ACTION_PROFILES:
        onProfiles();
        break;
    case ACTION_SERVER_SETTINGS:
        onServerSettings();
        break;
    case ACTION_HOME:
        goHome();
        break;
    case ACTION_ATTENDEES:
        onAttendees();
        break;
    case ACTION_CORRECTION:
        onCorrection();
        break;
    case ACTION_HELP:
        onHelp();
        break;
    case ACTION_BUSINESS_CARD:
        showBusinessCard();
        break;
    case EventTypes::TransferState:
        onTransferState(event);
        break;
    case EventTypes::DownloadStarted:
        onDownloadStarted(event);
        break;
    case EventTypes::DownloadProgress:
        onDownloadProgress(event);
        break;
    case EventTypes::DownloadFinished:
        onDownloadFinished(event);
        break;
    case EventTypes::ServerStatusMessage:
        onServerStatusMessage(event);
        break;
    default:
        if (const PageRow* row = rowOfAction(event->type()))
            showPage(row->page);
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void AppFrame::onKeyPress(QEvent* event)
{
    // The page hears Escape's press too, so that its release acts there: keys go to the
    // window itself while no page widget has the focus.
    const int key = static_cast<QKeyEvent*>(event)->key();
    auto* page = qobject_cast<AbstractPage*>(m_stack->currentWidget());
    if (page && (key == Qt::Key_Escape || key == Qt::Key_Back))
        static_cast<QObject*>(page)->event(event);
}

// Handles F5 itself and passes any other key release to the current page. A result of true stops
// the event here; false lets the window process it.
bool AppFrame::onKeyRelease(QEvent* event)
{
    // F5 asks for a fresh status record on any page; not while a button's exchange runs.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F5) {
        const bool actionRunning = m_homePage && m_homePage->apps() && m_homePage->apps()->isActionRunning();
        if (!key->isAutoRepeat() && m_sercom && !actionRunning)
            m_sercom->requestStatusRecord();
        // F5 is consumed even when no request went out, for example for an auto-repeat or during a
        // running action.
        return true;
    }
    auto* page = qobject_cast<AbstractPage*>(m_stack->currentWidget());
    if (!page)
        return false;
    // Called through QObject, where event() is public; AbstractPage declares it protected. The
    // call is virtual, so the page's own override still runs.
    static_cast<QObject*>(page)->event(event);
    return true;
}

void AppFrame::onMove(QEvent*)
{
    // The veil is a child at the window's origin; it moves with the window by itself.
    if (m_busy->isVisible())
        m_busy->move(0, 0);
}

void AppFrame::onResize(QEvent* event)
{
    const QSize size = static_cast<QResizeEvent*>(event)->size();
    m_busy->resize(size);
    // The bar takes 7.5 percent of the window height, cut to whole pixels: 750 gives 56.25 and so
    // 56.
    m_menuBar->setFixedHeight(int(0.075 * size.height()));
}

void AppFrame::onShow()
{
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_settleTimer->start();
    }
    if (!m_platform || m_identityDialogOpen)
        return;
    m_identityDialogOpen = true;
    m_platform->requestDeviceId(false);
    m_identityDialogOpen = false;
    m_identityAsked = true;
    // A login that waited for the dialog goes now; one that went before it with another
    // identity goes again with the new one.
    if (m_loginDeferred || (!m_loginIdentity.isEmpty() && m_platform->deviceId() != m_loginIdentity))
        loginToCurrentProfile();
}

// The status bar is the preferred place for the error, with a platform message as the fallback. An
// event of this type but of another class is dropped.
void AppFrame::onError(QEvent* event)
{
    auto* error = dynamic_cast<EventError*>(event);
    if (!error)
        return;
    if (m_homePage && m_homePage->statusBar())
        m_homePage->statusBar()->showErrorLine(error->text(), error->displayValue());
    else if (m_platform)
        m_platform->showMessage(error->text(), 1);
}

void AppFrame::onLoginSucceeded()
{
    postPlain(m_homePage, EventTypes::Connected);
    offerOfflineQueue();
    if (m_sercom) {
        m_sercom->requestStatusRecord();
        m_sercom->requestButtonLists();
    }
    // After the frame with the status and the buttons: the first request of the run
    // starts the network stack, which costs more than that frame.
    m_updateCheckDue = true;
    m_settleTimer->start();
}

void AppFrame::onSettled()
{
    if (!m_settled) {
        m_settled = true;
        emit startSettled();
    }
    if (m_updateCheckDue && m_platform) {
        m_updateCheckDue = false;
        m_platform->checkForUpdate();
    }
}

void AppFrame::offerOfflineQueue()
{
    // The question and the sending run nested event loops; a reconnect meanwhile must
    // not ask a second time.
    if (!m_buchung || !m_platform || m_offlineQuestionOpen || m_buchung->queueCount() < 1)
        return;
    m_offlineQuestionOpen = true;
    if (m_platform->askQuestion(ptxFirst(kPtxSendOfflineQuestion), QStringLiteral("Ok"), QStringLiteral("Abbruch"))) {
        QString errorText;
        const int result = m_buchung->resendAll(errorText);
        // A failure without a text is shown with its result number. A text that resendAll did
        // supply is shown even when the result is 0.
        if (result != 0 && errorText.isEmpty())
            errorText = ptxFirst(kPtxBookingsSendError).arg(result);
        if (!errorText.isEmpty() && m_homePage->statusBar())
            m_homePage->statusBar()->showMessageLine(errorText);
    }
    m_offlineQuestionOpen = false;
}

void AppFrame::onUpdateRequested()
{
    if (m_platform)
        m_platform->checkForUpdate();
}

void AppFrame::onUpdateAvailable()
{
    if (!m_platform || m_updateQuestionOpen || isUpdateDeclined())
        return;
    m_updateQuestionOpen = true;
    const QString text = ptxFirst(kPtxUpdateQuestion).replace(QLatin1String("\\n"), QLatin1String("\n"));
    if (m_platform->askQuestionSecondDefault(text, QStringLiteral("Ok"), QStringLiteral("Abbruch")))
        m_platform->downloadUpdate();
    else
        setUpdateDeclined(true);
    m_updateQuestionOpen = false;
}

void AppFrame::onMessages()
{
    if (m_platform)
        m_platform->showMessage(ptxFirst(kPtxFunctionNotUsable), 1);
}

void AppFrame::closeDrawer()
{
    if (m_menuBar->isDrawerOpen())
        m_menuBar->closeDrawer();
}

void AppFrame::onStatusRecord(QEvent* event)
{
    auto* data = dynamic_cast<EventData*>(event);
    const RecordPtr record = data ? data->record() : RecordPtr();
    if (m_homePage->statusBar())
        m_homePage->statusBar()->showStatus(record);
    m_homeTitle
        = record ? ptxSecond(kPtxOverview, true).arg(statusRecordText(*record, 114, 40)) : ptxSecond(kPtxAppName, true);
    // The overview title belongs to the home screen; the background refresh must not
    // overwrite the title of the page the user is on.
    if (m_stack->currentIndex() == PAGE_HOME)
        m_menuBar->setTitle(m_homeTitle);
}

void AppFrame::onButtonLists(QEvent* event)
{
    auto* data = dynamic_cast<EventTEVAKData*>(event);
    if (!data)
        return;
    const RecordList lists = data->records();
    // The display is updated in any case, whereas storing requires a login, since the server name
    // and port are then taken from Sercom.
    updateApps(lists);
    // Stored under the server these lists came from: the current profile may already
    // name another one.
    if (m_platform && m_sercom && m_sercom->isLoggedIn())
        m_platform->storeButtonLists(lists, m_sercom->serverName(), m_sercom->port());
}

void AppFrame::onBack()
{
    // An Escape release can reach the page twice, once directly and once through onKeyRelease, and
    // so post two requests. The second finds the home page already showing and does nothing.
    if (m_stack->currentIndex() > PAGE_HOME)
        goHome();
}

void AppFrame::onProfiles()
{
    m_profilePage->update();
    showPage(PAGE_PROFILE);
}

void AppFrame::onServerSettings()
{
    const Profile* current = m_profileData->current();
    if (m_profileData->count() < 1 || !current) {
        if (m_platform)
            m_platform->showMessage(ptxFirst(kPtxNoProfileYet), 1);
        onProfiles();
        return;
    }
    switch (current->kind) {
    case Profile::KindEnterprise:
        showPage(PAGE_EINSTELLUNGEN_ENTERPRISE);
        break;
    case Profile::KindPrivate:
        showPage(PAGE_EINSTELLUNGEN_FREE);
        break;
    case Profile::KindCompany:
        showPage(PAGE_EINSTELLUNGEN_SMALL);
        break;
    default:
        break;
    }
}

void AppFrame::onAttendees()
{
    showPage(PAGE_ANWESENDE_TABLE);
    m_anwesendeTablePage->fillFromLastReply();
}

void AppFrame::onCorrection()
{
    showPage(PAGE_BUCHUNG_KORREKTUR);
    if (m_dmsl) {
        // The booking list request that led here left its reply in the list family.
        QMutexLocker lock(&m_dmsl->mutex());
        m_buchungKorrekturPage->fill(m_dmsl);
    }
}

void AppFrame::onHelp()
{
    const QUrl address(ptxFirst(kPtxHelpUrl));
    // openUrl returns false when the address could not be opened; that is logged and the user sees
    // no message.
    if (!QDesktopServices::openUrl(address))
        logLine(QStringLiteral("Hilfe konnte nicht geöffnet werden: %1").arg(address.toString()), 'F');
}

// Passes the state on to the home page as a plain event whose type is the state value. The drawer
// closes even if the event carries no state.
void AppFrame::onTransferState(QEvent* event)
{
    if (auto* state = dynamic_cast<EventState*>(event))
        postPlain(m_homePage, state->state());
    closeDrawer();
}

// The address arrives as code page bytes and is converted before display. Without event data the
// log line and the dialog still appear, with an empty address.
void AppFrame::onDownloadStarted(QEvent* event)
{
    auto* data = dynamic_cast<EventData*>(event);
    const QString address = data ? wire::fromCodePage(data->text()) : QString();
    logLine(ptxFirst(kPtxFileDownloading).arg(address), 'F');
    if (m_platform)
        m_platform->showProgressDialog(ptxSecond(kPtxFileDownloading, true).arg(address),
                                       ptxSecond(kPtxOkCancel, true));
}

// Progress goes to the log and does not touch the dialog opened by onDownloadStarted.
void AppFrame::onDownloadProgress(QEvent* event)
{
    if (auto* progress = dynamic_cast<EventProgress*>(event))
        logLine(ptxFirst(kPtxDownloadProgress).arg(progress->fraction(), 0, 'g'), 'F');
}

void AppFrame::onDownloadFinished(QEvent* event)
{
    auto* data = dynamic_cast<EventData*>(event);
    logLine(ptxFirst(kPtxFileDownloaded).arg(data ? wire::fromCodePage(data->text()) : QString()), 'F');
}

// Shows the server's text in the status bar's message line; without a status bar the message is
// dropped.
void AppFrame::onServerStatusMessage(QEvent* event)
{
    auto* message = dynamic_cast<EventServerStatusMessage*>(event);
    if (message && m_homePage->statusBar())
        m_homePage->statusBar()->showMessageLine(message->text());
}
