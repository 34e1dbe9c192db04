#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QDBusPendingCallWatcher;

// The desktop session's bus, or a connection that is not connected when the session has
// none. Never one started for this program alone (libdbus would launch one through
// X11): it would hold neither a tray host nor a notification service.
QDBusConnection desktopSessionBus();

// Notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Each notification lives in a named
// slot: showing again in a slot replaces what it showed. Calls never block and never ask
// anything; without a service nothing shows and a log line says why.
class Notifications : public QObject
{
    Q_OBJECT

public:
    explicit Notifications(QObject* parent = nullptr);
    ~Notifications() override;

    // actions: pairs of key and label. timeoutMs: -1 the service's default, 0 until the
    // user acts on it.
    void show(const QString& slot,
              const QString& summary,
              const QString& body,
              const QStringList& actions = QStringList(),
              int timeoutMs = -1);
    void close(const QString& slot);
    // True while the slot shows a notification the service has not reported closed.
    bool isShown(const QString& slot) const;

signals:
    void actionInvoked(const QString& slot, const QString& action);
    // Dismissed, expired or closed; not sent for close().
    void closed(const QString& slot);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    void onNotifyFinished(QDBusPendingCallWatcher* call, const QString& slot, quint64 serial);
    struct EarlySignal;
    void keepEarly(uint id, const EarlySignal& signal);

    QDBusConnection m_bus;
    QHash<QString, uint> m_ids; // slot -> the service's id
    QHash<QString, quint64> m_serials; // slot -> the latest show() for it
    // Signals for an id not known yet: a quick service may send them before the reply
    // to Notify that names the id. Handed on once the reply comes.
    struct EarlySignal
    {
        bool closed = false;
        QString action;
    };
    QHash<uint, QList<EarlySignal>> m_early;
    quint64 m_nextSerial = 0;
    bool m_failureLogged = false;
};
