#pragma once

#include "platform/riplatform.h"
#include "server/wire/cipher.h"
#include "server/wire/frame.h"
#include "server/wire/receiver.h"
#include "server/wire/records.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

class NestedWait;
class QEvent;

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

    bool isLoggedIn() const { return m_loggedIn; }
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
    void discardWaitingBytes();
    void buildCipherKey();
    int packPayload(QByteArray& payload);
    void packingFailed(int code);
    void runPackingRecovery();
    void logoutExchange();
    void abortSocket();
    void dropOutOfStepConnection();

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
    // The reply stream no longer starts at a reply header (a reply cut off by a time-out,
    // a length that cannot be skipped): the connection is dropped after the exchange.
    bool m_streamOutOfStep = false;
    // The logout has no reply by design; its end through the time-out path is no error.
    bool m_loggingOut = false;
    bool m_lastPackingFailed = false;
    QElapsedTimer m_lastStreamDrop;

    // Cipher state of the current login.
    QByteArray m_keyMaterial;
    wire::PayloadCipher m_cipher;

    // A refetch after a packing failure is scheduled or running; failures meanwhile
    // do not start another one.
    bool m_packingRecovery = false;
};
