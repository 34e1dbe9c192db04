#pragma once

// What the benchmarks share: a home of their own, the statistics of a series and, where
// the reference server is built, that server on a thread of this process.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#ifdef RT750_HAVE_REFSERVER
#include <QThread>

#include <functional>

class Sercom;
namespace refserver {
class RefServer;
}
#endif

namespace bench {

// A fresh home (HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR) below base, default the system's
// temporary folder, and the offscreen platform unless QT_QPA_PLATFORM names another.
// Made before the application object: QSettings reads HOME once.
class BenchHome
{
public:
    explicit BenchHome(const QString& base = QString());
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString configPath() const { return m_dir.path() + QStringLiteral("/.config"); }

private:
    QTemporaryDir m_dir;
};

// Organization and application name as the program sets them, so the settings store
// is the program's.
void setApplicationIdentity();

// The value after name on the command line, at least 1; fallback when it is not there.
int intOption(const QStringList& args, const QString& name, int fallback);

// The German catalog and the light style sheet, as a fresh installation starts.
void loadCatalogAndLightSheet();

struct Stats
{
    double median = 0;
    double p90 = 0;
    double p99 = 0;
    double mean = 0;
    double min = 0;
    double max = 0;
};

// Nearest-rank percentiles of the values, in their own unit.
Stats summarize(QVector<double> values);

// The middle value, or the mean of the two middle ones; 0 for none.
double medianOf(QVector<double> values);

#ifdef RT750_HAVE_REFSERVER
// The reference server with the built-in scenario in this process, on a thread of its own.
class InProcessServer
{
public:
    ~InProcessServer() { stop(); }

    // databasePath empty: the store in memory.
    bool start(const QString& databasePath = QString());
    void stop();
    quint16 port() const;
    refserver::RefServer* server() const { return m_server; }
    // Runs f on the server's thread and returns when it is done.
    void onServerThread(const std::function<void()>& f) const;

private:
    QThread m_thread;
    refserver::RefServer* m_server = nullptr;
};

// Connects to the server on 127.0.0.1 and waits up to 10 s for the login.
bool login(Sercom& sercom, quint16 port);
#endif

} // namespace bench
