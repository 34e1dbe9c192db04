#pragma once

#ifdef RT750_HAVE_REFSERVER

#include "faults.h"
#include "refserver.h"
#include "scenario.h"

#include "server/wire/cipher.h"

#include <QProcess>
#include <QThread>

namespace rt750test {

struct RefServerOptions
{
    refserver::Scenario scenario = refserver::builtInScenario();
    refserver::Faults faults;
    QString databasePath; // empty: in memory
    QByteArray keySuffix = QByteArray(wire::kDefaultKeySuffix);
};

// The reference server inside the test process, on its own thread, on a free
// loopback port. Faults and inspection work from the test's thread.
class RefServerFixture
{
public:
    RefServerFixture();
    ~RefServerFixture();
    RefServerFixture(const RefServerFixture&) = delete;
    RefServerFixture& operator=(const RefServerFixture&) = delete;

    bool start(const RefServerOptions& options = RefServerOptions());
    void stop();
    bool isRunning() const { return m_server != nullptr; }

    quint16 port() const;
    refserver::RefServer* server() const { return m_server; }

    void setFaults(const refserver::Faults& faults);
    QList<refserver::StoredBooking> bookings() const;
    QByteArray lastRequest() const;
    QByteArray lastPayload() const;
    // The stored state of a switch, or -1 when the server has no such switch.
    int switchState(const QString& name) const;

private:
    QThread m_thread;
    refserver::RefServer* m_server = nullptr;
};

// The built rt750-refserver program, started with --port 0 and read up to its
// "listening on" line. RT750_BUILD_DIR (set by CTest) locates the build.
class RefServerProcess
{
public:
    RefServerProcess() = default;
    ~RefServerProcess();
    RefServerProcess(const RefServerProcess&) = delete;
    RefServerProcess& operator=(const RefServerProcess&) = delete;

    static QString executable();

    // False when the program did not print its line in time; the line (or what was
    // printed instead) is in listeningLine().
    bool start(const QStringList& arguments = QStringList(), int timeoutMs = 10000);
    QString listeningLine() const { return m_line; }
    quint16 port() const { return m_port; }
    QProcess& process() { return m_process; }

    // SIGTERM and wait; the exit code, or -1 when it did not end normally in time.
    int terminate(int timeoutMs = 10000);

private:
    QProcess m_process;
    QString m_line;
    quint16 m_port = 0;
};

} // namespace rt750test

#endif
