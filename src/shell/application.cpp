/*
 * Builds the program's long-lived objects, runs the event loop and takes the objects down in a
 * fixed order. startApplication loads the text catalogue, lets a step of the caller stop the
 * start, and passes the platform to RtApplication. The constructor there creates the server
 * connection first, because the booking and DMS objects take it, and then the window that is given
 * them all. Shutdown saves before it deletes.
 */
#include "shell/application.h"

#include "core/protocollog.h"
#include "core/version.h"
#include "data/profiledata.h"
#include "data/settingskeys.h"
#include "data/settingspersistence.h"
#include "platform/os/termination.h"
#include "platform/riplatform.h"
#include "platform/singleinstance.h"
#include "server/buchung.h"
#include "server/dmsb.h"
#include "server/dmsh.h"
#include "server/dmsl.h"
#include "server/dmsm.h"
#include "server/sercom.h"
#include "shell/appframe.h"
#include "shell/trayitem.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>

RtApplication::RtApplication(RiPlatform* platform)
    : m_platform(platform)
{
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, m_platform, &RiPlatform::onAppAboutToQuit);

    m_sercom = new Sercom;
    m_sercom->setPlatform(m_platform);
    m_platform->initialize();

    m_dmsb = new DMSB(m_sercom);
    m_dmsh = new DMSH(m_sercom);
    m_dmsl = new DMSL(m_platform, m_sercom);
    m_dmsm = new DMSM(m_sercom);

    m_buchung = new Buchung(m_platform, m_sercom);

    m_window = new AppFrame(m_platform);
    m_window->setSercom(m_sercom);
    m_window->setBuchung(m_buchung);
    m_window->setDMSB(m_dmsb);
    m_window->setDMSH(m_dmsh);
    m_window->setDMSL(m_dmsl);
    m_window->setDMSM(m_dmsm);
    // Does nothing unless setSercom has run, as the login signals come from that connection.
    m_window->connectServerSignals();
    m_tray = new TrayItem(*m_window);
}

RtApplication::~RtApplication()
{
    shutdown();
}

int RtApplication::run()
{
    m_window->show();
    // Qt ignores a quit made while no event loop runs, so a termination already requested by now
    // has to end the run here.
    if (osTerminationRequested())
        return 0;
    return QApplication::exec();
}

void RtApplication::acceptBookings(SingleInstance& instance)
{
    // The tray goes first at shutdown; a request still arriving then is refused.
    QPointer<TrayItem> tray(m_tray);
    instance.setBookingHandler(&TrayItem::bookNamedLimitMs,
                               [tray](const QString& button, const SingleInstance::BookingAnswer& answer) {
                                   if (tray)
                                       tray->bookNamed(button, answer);
                                   else
                                       answer(SingleInstance::Booking());
                               });
}

void RtApplication::saveState(bool dialogsPossible)
{
    if (m_shutDown)
        return;
    // Without dialogs only the queue is left out; settings and profiles are still written.
    if (dialogsPossible)
        m_buchung->saveQueue();
    saveSettings();
    if (ProfileData* profiles = m_window->profileData())
        profiles->save();
}

void RtApplication::shutdown()
{
    if (m_shutDown)
        return;
    // Set before any work, so a call arriving during the steps below, or the destructor's later
    // one, returns at once.
    m_shutDown = true;
    // Off the panel at once, and no tray click or reminder reaches the objects below.
    delete m_tray;
    m_tray = nullptr;

    // Written while the log and the platform's dialogs still work, so a failed last
    // write is not silent; the booking object's own save at its end then finds nothing new.
    m_buchung->saveQueue();
    stopLog();
    delete m_platform;
    m_platform = nullptr;
    saveSettings();

    // The window's destructor still calls the connection to clear its receiver and server source,
    // so the connection must outlive it. Its guarded platform pointer is already null here.
    delete m_window;
    m_window = nullptr;
    delete m_buchung;
    m_buchung = nullptr;
    delete m_dmsm;
    m_dmsm = nullptr;
    delete m_dmsl;
    m_dmsl = nullptr;
    delete m_dmsh;
    m_dmsh = nullptr;
    delete m_dmsb;
    m_dmsb = nullptr;
    delete m_sercom;
    m_sercom = nullptr;
}

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("risw"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(RT750_ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("RT750"));
}

CatalogEdition prepareStart(std::optional<CatalogEdition> edition)
{
    registerPersistenceTypes();
    // Has to precede the QSettings() below, which finds its storage by these names.
    setApplicationIdentity();
    if (edition) {
        loadCatalogs(*edition);
        return *edition;
    }
    // A refused start says why in the user's words, in the desktop's language.
    const CatalogEdition chosen
        = catalogEditionFor(QSettings().value(SettingsKeys::language).toString(), desktopLanguage());
    loadCatalogs(chosen);
    applyQtLanguage(chosen);
    return chosen;
}

// The returned object owns the platform and deletes it in shutdown.
std::unique_ptr<RtApplication> startObjects(RiPlatform* platform)
{
    loadSettings();
    return std::make_unique<RtApplication>(platform);
}

std::unique_ptr<RtApplication> startApplication(const StartSteps& steps)
{
    prepareStart(steps.edition);
    if (steps.beforeSettings && !steps.beforeSettings())
        return nullptr;
    // The argument is evaluated first, so the platform is created before startObjects loads the
    // settings.
    return startObjects(steps.platform());
}
