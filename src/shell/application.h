#pragma once

#include "core/textcatalog.h"

#include <functional>
#include <memory>
#include <optional>

class AppFrame;
class Buchung;
class DMSB;
class DMSH;
class DMSL;
class DMSM;
class RiPlatform;
class Sercom;
class SingleInstance;
class TrayItem;

// The program's long-lived objects, built and wired in the start-up order and torn
// down in the shutdown order. The application object, the log, the catalog and the
// settings come first and belong to the caller; so do the steps after the window.
class RtApplication
{
public:
    // Takes the platform object. Builds connection, request families, booking object
    // and main window, and wires them; the connection's first events are posted.
    explicit RtApplication(RiPlatform* platform);
    // Runs shutdown() when it has not run.
    ~RtApplication();
    RtApplication(const RtApplication&) = delete;
    RtApplication& operator=(const RtApplication&) = delete;

    // Shows the main window and runs the event loop, unless a termination signal came
    // during start-up. The exit code.
    int run();

    // The queue is saved while the log and the platform still work; then the log stops,
    // the platform goes, the settings are saved and the rest is destroyed, the window
    // first and the connection last (which logs out when logged in).
    void shutdown();

    // What a sudden end of the run would lose: the settings record, the profiles and (when
    // dialogs may still be shown) the queue's copy in the settings store; each change of
    // the queue itself reached its journal when it was made. Nothing once shut down.
    void saveState(bool dialogsPossible);

    // Bookings that later starts hand over (`--book`) go the tray's way.
    void acceptBookings(SingleInstance& instance);

    RiPlatform* platform() const { return m_platform; }
    Sercom* sercom() const { return m_sercom; }
    DMSB* dmsb() const { return m_dmsb; }
    DMSH* dmsh() const { return m_dmsh; }
    DMSL* dmsl() const { return m_dmsl; }
    DMSM* dmsm() const { return m_dmsm; }
    Buchung* buchung() const { return m_buchung; }
    AppFrame* window() const { return m_window; }
    TrayItem* trayItem() const { return m_tray; }

private:
    RiPlatform* m_platform = nullptr;
    Sercom* m_sercom = nullptr;
    DMSB* m_dmsb = nullptr;
    DMSH* m_dmsh = nullptr;
    DMSL* m_dmsl = nullptr;
    DMSM* m_dmsm = nullptr;
    Buchung* m_buchung = nullptr;
    AppFrame* m_window = nullptr;
    TrayItem* m_tray = nullptr;
    bool m_shutDown = false;
};

// The store's identity: organisation, domain and program name, which name the settings
// store's file.
void setApplicationIdentity();

// The steps before anything reads the settings, once the application object exists:
// the stored types, the identity and the catalogs of the edition. Unset edition: the
// stored choice, else the desktop's language, with Qt's own texts in it (the program);
// a set one (a test, a bench) leaves Qt's texts alone. The edition loaded.
CatalogEdition prepareStart(std::optional<CatalogEdition> edition = std::nullopt);

struct StartSteps
{
    std::optional<CatalogEdition> edition;
    // After the catalogs, before the settings are loaded: the program's single-instance
    // claim, log start and store check, or a test's prepared store. False: no start.
    std::function<bool()> beforeSettings;
    // The platform the objects take, asked for once the settings are loaded.
    std::function<RiPlatform*()> platform;
};

// The settings loaded and the objects built on the platform (taken), the window not shown.
std::unique_ptr<RtApplication> startObjects(RiPlatform* platform);

// The whole start-up up to the built objects (window not shown): prepareStart, the
// steps before the settings, then startObjects. Null when a step refused.
std::unique_ptr<RtApplication> startApplication(const StartSteps& steps);
