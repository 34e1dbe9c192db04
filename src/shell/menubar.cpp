#include "shell/menubar.h"
#include "core/catalogids.h"
#include "core/xtextids.h"

#include "core/appevents.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "pages/barcodepage.h"
#include "platform/appearance.h"
#include "platform/riplatform.h"
#include "shell/updatedeclined.h"
#include "ui/actionid.h"
#include "ui/appcontext.h"
#include "widgets/ridrawer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSizePolicy>

#include <algorithm>

namespace {

// Without any screen (a headless start, a display that went away) the bar keeps the
// usual desktop density.
const qreal kFallbackDpi = 96.0;

qreal firstScreenDpi()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInch();
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!screens.isEmpty() && screens.first())
        return screens.first()->logicalDotsPerInch();
    return kFallbackDpi;
}

QImage iconImage(const QString& name)
{
    return QImage(RiPlatform::iconPath(name));
}

RiDrawer::Properties actionProperty(int actionId)
{
    return {qMakePair(QStringLiteral("actionID"), QVariant(actionId))};
}

QString withLineBreaks(QString text)
{
    return text.replace(QLatin1String("\\n"), QLatin1String("\n"));
}

} // namespace

MenuBar::MenuBar(AppContext& context, QWidget* parent)
    : QToolBar(parent)
    , m_context(context)
    , m_mainWindow(context.window())
{
    setMovable(false);
    setFloatable(false);
    setFixedHeight(int(0.15 * m_mainWindow->height()));

    const int iconEdge = int(0.3 * firstScreenDpi());
    m_iconSize = QSize(iconEdge, iconEdge);

    m_menuButton = new QPushButton(this);
    m_menuButton->setIcon(QIcon(RiPlatform::iconPath(QStringLiteral("ic_menu"))));
    m_menuButton->setIconSize(m_iconSize);
    m_menuButton->setObjectName(QStringLiteral("AbstractTopBar_menuButton"));
    m_menuButton->setProperty("Transparent", true);
    m_menuButton->setAccessibleName(xtxFirst(kXtxMenuSearch));
    addWidget(m_menuButton);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("AbstractTopBar_title"));
    m_titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_titleLabel->setWordWrap(true);
    addWidget(m_titleLabel);

    m_iconsDark = darkTheme();
    connect(m_menuButton, &QPushButton::clicked, this, &MenuBar::openDrawer);
}

MenuBar::~MenuBar() = default;

void MenuBar::setTitle(const QString& title)
{
    m_titleLabel->setText(title);
}

QString MenuBar::title() const
{
    return m_titleLabel->text();
}

bool MenuBar::isDrawerOpen() const
{
    return m_drawer && m_drawer->isVisible() && !m_reopen;
}

void MenuBar::openDrawer()
{
    drawer();
    offerCamera();
    // A child of the main window at its left edge: it moves with the window wherever the
    // window system puts it, and pages made after it must not cover it.
    m_drawer->move(0, 0);
    m_drawer->raise();
    m_drawer->show();
}

// Asked when the drawer opens, not at start-up: the question loads the media back end.
void MenuBar::offerCamera()
{
    if (m_cameraOffered || !BarCodePage::cameraPresent())
        return;
    m_cameraOffered = true;
    const QString icon = QStringLiteral("ic_view_column");
    QWidget* row = m_drawer->addItem(iconImage(icon), m_iconSize, xtxFirst(kXtxCamera), actionProperty(ACTION_BARCODE));
    m_itemIcons.append({row->findChild<QLabel*>(), icon});
}

void MenuBar::closeDrawer()
{
    if (m_drawer && m_drawer->isVisible())
        m_drawer->close();
}

RiDrawer* MenuBar::drawer() const
{
    if (!m_drawer)
        const_cast<MenuBar*>(this)->buildDrawer();
    return m_drawer;
}

