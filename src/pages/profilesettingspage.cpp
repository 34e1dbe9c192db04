/*
 * Ties the fields of a settings page to the current profile through the page's show and hide
 * events. A show calls fill() unless m_edited says that typing is pending; a hide inside a still
 * visible window calls leave(), which by default lowers that flag. setEdited() raises it for
 * derived pages, and fill() and onSaveButtonClicked() do nothing until overridden.
 */
#include "pages/profilesettingspage.h"

#include "data/profiledata.h"
#include "pages/profilepage.h"
#include "pages/settingsbuttons.h"
#include "ui/appcontext.h"

#include <QEvent>

ProfileSettingsPage::ProfileSettingsPage(AppContext& context, ProfilePage* profilePage)
    : AbstractPage(context)
    , m_profilePage(profilePage)
{ }

ProfileSettingsPage::~ProfileSettingsPage() = default;

ProfileData* ProfileSettingsPage::profileStore() const
{
    // The QPointer turns null when the profile page is destroyed; later calls then take the
    // context's store.
    if (m_profilePage)
        return m_profilePage->profileData();
    return context().profileData();
}

Profile* ProfileSettingsPage::currentProfile() const
{
    ProfileData* store = profileStore();
    return store ? store->current() : nullptr;
}

void ProfileSettingsPage::addCancelSave(QGridLayout* grid, int row, const QString& objectPrefix)
{
    const SettingsButtons buttons = addSettingsButtons(this,
                                                       grid,
                                                       row,
                                                       objectPrefix,
                                                       &ProfileSettingsPage::onCancelButtonClicked,
                                                       &ProfileSettingsPage::onSaveButtonClicked);
    m_cancelButton = buttons.cancel;
    m_saveButton = buttons.save;
}

void ProfileSettingsPage::onSaveButtonClicked() { }

void ProfileSettingsPage::onCancelButtonClicked()
{
    m_edited = false;
    context().navigate(ACTION_HOME);
}

bool ProfileSettingsPage::fillsOn(QEvent* event) const
{
    return event->type() == QEvent::Show && !event->spontaneous() && !m_edited;
}

bool ProfileSettingsPage::event(QEvent* event)
{
    // fill() goes before the base class handling, so the fields already hold the profile's values
    // when that runs.
    if (fillsOn(event))
        fill();
    if (event->type() == QEvent::Show)
        update();
    // Hiding the whole window is no leaving of the page.
    if (event->type() == QEvent::Hide && !event->spontaneous() && window()->isVisible())
        leave();
    return AbstractPage::event(event);
}
