#pragma once

#include "pages/profilesettingspage.h"

class EinstellungenTabUmzug;
class ProfilePage;
class QLabel;
class RiIconEdit;

// Server name and port of a company's own time server. Saving stores
// them in the current profile and logs in there; both must be usable first.
class EinstellungenEnterprisePage : public ProfileSettingsPage
{
    Q_OBJECT

public:
    EinstellungenEnterprisePage(AppContext& context, ProfilePage* profilePage);
    ~EinstellungenEnterprisePage() override;

    RiIconEdit* hostField() const { return m_hostField; }
    RiIconEdit* portField() const { return m_portField; }
    // Says under each field why saving refused it; hidden while the field is fine.
    QLabel* hostHint() const { return m_hostHint; }
    QLabel* portHint() const { return m_portHint; }
    EinstellungenTabUmzug* moveTab() const { return m_moveTab; }

public slots:
    void onSaveButtonClicked() override;

protected:
    void fill() override;
    // Also on activation, which comes back after every dialog and window switch, unless
    // the user is typing.
    bool fillsOn(QEvent* event) const override;

private:
    // Shows or hides the field's hint and its red underline.
    void markField(RiIconEdit* field, QLabel* hint, bool wrong);
    void onFieldEdited();

    RiIconEdit* m_hostField = nullptr;
    RiIconEdit* m_portField = nullptr;
    QLabel* m_hostHint = nullptr;
    QLabel* m_portHint = nullptr;
    EinstellungenTabUmzug* m_moveTab = nullptr;
    // The no-profile message runs a nested event loop; activation meanwhile must not ask again.
    bool m_asking = false;
};
