#pragma once

#include "ui/appcontext.h"

#include <QWidget>

namespace rt750test {

// The application context for a page or widget built alone: the window given (navigation
// requests go there), the objects a test sets, none of the others.
class TestAppContext : public AppContext
{
public:
    explicit TestAppContext(QWidget* window = nullptr, RiPlatform* platform = nullptr)
        : m_window(window)
        , m_platform(platform)
    { }

    QWidget* window() const override { return m_window; }
    RiPlatform* platform() const override { return m_platform; }
    Sercom* sercom() const override { return m_sercom; }
    Buchung* buchung() const override { return nullptr; }
    DMSH* dmsh() const override { return nullptr; }
    DMSL* dmsl() const override { return nullptr; }
    DMSM* dmsm() const override { return nullptr; }
    ProfileData* profileData() const override { return nullptr; }
    VideoPage* videoPage() const override { return nullptr; }
    HomescreenApps* homeApps() const override { return nullptr; }
    QWidget* menuButton() const override { return nullptr; }
    bool isDrawerOpen() const override { return false; }
    void showBusy() override { ++busyShown; }
    void hideBusy() override { ++busyHidden; }
    void loginToCurrentProfile() override { ++logins; }

    void setSercom(Sercom* sercom) { m_sercom = sercom; }

    int busyShown = 0;
    int busyHidden = 0;
    int logins = 0;

private:
    QWidget* m_window;
    RiPlatform* m_platform;
    Sercom* m_sercom = nullptr;
};

} // namespace rt750test
