#pragma once

#include "server/wire/records.h"

#include <QByteArray>
#include <QEvent>
#include <QString>

class QObject;

// Event types of the program's posted events. Navigation request ids (1004, 1007,
// 1009, 1031 to 1043) are the page base's ActionId values.
namespace EventTypes {
enum Type : int
{
    Login = 1001, // EventLogin: connect and log in to server:port
    Error = 1002, // EventError: error or message line
    LoginSucceeded = 1003, // plain: server connection -> main window
    UpdateAvailable = 1005, // plain: the update check found a newer program
    Refresh = 1006, // plain: fetch the status record, then the button lists
    StatusRecord = 1012, // EventData: status record or null
    ButtonLists = 1013, // EventTEVAKData: button-list records
    TransferState = 1050, // EventState: one of the Transfer* values below
    Offline = 1051, // plain: nothing posts it
    Connected = 1052, // plain: main window -> home page, login succeeded
    PositionState = 1053, // plain: PositionState + state (0 to 4)
    PositionStateLast = 1057,
    TransferEnded = 1058, // exchange or connect ended
    TransferBusy = 1059, // busy, indicators off (not produced by the connection)
    TransferSending = 1060, // sending or connecting
    TransferRequestWritten = 1061, // request written, waiting for the reply
    DownloadStarted = 1070, // EventData: download address, 8-bit local text
    DownloadProgress = 1071, // EventProgress: received / total
    DownloadFinished = 1072, // EventData: path of the written file, 8-bit local text
    ServerStatusMessage = 1100, // EventServerStatusMessage
};
} // namespace EventTypes

inline QEvent::Type eventType(int type)
{
    return static_cast<QEvent::Type>(type);
}

class EventLogin : public QEvent
{
public:
    EventLogin(const QString& serverName, int port, int type = EventTypes::Login);
    ~EventLogin() override;
    QString serverName() const { return m_serverName; }
    int port() const { return m_port; }

private:
    QString m_serverName;
    int m_port;
};

class EventError : public QEvent
{
public:
    // displayValue: 2 for a passing message, -1 for a lasting one.
    EventError(QObject* sender, const QString& text, int displayValue, int type = EventTypes::Error);
    ~EventError() override;
    QObject* sender() const { return m_sender; }
    QString text() const { return m_text; }
    int displayValue() const { return m_displayValue; }

private:
    QObject* m_sender;
    QString m_text;
    int m_displayValue;
};

// Either a server record shared with its owner (status record, 1012) or an 8-bit
// text owned by the event (1070, 1072). Both may be null.
class EventData : public QEvent
{
public:
    EventData(const RecordPtr& record, int type);
    EventData(const QByteArray& text, int type);
    ~EventData() override;
    RecordPtr record() const { return m_record; }
    QByteArray text() const { return m_text; }
    // The carried bytes, whichever kind; nullptr when there are none.
    const char* data() const;
    int size() const;
    bool isNull() const { return data() == nullptr; }

private:
    RecordPtr m_record;
    QByteArray m_text;
};

class EventTEVAKData : public QEvent
{
public:
    explicit EventTEVAKData(const RecordList& records, int type = EventTypes::ButtonLists);
    ~EventTEVAKData() override;
    RecordList records() const { return m_records; }

private:
    RecordList m_records;
};

class EventState : public QEvent
{
public:
    explicit EventState(int state, int type = EventTypes::TransferState);
    ~EventState() override;
    int state() const { return m_state; }

private:
    int m_state;
};

class EventProgress : public QEvent
{
public:
    explicit EventProgress(double fraction, int type = EventTypes::DownloadProgress);
    ~EventProgress() override;
    double fraction() const { return m_fraction; }

private:
    double m_fraction;
};

// Always of type 1100. Keeps the first 80 characters, then trims them.
class EventServerStatusMessage : public QEvent
{
public:
    static constexpr int kMaxLength = 80;
    explicit EventServerStatusMessage(const QString& text);
    ~EventServerStatusMessage() override;
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The event type is the navigation request id.
class EventSwitchToPage : public QEvent
{
public:
    explicit EventSwitchToPage(int type);
    ~EventSwitchToPage() override;
};
