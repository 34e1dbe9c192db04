#pragma once

#include "platform/riplatform.h"
#include "server/wire/cipher.h"
#include "server/wire/frame.h"
#include "server/wire/receiver.h"
#include "server/wire/records.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QVector>

#include <functional>

class NestedWait;
class QEvent;

// The time source and the one-shot timer of the reconnect back-off. Tests hand in their
// own, so that minutes of back-off pass without waiting for them.
class SercomClock
{
public:
    virtual ~SercomClock();
    // Milliseconds on a monotonic clock.
    virtual qint64 nowMs() const;
    // Runs call once, after ms milliseconds, unless context is gone by then.
    virtual void callAfter(int ms, QObject* context, std::function<void()> call);
};

// The single link to the time server: one TCP connection, the login and its state, the
// blocking request exchange, the status record and the button lists. Everything it has
// to tell the user interface is posted as an application event to one receiver.
class Sercom : public QObject
{
    Q_OBJECT

public:
    Sercom();
    ~Sercom() override;

    void setPlatform(RiPlatform* platform);
    RiPlatform* platform() const { return m_platform; }
    // Fetches the status record at once (which connects when not logged in).
    void setReceiver(QObject* receiver);
    void clearReceiver(QObject* receiver);
    QObject* receiver() const { return m_receiver; }

    // Logged in on a live socket, for the profile that is still the current one.
    bool isLoggedIn() const;
    QString serverName() const { return m_serverName; }
    quint16 port() const { return m_port; }

    // Posts EventError (1002) to the receiver, when there is one, and always logs at F.
    // displayValue: 2 passing, -1 lasting.
    void reportError(const QString& text, int displayValue);
    // Posts the event to the receiver; without a receiver the event is deleted.
    void postToReceiver(QEvent* event);
    void postState(int state);
    void postServerMessage(const QString& text);

    // The device identity text taken at login (16 hexadecimal digits).
    QByteArray deviceIdentity() const { return m_deviceId; }
    // "Aent" + the identity text; set at login.
    QByteArray connectionUserField() const { return m_connectionUserField; }
    // "Aent" + the identity's hexadecimal digit pairs, for the request families.
    QByteArray requestUserField() const;
    // The 64-byte login reply body; empty before the first login.
    QByteArray loginRecord() const;

    // settings serverTimeout × 1000, at least one second (a stored 0 would end every wait
    // at once), clamped so that it cannot overflow.
    static int serverTimeoutMs();

    // One exchange: takes the exchange lock (100 ms try), writes the frame (a kind 11
    // payload is packed first), waits for the reply while the event loop keeps running.
    // False only when the lock was busy (nothing sent, replyInfo untouched). The body of
    // a reply goes into replyBuffer, which the caller sized to the header's replyCapacity.
    bool sendAndWait(const wire::RequestHeader& header,
                     QByteArray payload,
                     QByteArray* replyBuffer,
                     wire::ReplyInfo& replyInfo,
                     int timeLimitMs,
                     bool acceptEmpty);

    // The current profile's host and port. A connection belongs to the profile that was
    // current when it was set up and talks to nobody once another one is. Without a
    // source nothing is checked.
    using ServerSource = std::function<void(QString& host, quint16& port)>;
    void setServerSource(ServerSource source);
    // Ends the connection, and forgets its server, when the current profile names another
    // server (or none). True when it did.
    bool followCurrentServer();

    // Not owned; null: the real clock.
    void setClock(SercomClock* clock);
    // Delay of the next automatic reconnect: 0 after a login that held, then 1, 2, 4 … 60 s.
    int reconnectDelayMs() const;

    // The last exchange ended without a reply (time-out, cancel, lost connection) and the
    // user has been told so already; callers add no message of their own.
    bool lastExchangeUnanswered() const { return m_lastUnanswered; }

    // The last exchange sent nothing because its payload could not be packed; that
    // failure has been reported already.
    bool lastPackingFailed() const { return m_lastPackingFailed; }

    // Deciphers and uncompresses a packed reply body in place (the buffer keeps at least
    // capacity bytes, zero after the data). A failure runs the packing failure handling.
    // Nothing is done for an empty body or a body that was dropped for being too long.
    int unpackReply(QByteArray& replyBuffer, wire::ReplyInfo& replyInfo, int capacity);

    // Status record and button lists.
    int exchangeRecord(const wire::RecordRequest& request, QByteArray& replyBuffer, QString& text);
    void requestStatusRecord();
    void requestButtonLists();
    RecordPtr statusRecord() const { return m_statusRecord; }
    RecordList buttonLists() const { return m_buttonLists; }

