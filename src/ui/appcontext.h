#pragma once

#include "data/desktopsettings.h"
#include "ui/actionid.h"

#include <QObject>

class Buchung;
class DMSH;
class DMSL;
class DMSM;
class HomescreenApps;
class ProfileData;
class QWidget;
class RiPlatform;
class Sercom;
class VideoPage;

// What the context announces, as signals to connect to.
class AppNotifier : public QObject
{
    Q_OBJECT

signals:
    // The desktop tab stored new desktop settings; the tray follows them.
    void desktopSettingsChanged(const DesktopSettings& settings);
};

// What pages and the window's widgets need of the application: the shared objects start-up
// creates, navigation, the busy indicator and the notifications. The main window implements
// it; a widget built alone in a test gets a small one. Every object may be absent (null).
class AppContext
{
public:
    virtual ~AppContext();

    // The window pages live in and navigation requests go to.
    virtual QWidget* window() const = 0;
    virtual RiPlatform* platform() const = 0;
    virtual Sercom* sercom() const = 0;
    virtual Buchung* buchung() const = 0;
    virtual DMSH* dmsh() const = 0;
    virtual DMSL* dmsl() const = 0;
    virtual DMSM* dmsm() const = 0;
    // The profile store of the run.
    virtual ProfileData* profileData() const = 0;
    virtual VideoPage* videoPage() const = 0;
    virtual HomescreenApps* homeApps() const = 0;
    // The top bar's menu button, last in the home screen's focus chain.
    virtual QWidget* menuButton() const = 0;
    virtual bool isDrawerOpen() const = 0;

    virtual void showBusy() = 0;
    virtual void hideBusy() = 0;
    // Logs in to the current profile's server with this machine's identity (once it has one).
    virtual void loginToCurrentProfile() = 0;

    // Posts a navigation request to the window.
    void navigate(ActionId action) const;
    AppNotifier& notifier() { return m_notifier; }

private:
    AppNotifier m_notifier;
};
