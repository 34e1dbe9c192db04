#pragma once

#include "ui/abstractpage.h"

#include <QPointer>

class Profile;
class ProfileData;
class ProfilePage;
class QGridLayout;
class RiColoredButton;

// Base of the server settings pages of the three profile kinds: the way to the profile
// store, the fields filled from the current profile when the page is shown, the edited
// state that keeps the user's typing meanwhile, and the cancel and save pair at the foot.
class ProfileSettingsPage : public AbstractPage
{
    Q_OBJECT

public:
    ~ProfileSettingsPage() override;

    // Null on a page without the pair.
    RiColoredButton* cancelButton() const { return m_cancelButton; }
    RiColoredButton* saveButton() const { return m_saveButton; }
    // True when a field was typed in since the last fill.
    bool isEdited() const { return m_edited; }

public slots:
    // Stores the fields in the current profile; the page without a save button has none.
    virtual void onSaveButtonClicked();
    // Drops what was typed and goes home.
    void onCancelButtonClicked();

protected:
    ProfileSettingsPage(AppContext& context, ProfilePage* profilePage);

    ProfileData* profileStore() const;
    // The store's current profile; null without a store or a profile.
    Profile* currentProfile() const;
    void setEdited(bool edited) { m_edited = edited; }
    // The cancel and save pair in row of grid, named objectPrefix + "CancelButton" and
    // objectPrefix + "SaveButton".
    void addCancelSave(QGridLayout* grid, int row, const QString& objectPrefix);

    // Puts the current profile's values in the fields.
    virtual void fill() { }
    // Whether this event fills the page: by default showing it, unless the user has typed
    // since (a restored window is no new visit).
    virtual bool fillsOn(QEvent* event) const;
    // The page is left for another one (not: the window hidden): by default what was not
    // saved is dropped.
    virtual void leave() { m_edited = false; }

    bool event(QEvent* event) override;

private:
    // The profile page goes first when the window closes.
    QPointer<ProfilePage> m_profilePage;
    RiColoredButton* m_cancelButton = nullptr;
    RiColoredButton* m_saveButton = nullptr;
    bool m_edited = false;
};
