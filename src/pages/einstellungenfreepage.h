#pragma once

#include "pages/profilesettingspage.h"

class EinstellungenTabUmzug;
class EinstellungenTabZeitarten;
class ProfilePage;
class QLabel;
class RiIconEdit;

// The server settings of a private user's profile, the own name for
// evaluations and the personal time types. Shown, it holds what the current profile
// stores; saved, it writes both back and logs in to the profile's server again.
class EinstellungenFreePage : public ProfileSettingsPage
{
    Q_OBJECT

public:
    EinstellungenFreePage(AppContext& context, ProfilePage* profilePage);
    ~EinstellungenFreePage() override;

    RiIconEdit* nameField() const { return m_nameField; }
    EinstellungenTabZeitarten* timeTypesTab() const { return m_timeTypesTab; }
    EinstellungenTabUmzug* moveTab() const { return m_moveTab; }

public slots:
    void onSaveButtonClicked() override;

protected:
    void fill() override;

private:
    QLabel* m_nameLabel = nullptr;
    RiIconEdit* m_nameField = nullptr;
    EinstellungenTabZeitarten* m_timeTypesTab = nullptr;
    EinstellungenTabUmzug* m_moveTab = nullptr;
};
