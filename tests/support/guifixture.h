#pragma once

#include "core/textcatalog.h"

#ifdef RT750_HAVE_REFSERVER

#include "support/refserverfixture.h"
#include "support/testplatform.h"

#include <QString>
#include <memory>

class AppFrame;
class Buchung;
class RtApplication;
class Sercom;

namespace rt750test {

struct GuiOptions
{
    // The in-process reference server; false: none runs (an offline start).
    bool startServer = true;
    RefServerOptions server;
    // A current "Demo" profile of this kind pointing at the reference server.
    bool withProfile = true;
    qint32 profileKind = 'e';
    // An empty host for a profile that was never set up.
    bool emptyHost = false;
    // The stored device identity; empty: none (a fresh home, the dialog asks).
    QString deviceId = QStringLiteral("899edc5f821145a9"); // personnel number 1002, PIN 1234
    // The catalog edition the window shows.
    CatalogEdition language = CatalogEdition::German;
};

// The real main window with its whole object graph, built by the same function the
// program's entry uses, against the reference server and a scripted platform. Each
// start begins with an empty settings store and queue.
class GuiFixture
{
public:
    // Takes the platform; null: a plain TestPlatform.
    explicit GuiFixture(TestPlatform* platform = nullptr);
    ~GuiFixture();
    GuiFixture(const GuiFixture&) = delete;
    GuiFixture& operator=(const GuiFixture&) = delete;

    // Script the platform before start (the identity dialog runs when the window shows).
    TestPlatform* platform() const { return m_platform; }

    // Resets the store, starts the server, writes profile and identity, builds the
    // objects. The window is not shown yet. Update checks go to a closed loopback port.
    bool start(const GuiOptions& options = GuiOptions());
    // Shows the window and waits until it is exposed.
    bool show();
    // Shows the window and waits until the connection is logged in.
    bool showAndLogin(int timeoutMs = 10000);
    // Starts with the server's faults, the network time answered with now, shows the
    // window and waits until the login's button lists have reached the home screen.
    bool startLoggedIn(const refserver::Faults& faults = refserver::Faults());
    // Tears the objects down in the program's shutdown order.
    void stop();

    RtApplication* objects() const { return m_objects.get(); }
    AppFrame* window() const;
    Sercom* sercom() const;
    Buchung* buchung() const;
    RefServerFixture& server() { return m_server; }

    // The reference server's log lines starting with "login card ".
    QStringList serverLogins() const;

    static void clearStore();
    static void writeProfile(const QString& host, int port, qint32 kind);

private:
    RefServerFixture m_server;
    TestPlatform* m_platform = nullptr; // owned by m_objects once started
    std::unique_ptr<RtApplication> m_objects;
};

} // namespace rt750test

#endif