// Built when first needed: its entries and their images are no work for the first frame.
void MenuBar::buildDrawer()
{
    const QImage logo(QStringLiteral(":tev.png"));

    struct Entry
    {
        int actionId;
        const char* icon; // null: the logo
        QString title;
    };
    const Entry entries[] = {
        {ACTION_HOME, nullptr, ptxSecond(kPtxAppName, true)},
        {ACTION_PROFILES, "ic_profile", ptxFirst(kPtxMenuProfiles)},
        {ACTION_SERVER_SETTINGS, "ic_settings_ethernet", ptxFirst(kPtxMenuServerSettings)},
        {ACTION_MESSAGES, "ic_message", ptxFirst(kPtxMenuMessages)},
        {ACTION_INFO, "ic_info_outline", ptxFirst(kPtxMenuInformation)},
        {ACTION_HELP, "ic_help_outline", ptxFirst(kPtxMenuHelp)},
        {ACTION_UPDATE, "ic_system_update", ptxFirst(kPtxMenuUpdate)},
        {ACTION_OFFLINE_BOOKINGS, "ic_today", ptxFirst(kPtxMenuOfflineBookings)},
        {ACTION_SETTINGS, "ic_settings", ptxFirst(kPtxMenuSettings)},
        {ACTION_BUSINESS_CARD, "ic_qrcode", ptxFirst(kPtxMenuBusinessCard)},
    };

    m_drawer = new RiDrawer(m_mainWindow, 0, 0, 0);
    m_drawer->setObjectName(QStringLiteral("RiDrawer"));
    m_drawer->setWindowTitle(xtxFirst(kXtxMenuSearch));
    // A panel inside the window now: the reader names it as it named the drawer window.
    m_drawer->setAccessibleName(xtxFirst(kXtxMenuSearch));
    m_drawer->addHeaderLabel(ptxFirst(kPtxMakerName));
    for (const Entry& entry : entries) {
        const QString name = entry.icon ? QLatin1String(entry.icon) : QString();
        QWidget* row = m_drawer->addItem(
            name.isEmpty() ? logo : iconImage(name), m_iconSize, entry.title, actionProperty(entry.actionId));
        if (!name.isEmpty())
            m_itemIcons.append({row->findChild<QLabel*>(), name});
    }
    m_drawer->addFooterLabel(ptxSecond(kPtxMakerName, true));
    // Closed with Escape or by a click beside it, the keyboard is back where it opened it.
    m_drawer->setReturnFocus(m_menuButton);

    connect(m_drawer, &RiDrawer::headerClick, this, &MenuBar::onDrawerHeaderClick);
    connect(m_drawer, &RiDrawer::contentClick, this, &MenuBar::onDrawerContentClick);
    layoutDrawer();
}

void MenuBar::setPlatform(RiPlatform* platform)
{
    m_platform = platform;
}

RiPlatform* MenuBar::platform() const
{
    if (m_platform)
        return m_platform;
    return m_context.platform();
}

void MenuBar::onDrawerHeaderClick(QWidget* w)
{
    Q_UNUSED(w)
}

void MenuBar::onDrawerContentClick(QWidget* w)
{
    if (!w)
        return;
    const QVariant property = w->property("actionID");
    if (!property.isValid())
        return;
    const int actionId = property.toInt();
    switch (actionId) {
    case ACTION_UPDATE: {
        QPointer<MenuBar> self(this);
        askUpdate();
        if (self)
            closeDrawer();
        break;
    }
    case ACTION_MESSAGES:
    case ACTION_PROFILES:
    case ACTION_SERVER_SETTINGS:
    case ACTION_HOME:
    case ACTION_INFO:
    case ACTION_HELP:
    case ACTION_OFFLINE_BOOKINGS:
    case ACTION_SETTINGS:
    case ACTION_BUSINESS_CARD:
    case ACTION_BARCODE:
        QCoreApplication::postEvent(m_mainWindow, new EventSwitchToPage(actionId));
        closeDrawer();
        break;
    default:
        logLine(QStringLiteral("The actionID is not yet implemented!"), 'F');
        break;
    }
}

