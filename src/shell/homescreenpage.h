#pragma once

#include "ui/abstractpage.h"
#include <QIcon>

class HomescreenApps;
class QToolBar;
class StatusBar;

// The status band, the server's buttons and the bar that switches
// between their pages.
class HomescreenPage : public AbstractPage
{
    Q_OBJECT

public:
    explicit HomescreenPage(AppContext& context);
    ~HomescreenPage() override;

    StatusBar* statusBar() const { return m_statusBar; }
    HomescreenApps* apps() const { return m_apps; }
    QToolBar* navigationBar() const { return m_navigationBar; }
    // The icon of navigation button index, from the icon set of the current theme.
    static QIcon navigationIcon(int index);

public slots:
    void onPageBarToolButtonClicked(bool checked);

protected:
    // Connection, position and transfer states posted by the main window. Escape does
    // not go back here: the button area asks whether to end the program instead.
    bool event(QEvent* event) override;

private:
    StatusBar* m_statusBar = nullptr;
    HomescreenApps* m_apps = nullptr;
    QToolBar* m_navigationBar = nullptr;
};
