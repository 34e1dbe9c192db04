#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

// Small stand-ins of the desktop's session-bus services: a tray host (the status-notifier
// watcher with a host registered) and a notification service, each recording the calls
// it gets. Each runs on a connection and thread of its own, so the program's blocking
// calls from the test's thread are answered. The bus is the process's session bus.
namespace rt750test {

class DBusStandIn
{
public:
    virtual ~DBusStandIn();
    // False when the bus or the service name is not to be had.
    bool start();
    void stop();
    bool isRunning() const { return m_object != nullptr; }

protected:
    DBusStandIn(const QString& service, const QString& path);
    virtual QObject* createObject() = 0; // in the stand-in's thread
    QObject* object() const { return m_object; }

private:
    QString m_service;
    QString m_path;
    QString m_connectionName;
    QThread m_thread;
    QObject* m_context = nullptr; // lives in m_thread
    QObject* m_object = nullptr;
};

// org.kde.StatusNotifierWatcher at /StatusNotifierWatcher, reporting a registered host.
class TrayHostStandIn : public DBusStandIn
{
public:
    TrayHostStandIn();
    ~TrayHostStandIn() override;
    // The services that registered an item, in order.
    QStringList registeredItems() const;

protected:
    QObject* createObject() override;
};

struct RecordedNotification
{
    uint id = 0;
    uint replacesId = 0;
    QString appName;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = -1;
};

// org.freedesktop.Notifications at /org/freedesktop/Notifications.
class NotificationStandIn : public DBusStandIn
{
public:
    NotificationStandIn();
    ~NotificationStandIn() override;
    QList<RecordedNotification> notifications() const;
    QList<uint> closeCalls() const;
    // Signals as the service sends them when the user acts or dismisses.
    void invokeAction(uint id, const QString& action);
    void dismiss(uint id); // reason 2: dismissed by the user
    // Every notification is dismissed before the service has answered its Notify call.
    void setDismissAtOnce(bool atOnce);

protected:
    QObject* createObject() override;
};

} // namespace rt750test
