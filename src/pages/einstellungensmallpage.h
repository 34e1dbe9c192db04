#pragma once

#include "pages/profilesettingspage.h"

#include <QList>

class ProfilePage;
class QToolBar;
class QToolButton;
class RiAnimStackedLayout;
class RiColoredButton;
class RiIconEdit;

// The server settings of a company with several employees, the own card
// and the company registration. The server offers neither yet, so nothing is saved or
// registered: the page has only the buttons that lead back, its fields are not stored,
// and the passcodes are hidden while typed and forgotten when the page is left.
class EinstellungenSmallPage : public ProfileSettingsPage
{
    Q_OBJECT

public:
    EinstellungenSmallPage(AppContext& context, ProfilePage* profilePage);
    ~EinstellungenSmallPage() override;

    RiAnimStackedLayout* tabs() const { return m_tabs; }
    QToolBar* navigationBar() const { return m_navigationBar; }
    QList<QToolButton*> toolButtons() const { return m_toolButtons; }

public slots:
    void onPageBarToolButtonClicked(bool checked);

protected:
    // Leaving for another page forgets the passcodes.
    void leave() override;
    bool event(QEvent* event) override;

private:
    QWidget* buildCardPage();
    QWidget* buildCompanyPage();
    QToolButton* addToolButton(const QString& text, int actionId);
    void loadIcons();

    RiAnimStackedLayout* m_tabs = nullptr;
    QToolBar* m_navigationBar = nullptr;
    QList<QToolButton*> m_toolButtons;
    QList<RiIconEdit*> m_passcodeFields;
};
