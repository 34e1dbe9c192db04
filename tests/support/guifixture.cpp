/*
 * Builds the program's real objects inside a test, on an emptied store and with an optional local
 * server, and takes them down again. start prepares the store through a hook it hands to
 * startApplication; show, showAndLogin and startLoggedIn each carry the run one stage further.
 * Both the platform and the objects are replaced across a stop, so the fixture can be started
 * again.
 */
#include "support/guifixture.h"

#ifdef RT750_HAVE_REFSERVER

#include "core/textcatalog.h"
#include "data/deviceidentity.h"
#include "data/profiledata.h"
#include "data/queuejournal.h"
#include "data/settingspersistence.h"
#include "server/sercom.h"
#include "shell/appframe.h"
#include "shell/application.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

namespace rt750test {

GuiFixture::GuiFixture(TestPlatform* platform)
    : m_platform(platform ? platform : new TestPlatform)
{ }

// After stop, m_platform is either the one passed in and never started or the fresh one stop made;
// no application object owns it, so it is deleted here.
GuiFixture::~GuiFixture()
{
    stop();
    if (!m_objects)
        delete m_platform;
}

void GuiFixture::clearStore()
{
    {
        // Without arguments QSettings picks its store by the application's organisation and name,
        // so these must be set before this call.
        QSettings settings;
        settings.clear();
        settings.sync();
    }
    // The queue journal is a file apart from the settings, and clearing those would leave its
    // entries for the next start.
    QFile::remove(QueueJournal::defaultPath());
}

void GuiFixture::writeProfile(const QString& host, int port, qint32 kind)
{
    ProfileData profiles(nullptr);
    // Old profiles go first, so the new one lands at index 0, which is then made current.
    while (profiles.count() > 0)
        profiles.removeAt(0);
    auto* profile = new Profile();
    profile->kind = kind;
    profile->name = QStringLiteral("Demo");
    profile->host = host;
    profile->port = port;
    profiles.append(profile);
    profiles.setCurrentIndex(0);
}

bool GuiFixture::start(const GuiOptions& options)
{
    // A running fixture must be stopped before it can start again.
    if (m_objects)
        return false;
    StartSteps steps;
    steps.edition = options.language;
    // No single-instance claim and no log file: a fresh store the test describes.
    steps.beforeSettings = [this, &options] {
        // The order matters: clearing later would wipe the profile and identity, and the server's
        // port is known only once it runs.
        clearStore();
        if (options.startServer && !m_server.start(options.server))
            return false;
        if (options.withProfile) {
            // With no server the profile still gets a port, 1.
            const quint16 port = m_server.isRunning() ? m_server.port() : quint16(1);
            writeProfile(options.emptyHost ? QString() : QStringLiteral("127.0.0.1"), port, options.profileKind);
        }
        if (!options.deviceId.isEmpty())
            storeDeviceId(options.deviceId);
        return true;
    };
    steps.platform = [this] { return m_platform; };
    m_objects = startApplication(steps);
    if (!m_objects)
        return false;
    m_platform->setUpdateUrl(QStringLiteral("http://127.0.0.1:1/rt750"));
    return true;
}

bool GuiFixture::show()
{
    if (!m_objects)
        return false;
    window()->show();
    return QTest::qWaitForWindowExposed(window());
}

bool GuiFixture::showAndLogin(int timeoutMs)
{
    if (!show())
        return false;
    // The limit starts once the window is exposed. qWait keeps the event loop running, without
    // which the connection could make no progress.
    QDeadlineTimer deadline(timeoutMs);
    while (!sercom()->isLoggedIn() && !deadline.hasExpired())
        QTest::qWait(10);
    // Asks the connection, not the deadline, so a login in the last moment still counts.
    return sercom()->isLoggedIn();
}

bool GuiFixture::startLoggedIn(const refserver::Faults& faults)
{
    GuiOptions options;
    options.server.faults = faults;
    if (!start(options))
        return false;
    m_platform->answerNetworkTime(QDateTime::currentDateTime());
    if (!showAndLogin())
        return false;
    // The lists arrive after the login.
    HomescreenApps* apps = window()->homePage()->apps();
    // A second limit of 10 seconds on top of the login's own.
    QDeadlineTimer deadline(10000);
    while (apps->pageCount() == 0 && !deadline.hasExpired())
        QTest::qWait(10);
    return apps->pageCount() > 0;
}

void GuiFixture::stop()
{
    if (!m_objects)
        return;
    m_objects->shutdown();
    // The platform goes with the objects, so m_platform must be replaced straight after. Pointers
    // a test took from window(), sercom() or platform() end here.
    m_objects.reset();
    // A fresh one to script for the next start.
    m_platform = new TestPlatform;
    // Stopped last, so the connection still has its peer during shutdown.
    m_server.stop();
}

AppFrame* GuiFixture::window() const
{
    return m_objects ? m_objects->window() : nullptr;
}

Sercom* GuiFixture::sercom() const
{
    return m_objects ? m_objects->sercom() : nullptr;
}

Buchung* GuiFixture::buchung() const
{
    return m_objects ? m_objects->buchung() : nullptr;
}

QStringList GuiFixture::serverLogins() const
{
    if (!m_server.server())
        return QStringList();
    return m_server.server()->logLines().filter(QRegularExpression(QStringLiteral("^login card ")));
}

} // namespace rt750test

#endif
