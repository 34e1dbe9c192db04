#pragma once

#include "ui/abstractpage.h"

class EinstellungenTabUmzug;
class ProfileData;
class ProfilePage;
class QLabel;
class RiColoredButton;
class RiIconEdit;

// Stack index 4: server name and port of a company's own time server. Saving stores
// them in the current profile and logs in there; both must be usable first.
class EinstellungenEnterprisePage : public AbstractPage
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
    RiColoredButton* cancelButton() const { return m_cancelButton; }
    RiColoredButton* saveButton() const { return m_saveButton; }
    // True when a field was typed in since the last fill.
    bool isEdited() const { return m_edited; }

public slots:
    void onSaveButtonClicked();
    void onCancelButtonClicked();

protected:
    bool event(QEvent* event) override;

private:
    ProfileData* store() const;
    void fill();
    // Shows or hides the field's hint and its red underline.
    void markField(RiIconEdit* field, QLabel* hint, bool wrong);
    void onFieldEdited();

    ProfilePage* m_profilePage = nullptr;
    RiIconEdit* m_hostField = nullptr;
    RiIconEdit* m_portField = nullptr;
    QLabel* m_hostHint = nullptr;
    QLabel* m_portHint = nullptr;
    EinstellungenTabUmzug* m_moveTab = nullptr;
    RiColoredButton* m_cancelButton = nullptr;
    RiColoredButton* m_saveButton = nullptr;
    bool m_edited = false;
    // The no-profile message runs a nested event loop; activation meanwhile must not ask again.
    bool m_asking = false;
};