    // Request families, defined in sercom_requests.cpp.
    QByteArray buildvldat(QString parameterText);
    int exchangeDmsh(QString parameterText, QByteArray& replyBuffer, wire::ReplyInfo& replyInfo, QString& text);
    int exchangeDmsl(QString parameterText, QByteArray& replyBuffer, wire::ReplyInfo& replyInfo, QString& text);
    int exchangeSwitch(QString parameterText, QByteArray& replyBuffer, wire::ReplyInfo& replyInfo, QString& text);
    int sendBooking(
        QByteArray& request, QString parameterText, QByteArray& replyBuffer, wire::ReplyInfo& replyInfo, QString& text);
    // Sends a stored, already completed booking request as it is (no second expansion).
    int resendBooking(const QByteArray& request, QByteArray& replyBuffer, wire::ReplyInfo& replyInfo, QString& text);

signals:
    void loginGesperrt();
    void loginErfolgreich();

public slots:
    void doConnect(QString hostname, quint16 port);
    void doDisconnect();
    // Ends a waiting exchange as a failure, as a time-out would (the user gave up waiting).
    void cancelExchange();

private slots:
    void sendAnmeldung();
    void sendAbmeldung();
    void onSocketError(QAbstractSocket::SocketError error);
    void onReadyRead();
    void onDisconnected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleSocketError(QAbstractSocket::SocketError error, QString errorText);
    void onConnectTimeout();
    void endExchange();
    // Ends the waiting exchange without a reply, with status as the reply status.
    void endUnanswered(int status);
    void discardWaitingBytes();
    void buildCipherKey();
    int packPayload(QByteArray& payload);
    void packingFailed(int code);
    void runPackingRecovery();
    void logoutExchange();
    void abortSocket();
    void dropOutOfStepConnection();
    void connectNow();
    // Reconnects to the stored server now or, inside the back-off, once at its end.
    void requestReconnect();
    // The login is gone (drop by the server, broken stream, dead socket): tell the user
    // interface, judge whether the login held, and reconnect after the back-off.
    void connectionLost(const QString& message);
    void noteLoginHeld();
    void postOffline();
    // Posts the error event; writes the log line only outside a reconnect series, whose
    // repeated texts would fill the log.
    void reportCycle(const QString& text, int displayValue);
    bool serverIsCurrent() const;
    // Checks before a request: the current profile's server, a live socket.
    void checkConnection();
    SercomClock& clock() const;
    // The results of an exchange whose reply is in while its caller still waits below a
    // nested one; the nested exchange parks them here before it takes the socket.
    struct ParkedExchange
    {
        bool parked = false;
        QByteArray* replyBuffer = nullptr;
        bool replyArrived = false;
        bool replyOverLong = false;
        qint64 announcedLength = 0;
        qint64 replyBytesSeen = 0;
        wire::ReplyInfo replyHeader;
        bool lastUnanswered = false;
        bool cancelRequested = false;
        bool dropReported = false;
    };
    // Waits through the event loop until the running exchange has its reply, at most
    // limitMs and no longer than that exchange's own limit. True with the lock taken.
    bool waitForConnection(int limitMs);

    QTcpSocket m_socket;
    QPointer<QObject> m_receiver;
    QString m_serverName;
    quint16 m_port = 0;
    // The platform object is deleted before the connection at shutdown.
    QPointer<RiPlatform> m_platform;
    QByteArray m_deviceId;
    QByteArray m_connectionFamilyField;
    QByteArray m_connectionUserField;
    QByteArray m_loginRecord; // empty until the first login
    bool m_loggedIn = false;
    // Set while the connection itself aborts the socket: that is no drop by the server.
    bool m_ownAbort = false;
    QTimer m_connectTimer;
    QElapsedTimer m_connectClock;
    int m_connectLimitMs = 0;

    RecordPtr m_statusRecord;
    RecordList m_buttonLists;

    // Exchange state; one exchange at a time.
    QMutex m_exchangeLock;
    QByteArray* m_replyBuffer = nullptr;
    bool m_replyDone = true;
    bool m_replyArrived = false;
    // The last reply was longer than the capacity and dropped; it stays set after the
    // exchange, so the caller's unpack knows there is no body.
    bool m_replyOverLong = false;
    qint64 m_announcedLength = 0;
    qint64 m_replyBytesSeen = 0;
    wire::ReplyInfo m_replyHeader;
    wire::ReplyReceiver m_replyReceiver;
    NestedWait* m_wait = nullptr;
    // Exchanges that found the connection busy; all are woken when its reply is in.
    QVector<NestedWait*> m_connectionWaits;
    QDeadlineTimer m_exchangeDeadline;
    ParkedExchange* m_suspended = nullptr; // the innermost exchange waiting for its reply
    // The reply stream no longer starts at a reply header (a reply cut off by a time-out,
    // a length that cannot be skipped): the connection is dropped after the exchange.
    bool m_streamOutOfStep = false;
    // The logout has no reply by design; its end through the time-out path is no error.
    bool m_loggingOut = false;
    bool m_lastPackingFailed = false;
    bool m_lastUnanswered = false;
    // The waiting exchange was ended by the user, not by its time limit.
    bool m_cancelRequested = false;
    // The unanswered exchange was reported already; the drop that follows adds nothing.
    bool m_dropReported = false;

    ServerSource m_serverSource;
    // The current profile's server when the connection was set up.
    QString m_boundHost;
    quint16 m_boundPort = 0;
    SercomClock* m_clock = nullptr;
    // Reconnect back-off: attempts since the last login that held.
    int m_attemptsSinceHeld = 0;
    qint64 m_lastAttemptMs = 0;
    bool m_attemptMade = false;
    qint64 m_loginAtMs = -1; // clock time of the login on this connection; -1: none
    bool m_reconnectPending = false;
    quint64 m_reconnectGeneration = 0;
    // Inside a series of logins that did not hold: the log has had its one line.
    bool m_inReconnectSeries = false;

    // Cipher state of the current login.
    QByteArray m_keyMaterial;
    wire::PayloadCipher m_cipher;

    // A refetch after a packing failure is scheduled or running; failures meanwhile
    // do not start another one.
    bool m_packingRecovery = false;
};
