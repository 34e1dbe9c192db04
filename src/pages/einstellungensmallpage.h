#pragma once

#include "shell/abstractpage.h"

#include <QList>

class ProfilePage;
class QToolBar;
class QToolButton;
class RiAnimStackedLayout;
class RiColoredButton;
class RiIconEdit;

// Stack index 3: the server settings of a company with several employees, the own card
// and the company registration. The server offers neither yet, so the page is a form
// without actions: its buttons do nothing and its fields are not stored.
class EinstellungenSmallPage : public AbstractPage
{
    Q_OBJECT

public:
    EinstellungenSmallPage(QWidget* mainWindow, ProfilePage* profilePage);
    ~EinstellungenSmallPage() override;

    RiAnimStackedLayout* tabs() const { return m_tabs; }
    QToolBar* navigationBar() const { return m_navigationBar; }
    QList<QToolButton*> toolButtons() const { return m_toolButtons; }

public slots:
    void onPageBarToolButtonClicked(bool checked);

protected:
    bool event(QEvent* event) override;

private:
    QWidget* buildCardPage();
    QWidget* buildCompanyPage();
    QToolButton* addToolButton(const QString& text, int actionId);
    void loadIcons();

    ProfilePage* m_profilePage = nullptr;
    RiAnimStackedLayout* m_tabs = nullptr;
    QToolBar* m_navigationBar = nullptr;
    QList<QToolButton*> m_toolButtons;
};
