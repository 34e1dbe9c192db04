#pragma once

#include "ui/abstractpage.h"

#include <QPointer>

class EinstellungenTabUmzug;
class EinstellungenTabZeitarten;
class ProfileData;
class ProfilePage;
class QLabel;
class RiColoredButton;
class RiIconEdit;

// Stack index 2: the server settings of a private user's profile, the own name for
// evaluations and the personal time types. Shown, it holds what the current profile
// stores; saved, it writes both back and logs in to the profile's server again.
class EinstellungenFreePage : public AbstractPage
{
    Q_OBJECT

public:
    EinstellungenFreePage(AppContext& context, ProfilePage* profilePage);
    ~EinstellungenFreePage() override;

    RiIconEdit* nameField() const { return m_nameField; }
    EinstellungenTabZeitarten* timeTypesTab() const { return m_timeTypesTab; }
    EinstellungenTabUmzug* moveTab() const { return m_moveTab; }
    RiColoredButton* cancelButton() const { return m_cancelButton; }
    RiColoredButton* saveButton() const { return m_saveButton; }

public slots:
    void onSaveButtonClicked();
    void onCancelButtonClicked();

protected:
    bool event(QEvent* event) override;

private:
    ProfileData* profileData() const;
    void fill();

    // The way to the profile store; the profile page goes first when the window closes.
    QPointer<ProfilePage> m_profilePage;
    QLabel* m_nameLabel = nullptr;
    RiIconEdit* m_nameField = nullptr;
    EinstellungenTabZeitarten* m_timeTypesTab = nullptr;
    EinstellungenTabUmzug* m_moveTab = nullptr;
    RiColoredButton* m_cancelButton = nullptr;
    RiColoredButton* m_saveButton = nullptr;
    // The user changed a field since the page was last filled: showing the page again
    // without leaving it (the window shown after being hidden) keeps the changes.
    bool m_edited = false;
};
