#pragma once

#include "widgets/rikeypress.h"

#include <QWidget>

class AppContext;
class QLayout;

// Base of every page in the main window's stack. Pages never switch the stack
// themselves: they post navigation requests (ActionId) to the main window.
class AbstractPage : public QWidget
{
    Q_OBJECT

public:
    explicit AbstractPage(AppContext& context);
    ~AbstractPage() override;

    AppContext& context() const { return m_context; }
    QWidget* mainWindow() const { return m_mainWindow; }

    // Remembers the layout and installs it.
    void setLayout(QLayout* layout);
    QLayout* pageLayout() const { return m_layout; }

    // Posts ACTION_BACK to the main window.
    virtual void navigateBack();

protected:
    // Releasing Escape or Back goes back, when the page also saw the press. Always
    // reports the event as not handled, so that a key release also reaches the main window.
    bool event(QEvent* event) override;

private:
    AppContext& m_context;
    QWidget* m_mainWindow;
    // A dialog closed by Escape's press leaves the release to this page: no way back then.
    RiKeyPress m_keys;
    QLayout* m_layout = nullptr;
};