// The question runs a nested event loop; a second click on the entry meanwhile must not
// open another one over it.
void MenuBar::askUpdate()
{
    if (m_updateAsking)
        return;
    RiPlatform* p = platform();
    if (!p) {
        logLine(QStringLiteral("Update-Frage ohne Plattform"), 'F');
        return;
    }
    // Before a check has reached the update server both times are the epoch: there is
    // nothing to compare and nothing to offer.
    if (!p->updateInfoKnown()) {
        p->showMessage(xtxFirst(kXtxNoUpdateInformation) + QLatin1Char('\n') + xtxSecond(kXtxNoUpdateInformation), 1);
        return;
    }
    const QString local = p->localFileTime().toString();
    const QString server = p->serverFileTime().toString();
    QString text;
    QString otherButton;
    if (p->serverFileIsNewer()) {
        text = ptxSecond(kPtxNewVersionQuestion, true).arg(server);
        otherButton = ptxFirst(kPtxLater);
    } else {
        text = ptxFirst(kPtxNewVersionQuestion).arg(server, local);
        otherButton = ptxSecond(kPtxYesNo, true);
    }

    m_updateAsking = true;
    QPointer<MenuBar> self(this);
    QPointer<RiPlatform> platformGuard(p);
    // Return must not install: the safe answer is the default.
    const bool yes = p->askQuestionSecondDefault(withLineBreaks(text), ptxFirst(kPtxYesNo), otherButton);
    if (self)
        m_updateAsking = false;
    if (!platformGuard)
        return;
    if (yes)
        platformGuard->downloadUpdate();
    else
        setUpdateDeclined(true);
}

void MenuBar::refreshIcons()
{
    if (darkTheme() == m_iconsDark)
        return;
    m_iconsDark = darkTheme();
    m_menuButton->setIcon(QIcon(RiPlatform::iconPath(QStringLiteral("ic_menu"))));
    for (const ItemIcon& icon : qAsConst(m_itemIcons)) {
        if (icon.label)
            m_drawer->setItemIcon(icon.label, iconImage(icon.name));
    }
}

void MenuBar::layoutDrawer()
{
    if (!m_drawer)
        return;
    const int h = m_mainWindow->height();
    const int w = m_mainWindow->width();
    m_drawer->setGeometry(QRect(0, 0, int(std::min(0.75 * w, 320.0)), h));
    const double bandHeight = std::max(int(0.05 * h), 32);
    m_drawer->setHeaderHeight(bandHeight);
    m_drawer->setItemHeight(bandHeight);
    m_drawer->setFooterHeight(bandHeight);
}

bool MenuBar::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        // In the main window's coordinates, the drawer's own: global positions mean
        // nothing where the window system keeps them from the program (Wayland).
        const auto* mouse = static_cast<QMouseEvent*>(e);
        if (m_drawer && m_drawer->isVisible()
            && mapTo(m_mainWindow, mouse->pos()).x() >= m_drawer->x() + m_drawer->width())
            closeDrawer();
        break;
    }
    case QEvent::Resize:
        layoutDrawer();
        break;
    case QEvent::Hide:
        if (m_drawer && m_drawer->isVisible()) {
            m_drawer->hide();
            m_reopen = true;
        }
        break;
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::StyleChange:
        refreshIcons();
        break;
    // Back with the bar: the window may come back from the task bar without being
    // activated again.
    case QEvent::Show:
    case QEvent::WindowActivate:
        if (m_reopen) {
            m_drawer->show();
            m_reopen = false;
        }
        break;
    default:
        break;
    }
    return QToolBar::event(e);
}

bool MenuBar::eventFilter(QObject* watched, QEvent* e)
{
    // A press on the main window or the home screen's buttons closes the drawer. Moves need
    // nothing: the drawer is a child of the main window and goes with it.
    if (watched != this && e->type() == QEvent::MouseButtonPress)
        closeDrawer();
    return QToolBar::eventFilter(watched, e);
}
