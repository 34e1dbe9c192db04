/*
 * Stacks the status band, the area of application buttons and the navigation bar in one column and
 * passes events on to them. Connection, position and transfer events go to the band, key and
 * deactivation events to the button area, and a style change reloads the navigation icons. A click
 * in the navigation bar is resolved through its sender's actionID property to the page that the
 * button area then shows.
 */
#include "shell/homescreenpage.h"

#include "core/appevents.h"
#include "platform/riplatform.h"
#include "shell/homescreenapps.h"
#include "shell/statusbar.h"
#include "ui/actionid.h"
#include "ui/appcontext.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

HomescreenPage::HomescreenPage(AppContext& context)
    : AbstractPage(context)
{
    m_statusBar = new StatusBar(context, this);
    m_apps = new HomescreenApps(context, this);

    m_navigationBar = new QToolBar(this);
    m_navigationBar->setObjectName(QStringLiteral("NavigationBar"));
    m_navigationBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_navigationBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_navigationBar->setProperty("NavigationBar", true);
    m_navigationBar->setProperty("BorderRadius", true);

    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(10, 0, 10, 10);
    layout->addWidget(m_statusBar);
    layout->addWidget(m_apps);
    layout->addWidget(m_navigationBar);
    setLayout(layout);
}

HomescreenPage::~HomescreenPage() = default;

// Works as a slot: the page number is read from the button that sent the signal, so a direct call,
// which has no sender, changes no page.
void HomescreenPage::onPageBarToolButtonClicked(bool)
{
    // With the drawer open, a click closes it and leaves the page as it is. The event must come
    // from the heap because the event queue takes ownership of it.
    if (context().isDrawerOpen()) {
        QCoreApplication::postEvent(mainWindow(), new QEvent(eventType(ACTION_CLOSE_MENU)));
        return;
    }
    QObject* button = sender();
    if (!button)
        return;
    bool ok = false;
    const int index = button->property("actionID").toInt(&ok);
    if (ok && index >= 0 && index <= 7)
        m_apps->showPage(index);
}

// Indexes count from 0 and the icon names from 1, so index 0 loads ic_looks_1.
QIcon HomescreenPage::navigationIcon(int index)
{
    return QIcon(RiPlatform::iconPath(QStringLiteral("ic_looks_%1").arg(index + 1)));
}

bool HomescreenPage::event(QEvent* event)
{
    const int type = event->type();
    if (type == EventTypes::Offline) {
        m_statusBar->setOnline(0);
    } else if (type == EventTypes::Connected) {
        m_statusBar->setOnline(1);
    } else if (type >= EventTypes::PositionState && type <= EventTypes::PositionStateLast) {
        m_statusBar->setPositionState(type - EventTypes::PositionState);
    } else if (type == EventTypes::TransferEnded) {
        m_statusBar->setTransferState(0);
        context().hideBusy();
    } else if (type >= EventTypes::TransferBusy && type <= EventTypes::TransferRequestWritten) {
        // The 1 is added because 0 stands for an ended transfer: TransferBusy becomes 1, and the
        // event two above it becomes 3, which the band shows as receiving.
        m_statusBar->setTransferState(type - EventTypes::TransferBusy + 1);
        context().showBusy();
    } else if (type == QEvent::KeyPress || type == QEvent::WindowDeactivate) {
        m_apps->seeKeyEvent(event);
    } else if (type == QEvent::KeyRelease) {
        // Reached only when the main window hands over a key nobody had the focus for;
        // through the ordinary delivery the button area's filter has taken it already.
        m_apps->handleKeyRelease(static_cast<QKeyEvent*>(event));
    } else if (type == QEvent::StyleChange) {
        // A theme change applies a new style sheet; the navigation icons follow its set.
        const QList<QToolButton*> buttons = m_navigationBar->findChildren<QToolButton*>();
        // Tool buttons without a numeric actionID, such as the overflow button a QToolBar makes
        // for itself, keep their icon.
        for (QToolButton* button : buttons) {
            bool ok = false;
            const int index = button->property("actionID").toInt(&ok);
            if (ok)
                button->setIcon(navigationIcon(index));
        }
    }
    // No navigateBack here; the widget handling still has to run.
    QWidget::event(event);
    return false;
}
