/*
 * Gives a benchmark its surroundings and condenses its timings. BenchHome points the environment
 * at a temporary folder before the application object exists. With the reference server built,
 * start() runs it on a second thread, port() tells where it listens, and login() connects a client
 * from the calling thread. Calls into the running server go through onServerThread().
 */
#include "benchsupport.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

#ifdef RT750_HAVE_REFSERVER
#include "core/textcatalog.h"
#include "data/settingskeys.h"
#include "platform/appearance.h"
#include "server/sercom.h"
#include "shell/application.h"

#include "refserver.h"
#include "scenario.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>

#include <cstdio>
#endif

namespace bench {

BenchHome::BenchHome(const QString& base)
    : m_dir((base.isEmpty() ? QDir::tempPath() : base) + QStringLiteral("/rt750-bench-XXXXXX"))
{
    // Without a folder the environment stays as it was, so the caller has to check isValid().
    if (!m_dir.isValid())
        return;
    QDir().mkpath(configPath());
    qputenv("HOME", m_dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configPath().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The leading :: reaches the global function; without it this one would call itself endlessly.
void setApplicationIdentity()
{
    ::setApplicationIdentity();
}

Stats summarize(QVector<double> values)
{
    Stats s;
    if (values.isEmpty())
        return s;
    std::sort(values.begin(), values.end());
    // Rounds p * n up to a rank, then makes it an index: 10 values at 0.9 give rank 9, index 8.
    // For 4 values the median is the second, not a mean as in medianOf().
    const auto rank = [&values](double p) {
        return values.at(qBound(0, int(p * values.size() + 0.999999) - 1, values.size() - 1));
    };
    s.median = rank(0.5);
    s.p90 = rank(0.9);
    s.p99 = rank(0.99);
    for (double v : values)
        s.mean += v;
    s.mean /= double(values.size());
    s.min = values.first();
    s.max = values.last();
    return s;
}

double medianOf(QVector<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

#ifdef RT750_HAVE_REFSERVER
bool InProcessServer::start(const QString& databasePath)
{
    stop();
    m_server = new refserver::RefServer;
    if (!databasePath.isEmpty())
        m_server->setDatabasePath(databasePath);
    m_server->setScenario(refserver::builtInScenario());
    m_server->setKeySuffix(cipherKeySuffix());
    m_server->setEchoLog(false);
    m_server->moveToThread(&m_thread);
    m_thread.start();
    bool ok = false;
    QString error;
    refserver::RefServer* server = m_server;
    // Port 0 lets the system pick a free one. The references to ok and error hold because the call
    // blocks until the lambda is done.
    onServerThread([server, &ok, &error] { ok = server->start(QHostAddress(QHostAddress::LocalHost), 0, &error); });
    if (!ok)
        std::fprintf(stderr, "reference server did not start: %s\n", qPrintable(error));
    return ok;
}

void InProcessServer::stop()
{
    if (!m_server)
        return;
    refserver::RefServer* server = m_server;
    onServerThread([server] { server->stop(); });
    m_thread.quit();
    m_thread.wait();
    // Only after wait() does no thread run the object's events any more.
    delete m_server;
    m_server = nullptr;
}

quint16 InProcessServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

// Needs a started server and a caller on another thread; from the server's own thread the blocking
// call would deadlock.
void InProcessServer::onServerThread(const std::function<void()>& f) const
{
    QMetaObject::invokeMethod(m_server, f, Qt::BlockingQueuedConnection);
}

bool login(Sercom& sercom, quint16 port)
{
    sercom.doConnect(QStringLiteral("127.0.0.1"), port);
    QElapsedTimer timer;
    timer.start();
    while (!sercom.isLoggedIn() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return sercom.isLoggedIn();
}
#endif

int intOption(const QStringList& args, const QString& name, int fallback)
{
    const int i = args.indexOf(name);
    // Text that is no number reads as 0 and becomes 1, not fallback.
    return i >= 0 && i + 1 < args.size() ? qMax(1, args.at(i + 1).toInt()) : fallback;
}

void loadCatalogAndLightSheet()
{
    loadCatalogs();
    appearanceApplyStyleSheet(themeStyleSheetName(false));
}

} // namespace bench
