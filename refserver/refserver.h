#pragma once

#include "faults.h"
#include "refstore.h"
#include "scenario.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <memory>

class QTcpServer;

namespace refserver {

class RefConnection;
class RefService;

// The reference time server. Configure it, then start it in the thread it lives in;
// it serves every connection from that thread's event loop. Faults and the
// inspection calls may be used from any thread while it runs.
class RefServer : public QObject
{
    Q_OBJECT
public:
    explicit RefServer(QObject* parent = nullptr);
    ~RefServer() override;

    // Before start.
    void setScenario(const Scenario& scenario);
    void setDatabasePath(const QString& path); // empty: in memory
    void setKeySuffix(const QByteArray& suffix);
    void setEchoLog(bool echo); // log lines also to standard error (default on)

    bool start(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost),
               quint16 port = 0,
               QString* error = nullptr);
    void stop();

    bool isListening() const;
    QHostAddress serverAddress() const;
    quint16 serverPort() const;

    void setFaults(const Faults& faults);
    Faults faults() const;

    // Inspection.
    QList<StoredBooking> bookings() const;
    bool switchState(const QString& name, int* state) const;
    QByteArray lastRequest() const; // the raw frame: header and payload as received
    QByteArray lastPayload() const; // the deciphered payload of the last packed request
    QStringList logLines() const;
    int exchangeCount() const;

    void log(const QString& line);

    // Used by the connections.
    RefService& service() { return *m_service; }
    void recordRequest(const QByteArray& frame, const QByteArray& plainPayload);

private slots:
    void onNewConnection();
    void onConnectionFinished(RefConnection* connection);

private:
    template <typename F>
    void runInServerThread(F&& f) const;

    Scenario m_scenario;
    QString m_databasePath;
    QByteArray m_keySuffix;
    bool m_echoLog = true;

    RefStore m_store;
    std::unique_ptr<RefService> m_service;
    QTcpServer* m_server = nullptr;
    QList<RefConnection*> m_connections;

    mutable QMutex m_mutex; // guards everything below
    bool m_running = false;
    QHostAddress m_address;
    quint16 m_port = 0;
    Faults m_faults;
    QByteArray m_lastRequest;
    QByteArray m_lastPayload;
    QStringList m_log;
    int m_exchanges = 0;
};

} // namespace refserver
