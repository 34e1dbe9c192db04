#include "ui/abstractpage.h"

#include "ui/appcontext.h"

#include <QKeyEvent>
#include <QLayout>

AbstractPage::AbstractPage(AppContext& context)
    : QWidget(context.window())
    , m_context(context)
    , m_mainWindow(context.window())
{ }

AbstractPage::~AbstractPage() = default;

void AbstractPage::setLayout(QLayout* layout)
{
    if (layout != m_layout)
        m_layout = layout;
    QWidget::setLayout(layout);
}

void AbstractPage::navigateBack()
{
    m_context.navigate(ACTION_BACK);
}

bool AbstractPage::event(QEvent* event)
{
    m_keys.see(event);
    if (event->type() == QEvent::Hide)
        m_keys.forget();
    if (event->type() == QEvent::KeyRelease) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        if ((key == Qt::Key_Escape || key == Qt::Key_Back) && m_keys.takeRelease(keyEvent))
            navigateBack();
    }
    // The widget handling still runs (show, polish, timers, queued calls and deferred
    // deletion would be lost otherwise); the result stays false so that the event
    // goes on to the main window.
    QWidget::event(event);
    return false;
}
