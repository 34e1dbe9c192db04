#include "sercom.h"

#include "core/appevents.h"
#include "core/catalogids.h"
#include "core/datecodes.h"
#include "core/nestedwait.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "data/deviceidentity.h"
#include "data/settingskeys.h"
#include "data/settingspersistence.h"
#include "platform/riplatform.h"
#include "server/wire/codepage.h"
#include "server/wire/statuscodes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <climits>
#include <cstring>

namespace {

constexpr int kExchangeLockWaitMs = 100;
constexpr int kMinServerTimeoutSeconds = 1;
// A login that stays up this long was no accident of a server that keeps hanging up.
constexpr qint64 kLoginHoldsMs = 5000;
constexpr int kLongestReconnectDelayMs = 60000;

// The real clock: one monotonic timer for the whole run.
SercomClock& realClock()
{
    static SercomClock clock;
    return clock;
}

// The socket layer's text for "no error text": the catalog's and Qt's own.
bool isDefaultErrorText(const QString& text)
{
    return text.isEmpty() || text == ptxFirst(kPtxUnknownErrorTimeout) || text == QLatin1String("Unknown error");
}

} // namespace

SercomClock::~SercomClock() = default;

qint64 SercomClock::nowMs() const
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

void SercomClock::callAfter(int ms, QObject* context, std::function<void()> call)
{
    QTimer::singleShot(ms, context, std::move(call));
}

Sercom::Sercom()
{
    m_socket.setParent(this);
    connect(&m_socket, &QTcpSocket::readyRead, this, &Sercom::onReadyRead);
    connect(&m_socket, &QTcpSocket::connected, this, &Sercom::sendAnmeldung);
    connect(&m_socket, &QTcpSocket::disconnected, this, &Sercom::onDisconnected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &Sercom::onSocketError);
    installEventFilter(this);

    m_connectTimer.setSingleShot(true);
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { onConnectTimeout(); });

    wire::setCipherErrorHook([](const QString& message) { logLine(QStringLiteral("Twofish:") + message, 'F'); });
}

Sercom::~Sercom()
{
    // The logout runs a complete exchange, so it must come while the socket, the lock and the
    // reply receiver still exist.
    doDisconnect();
    m_statusRecord.reset();
    m_buttonLists.clear();
}

void Sercom::setPlatform(RiPlatform* platform)
{
    if (!platform || platform == m_platform)
        return;
    m_platform = platform;
}

// When logged in, this returns after a complete exchange, during which the event loop runs. Null
// or the current receiver changes nothing and fetches nothing; clearReceiver is the way to detach.
void Sercom::setReceiver(QObject* receiver)
{
    if (!receiver || receiver == m_receiver)
        return;
    m_receiver = receiver;
    requestStatusRecord();
}

// The caller must name the current receiver, so an object that has been replaced cannot detach its
// successor.
void Sercom::clearReceiver(QObject* receiver)
{
    if (receiver && receiver == m_receiver)
        m_receiver = nullptr;
}

void Sercom::reportError(const QString& text, int displayValue)
{
    if (m_receiver)
        QCoreApplication::postEvent(m_receiver, new EventError(this, text, displayValue));
    logLine(text, 'F');
}

// Takes ownership in both branches, so the event must come from new and must not be touched after
// the call.
void Sercom::postToReceiver(QEvent* event)
{
    if (m_receiver)
        QCoreApplication::postEvent(m_receiver, event);
    else
        delete event;
}

void Sercom::postState(int state)
{
    if (m_receiver)
        QCoreApplication::postEvent(m_receiver, new EventState(state));
}

void Sercom::postServerMessage(const QString& text)
{
    if (m_receiver)
        QCoreApplication::postEvent(m_receiver, new EventServerStatusMessage(text));
}

bool Sercom::isLoggedIn() const
{
    return m_loggedIn && m_socket.state() == QAbstractSocket::ConnectedState && serverIsCurrent();
}

void Sercom::setServerSource(ServerSource source)
{
    m_serverSource = std::move(source);
}

void Sercom::setClock(SercomClock* clock)
{
    m_clock = clock;
}

SercomClock& Sercom::clock() const
{
    return m_clock ? *m_clock : realClock();
}

int Sercom::reconnectDelayMs() const
{
    if (m_attemptsSinceHeld <= 0)
        return 0;
    const qint64 ms = qint64(1000) << qMin(m_attemptsSinceHeld - 1, 16);
    return int(qMin<qint64>(ms, kLongestReconnectDelayMs));
}

bool Sercom::serverIsCurrent() const
{
    if (!m_serverSource)
        return true;
    QString host;
    quint16 port = 0;
    m_serverSource(host, port);
    return host.trimmed() == m_boundHost && port == m_boundPort;
}

bool Sercom::followCurrentServer()
{
    // Nothing to leave before the first connect; the new server is logged in to by whoever
    // set it up (the login of the profile, the settings pages).
    if (!m_serverSource || m_serverName.isEmpty() || serverIsCurrent())
        return false;
    const bool wasConnected = m_loggedIn || m_socket.state() != QAbstractSocket::UnconnectedState;
    if (wasConnected)
        logLine(QStringLiteral("Das Profil nennt einen anderen Server: Verbindung zu %1:%2 beendet")
                    .arg(m_serverName)
                    .arg(m_port),
                'F');
    // No logout: that, too, would be a word to a server the user has left.
    if (!m_replyDone)
        endUnanswered(QAbstractSocket::RemoteHostClosedError);
    m_connectTimer.stop();
    ++m_reconnectGeneration;
    m_reconnectPending = false;
    abortSocket();
    m_loggedIn = false;
    m_serverName.clear();
    m_port = 0;
    m_attemptsSinceHeld = 0;
    m_attemptMade = false;
    m_inReconnectSeries = false;
    // Records of the old server must not fill the new one's requests ($p, $F).
    m_statusRecord.reset();
    m_buttonLists.clear();
    if (wasConnected) {
        postState(EventTypes::TransferEnded);
        postOffline();
    }
    return true;
}

void Sercom::checkConnection()
{
    if (followCurrentServer())
        return;
    if (m_loggedIn && m_socket.state() != QAbstractSocket::ConnectedState) {
        logLine(QStringLiteral("Socket nicht mehr verbunden (%1): neue Verbindung").arg(m_socket.errorString()), 'F');
        abortSocket();
        connectionLost(ptxFirst(kPtxConnectionClosed));
    }
}

void Sercom::postOffline()
{
    if (m_receiver)
        QCoreApplication::postEvent(m_receiver, new QEvent(eventType(EventTypes::Offline)));
}

void Sercom::reportCycle(const QString& text, int displayValue)
{
    if (!m_inReconnectSeries) {
        reportError(text, displayValue);
        return;
    }
    if (m_receiver)
        QCoreApplication::postEvent(m_receiver, new EventError(this, text, displayValue));
}

void Sercom::noteLoginHeld()
{
    m_attemptsSinceHeld = 0;
    if (m_inReconnectSeries) {
        m_inReconnectSeries = false;
        logLine(xtxSecond(kXtxServerKeepsClosing), 'F');
    }
}

void Sercom::connectionLost(const QString& message)
{
    if (m_loginAtMs >= 0 && clock().nowMs() - m_loginAtMs >= kLoginHoldsMs)
        noteLoginHeld();
    m_loginAtMs = -1;
    m_loggedIn = false;
    postState(EventTypes::TransferEnded);
    postOffline();
    if (m_receiver)
        QCoreApplication::postEvent(m_receiver, new EventData(RecordPtr(), EventTypes::StatusRecord));
    // The second login in a row that did not hold: the server keeps hanging up.
    if (m_attemptsSinceHeld >= 2) {
        if (!m_inReconnectSeries) {
            logLine(QStringLiteral("Server beendet die Verbindung immer wieder: Neuverbindung mit wachsender Pause"),
                    'F');
            m_inReconnectSeries = true;
        }
        reportCycle(xtxFirst(kXtxServerKeepsClosing).arg(reconnectDelayMs() / 1000), -1);
    } else if (!message.isEmpty()) {
        reportCycle(message, -1);
    }
    // From the event loop: a connect from inside the socket's own signals would be undone
    // by the socket's clean-up after them, and an exchange may still hold the lock.
    QMetaObject::invokeMethod(
        this, [this] { requestReconnect(); }, Qt::QueuedConnection);
}

void Sercom::requestReconnect()
{
    if (m_serverName.isEmpty() || m_port == 0 || m_reconnectPending || m_loggedIn)
        return;
    const QAbstractSocket::SocketState state = m_socket.state();
    if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState)
        return; // an attempt is under way
    const qint64 now = clock().nowMs();
    const qint64 due = m_attemptMade ? m_lastAttemptMs + reconnectDelayMs() : now;
    if (due <= now) {
        connectNow();
        return;
    }
    m_reconnectPending = true;
    const quint64 generation = m_reconnectGeneration;
    clock().callAfter(int(due - now), this, [this, generation] {
        if (generation != m_reconnectGeneration)
            return;
        m_reconnectPending = false;
        if (!m_loggedIn)
            connectNow();
    });
}

QByteArray Sercom::requestUserField() const
{
    return wire::requestUserField(m_deviceId);
}

QByteArray Sercom::loginRecord() const
{
    return m_loginRecord;
}

int Sercom::serverTimeoutMs()
{
    // The product is formed in 64 bits before it is cut: a setting of 0 gives 1000 ms, and 3000000
    // gives 3000000000, which is reduced to 2147483647.
    const qint64 ms = qint64(qMax(kMinServerTimeoutSeconds, settingsRecord().serverTimeout)) * 1000;
    return int(qMin<qint64>(ms, INT_MAX));
}

// ---- Connection ----

void Sercom::doConnect(QString hostname, quint16 port)
{
    if (m_loggedIn) {
        // The server the user has left gets no logout either.
        if (serverIsCurrent())
            doDisconnect();
        else
            m_loggedIn = false;
    }
    if (hostname != m_serverName || port != m_port) {
        m_attemptsSinceHeld = 0;
        m_attemptMade = false;
        m_inReconnectSeries = false;
    }
    m_serverName = hostname;
    m_port = port;
    // The connection belongs to the profile that is current now; when that changes, it ends.
    m_boundHost.clear();
    m_boundPort = 0;
    if (m_serverSource)
        m_serverSource(m_boundHost, m_boundPort);
    m_boundHost = m_boundHost.trimmed();
    connectNow();
}

void Sercom::connectNow()
{
    ++m_reconnectGeneration;
    m_reconnectPending = false;
    m_lastAttemptMs = clock().nowMs();
    m_attemptMade = true;
    ++m_attemptsSinceHeld;
    m_loginAtMs = -1;
    const QString hostname = m_serverName;
    const quint16 port = m_port;
    abortSocket();
    if (m_receiver) {
        postState(EventTypes::TransferSending);
        postServerMessage(ptxFirst(kPtxConnecting));
    }
    m_socket.connectToHost(hostname, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    // One timer for the current attempt, so an earlier attempt's timer cannot cut it short.
    m_connectLimitMs = serverTimeoutMs();
    m_connectClock.start();
    m_connectTimer.start(m_connectLimitMs);
}

void Sercom::onConnectTimeout()
{
    // The clock, not the timer, decides whether the limit is reached. With a limit of 5000 ms and
    // 4980 ms elapsed, the timer is started again for the remaining 20 ms.
    const qint64 left = m_connectLimitMs - m_connectClock.elapsed();
    if (left > 0) {
        m_connectTimer.start(int(left));
        return;
    }
    const QAbstractSocket::SocketState state = m_socket.state();
    // Connected means the attempt succeeded, which is why the timer need not be stopped on
    // success; unconnected means it has ended already. The states in between, such as host lookup,
    // count as a time-out.
    if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState)
        return;
    // Our own time-out: whatever text the socket holds belongs to an earlier error.
    handleSocketError(QAbstractSocket::SocketTimeoutError, QString());
    postState(EventTypes::TransferEnded);
}

void Sercom::sendAnmeldung()
{
    // A new connection's stream starts with a fresh reply, whatever the last one left.
    m_replyReceiver.reset();
    m_streamOutOfStep = false;
    postState(EventTypes::TransferEnded);
    reportCycle(QString(), 2);

    QString id;
    if (m_platform)
        id = m_platform->deviceId();
    else
        id = storedDeviceId();
    if (id.isEmpty())
        id = kZeroDeviceId;
    m_deviceId = id.toLatin1();
    m_connectionFamilyField = QByteArray(wire::kFamilyDmsd);
    m_connectionUserField = wire::connectionUserField(m_deviceId);

    if (m_loginRecord.isEmpty())
        m_loginRecord = QByteArray(wire::kLoginRecordSize, '\0');
    else
        m_loginRecord.fill('\0', wire::kLoginRecordSize);
    m_loginRecord[wire::kLoginLockOffset] = 1;

    wire::RequestHeader header = wire::loginHeader(m_connectionUserField);
    header.familyName = m_connectionFamilyField;
    wire::ReplyInfo info;
    info.status = qint8(0xFF);
    info.bodyLength = qint32(0xFFFFFFFFu);
    sendAndWait(header, QByteArray(), &m_loginRecord, info, serverTimeoutMs(), false);
    if (m_loginRecord.size() != wire::kLoginRecordSize)
        m_loginRecord.resize(wire::kLoginRecordSize);

    if (info.status != 0)
        logLine(ptxFirst(kPtxLoginFailed).arg(QChar::fromLatin1(char(info.status))), 'F');

    // An over-long reply was dropped: the record holds only the preset, not the server's word.
    if (info.bodyLength != wire::kLoginRecordSize || m_replyOverLong) {
        reportCycle(ptxFirst(kPtxTooFewBytes), 2);
        postOffline();
        return;
    }
    if (m_loginRecord.at(wire::kLoginLockOffset) != 0) {
        reportError(ptxFirst(kPtxDeviceLocked), -1);
        postOffline();
        emit loginGesperrt();
        return;
    }
    // The server hung up right behind its reply; that close has been handled already.
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return;
    m_loggedIn = true;
    m_loginAtMs = clock().nowMs();
    if (m_receiver)
        QCoreApplication::postEvent(m_receiver, new QEvent(eventType(EventTypes::LoginSucceeded)));
    buildCipherKey();
    emit loginErfolgreich();
}

void Sercom::logoutExchange()
{
    wire::RequestHeader header = wire::logoutHeader(m_connectionUserField);
    header.familyName = m_connectionFamilyField;
    wire::ReplyInfo info;
    // The limit of 0 ends the wait at once through handleSocketError. The flag has to enclose the
    // whole call, so that this time-out is not reported and a close by the server starts no
    // reconnect in onDisconnected.
    m_loggingOut = true;
    sendAndWait(header, QByteArray(), nullptr, info, 0, false);
    m_loggingOut = false;
}

void Sercom::sendAbmeldung()
{
    logoutExchange();
}

void Sercom::doDisconnect()
{
    const bool wasLoggedIn = m_loggedIn;
    if (m_loggedIn)
        logoutExchange();
    m_connectTimer.stop();
    ++m_reconnectGeneration;
    m_reconnectPending = false;
    abortSocket();
    m_loggedIn = false;
    m_loginAtMs = -1;
    if (wasLoggedIn)
        postOffline();
    // The two login signals stay connected: the home screen listens to them for the
    // whole run, across every new login (another server, a new device identity).
}

void Sercom::abortSocket()
{
    // abort() can emit disconnected before it returns. With the flag set, onDisconnected clears
    // the login and leaves at once, without report or reconnect, so the stream state is reset here
    // instead.
    m_ownAbort = true;
    m_socket.abort();
    m_ownAbort = false;
    m_replyReceiver.reset();
    m_streamOutOfStep = false;
}

void Sercom::dropOutOfStepConnection()
{
    m_streamOutOfStep = false;
    const bool wasLoggedIn = m_loggedIn;
    const bool open = m_socket.state() == QAbstractSocket::ConnectedState;
    abortSocket();
    m_loggedIn = false;
    if (!open && !wasLoggedIn)
        return; // the server's close has been handled already
    logLine(QStringLiteral("Antwortstrom nicht mehr im Takt: Verbindung wird neu aufgebaut"), 'F');
    postState(EventTypes::TransferEnded);
    if (!wasLoggedIn) {
        postOffline();
        return;
    }
    // A time-out has told the user already; the drop is part of it.
    connectionLost(m_dropReported ? QString() : ptxFirst(kPtxConnectionClosed));
    m_dropReported = false;
}

void Sercom::cancelExchange()
{
    if (!m_wait || m_replyDone)
        return;
    logLine(QStringLiteral("Warten auf die Antwort vom Benutzer abgebrochen"), 'D');
    m_cancelRequested = true;
    m_wait->finish();
    for (NestedWait* wait : qAsConst(m_connectionWaits))
        wait->finish();
}

void Sercom::onSocketError(QAbstractSocket::SocketError error)
{
    handleSocketError(error, m_socket.errorString());
}

void Sercom::handleSocketError(QAbstractSocket::SocketError error, QString errorText)
{
    bool suppressed = false;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        suppressed = !m_loginRecord.isEmpty() && m_loginRecord.at(wire::kLoginLockOffset) == 1;
        m_loggedIn = false;
    }
    if (error == QAbstractSocket::SocketTimeoutError) {
        discardWaitingBytes();
        if (isDefaultErrorText(errorText))
            errorText = ptxSecond(kPtxUnknownErrorTimeout, true);
    }
    // The logout is answered by nobody: its wait ends by time-out, or the server closes
    // the connection it was asked to end. Neither is an error.
    if (m_loggingOut
        && (error == QAbstractSocket::SocketTimeoutError || error == QAbstractSocket::RemoteHostClosedError))
        suppressed = true;
    bool unanswered = false;
    if (!m_replyDone) {
        if (m_replyBytesSeen > 0 && m_replyBuffer)
            reportError(ptxFirst(kPtxReadError), 2);
        // Bytes of this reply that come later would be read as the next reply's header.
        if (m_replyReceiver.isMidReply())
            m_streamOutOfStep = true;
        // So would a whole reply that comes late: the next request would take it for its own.
        const bool ownEnd = error == QAbstractSocket::SocketTimeoutError && !m_loggingOut;
        if (ownEnd && m_loggedIn)
            m_streamOutOfStep = true;
        unanswered = ownEnd && (m_loggedIn || m_cancelRequested);
        endUnanswered(error);
        m_lastUnanswered = !m_loggingOut;
    }
    if (!m_loggedIn) {
        postState(EventTypes::TransferEnded);
        if (!m_loggingOut)
            postOffline();
    }
    if (unanswered) {
        // One message for the request that got no answer; the drop that follows adds none.
        reportError(m_cancelRequested ? xtxSecond(kXtxNoAnswerCancelled) : xtxFirst(kXtxNoAnswerCancelled), -1);
        m_dropReported = true;
        return;
    }
    if (!suppressed)
        reportCycle(ptxFirst(kPtxConnectionError).arg(errorText), -1);
}

void Sercom::onDisconnected()
{
    m_loggedIn = false;
    if (m_ownAbort || m_loggingOut)
        return;
    m_replyReceiver.reset();
    m_streamOutOfStep = false;
    if (m_loginRecord.isEmpty()) {
        postOffline();
        return;
    }
    if (m_loginRecord.at(wire::kLoginLockOffset) != 1) {
        connectionLost(ptxFirst(kPtxConnectionClosed));
    } else {
        reportCycle(ptxFirst(kPtxDeviceLocked), -1);
        postOffline();
    }
}

bool Sercom::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this) {
        switch (int(event->type())) {
        case EventTypes::Login:
            if (auto* login = dynamic_cast<EventLogin*>(event)) {
                // The conversion to quint16 would wrap silently: port 65616 would become 80.
                if (login->port() < 0 || login->port() > 65535) {
                    logLine(QStringLiteral("Anmeldung: ungültiger Port %1").arg(login->port()), 'F');
                    return true;
                }
                doConnect(login->serverName(), quint16(login->port()));
                return true;
            }
            break;
        case EventTypes::Refresh:
            requestStatusRecord();
            requestButtonLists();
            // Login events are consumed above; Refresh and Error events go on to the base class
            // and then to normal delivery.
            break;
        case EventTypes::Error:
            if (auto* error = dynamic_cast<EventError*>(event))
                reportError(error->text(), 2);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- Exchange ----

bool Sercom::sendAndWait(const wire::RequestHeader& header,
                         QByteArray payload,
                         QByteArray* replyBuffer,
                         wire::ReplyInfo& replyInfo,
                         int timeLimitMs,
                         bool acceptEmpty)
{
    // A request that finds the connection busy waits for it in the event loop: the window
    // stays alive, and no frame goes out before the running exchange's reply is in.
    if (!m_exchangeLock.tryLock() && !waitForConnection(timeLimitMs))
        return false;
    // A caller below still waits for an exchange whose reply is in: its results are kept
    // for it, and a stream it left out of step is not written to.
    if (m_suspended && !m_suspended->parked) {
        if (m_streamOutOfStep)
            dropOutOfStepConnection();
        ParkedExchange& parked = *m_suspended;
        parked.parked = true;
        parked.replyBuffer = m_replyBuffer;
        parked.replyArrived = m_replyArrived;
        parked.replyOverLong = m_replyOverLong;
        parked.announcedLength = m_announcedLength;
        parked.replyBytesSeen = m_replyBytesSeen;
        parked.replyHeader = m_replyHeader;
        parked.lastUnanswered = m_lastUnanswered;
        parked.cancelRequested = m_cancelRequested;
        parked.dropReported = m_dropReported;
    }
    // The program is ending: a request sent now might get no reply before it ends, and a
    // booking the server stored but the program queued would be booked twice.
    if (NestedWait::applicationQuitting()) {
        logLine(QStringLiteral("Programmende: Anfrage nicht mehr gesendet"), 'D');
        replyInfo = wire::ReplyInfo();
        replyInfo.status = qint8(QAbstractSocket::SocketTimeoutError);
        m_exchangeLock.unlock();
        return true;
    }

    m_lastPackingFailed = false;
    m_lastUnanswered = false;
    m_cancelRequested = false;
    m_dropReported = false;
    wire::RequestHeader request = header;
    if (request.requestKind == wire::kRequestPacked) {
        // A payload that could not be packed would go out in clear; it is not sent at
        // all, and the caller sees the packing failure as the reply status.
        if (packPayload(payload) != 0) {
            postState(EventTypes::TransferSending);
            postState(EventTypes::TransferEnded);
            replyInfo = wire::ReplyInfo();
            replyInfo.status = qint8(wire::kPackingFailedStatus);
            m_lastPackingFailed = true;
            m_exchangeLock.unlock();
            return true;
        }
        request.payloadLength = payload.size();
    }
    const QByteArray frame = wire::buildRequestFrame(request, payload);

    postState(EventTypes::TransferSending);
    m_replyHeader = wire::ReplyInfo();
    m_replyDone = false;
    m_replyArrived = false;
    m_replyOverLong = false;
    m_announcedLength = 0;
    m_replyBytesSeen = 0;
    m_replyBuffer = replyBuffer;
    m_replyReceiver.begin(request, acceptEmpty);

    // Only the current profile's server hears from us, and only on a live socket.
    const bool deliverable = serverIsCurrent() && m_socket.state() == QAbstractSocket::ConnectedState;
    if (!deliverable && request.requestKind == wire::kRequestLogout) {
        // Nobody left to take leave of.
    } else if (!deliverable || m_socket.write(frame) == -1) {
        reportError(ptxFirst(kPtxSendError).arg(m_socket.peerName()), 2);
        // Waiting for the answer to a frame that never left would only cost the time limit;
        // a logged-in socket that cannot send is dead and gets replaced.
        m_streamOutOfStep = m_loggedIn;
        m_dropReported = true;
        handleSocketError(QAbstractSocket::NetworkError, m_socket.errorString());
    } else if (!m_socket.flush()) {
        reportError(ptxFirst(kPtxFlushError).arg(m_socket.peerName()), 2);
    }
    postState(EventTypes::TransferRequestWritten);
    // The cipher's one-time self-test, before its first use: while the first reply (the
    // login's, which the key is made from) is on its way rather than after it is in.
    wire::cipherSelfTest();

    if (!m_replyDone) {
        NestedWait wait;
        m_wait = &wait;
        ParkedExchange own;
        ParkedExchange* const outer = m_suspended;
        m_suspended = &own;
        m_exchangeDeadline = QDeadlineTimer(qMax(0, timeLimitMs));
        const NestedWait::Result result = wait.run(qMax(0, timeLimitMs));
        m_suspended = outer;
        if (own.parked) {
            // Another exchange ran after this reply came in: its results are put back.
            m_replyBuffer = own.replyBuffer;
            m_replyArrived = own.replyArrived;
            m_replyOverLong = own.replyOverLong;
            m_announcedLength = own.announcedLength;
            m_replyBytesSeen = own.replyBytesSeen;
            m_replyHeader = own.replyHeader;
            m_lastUnanswered = own.lastUnanswered;
            m_cancelRequested = own.cancelRequested;
            m_dropReported = own.dropReported;
        }
        m_wait = nullptr;
        if (!m_replyDone) {
            // A quit request ends the wait as a failed exchange, so a booking goes to the
            // queue and the program can close.
            if (result == NestedWait::Result::Quitting)
                logLine(QStringLiteral("Warten auf die Antwort abgebrochen: Programmende"), 'D');
            handleSocketError(QAbstractSocket::SocketTimeoutError, QString());
        }
    }

    postState(EventTypes::TransferEnded);
    if (m_replyArrived && m_loggedIn && m_loginAtMs >= 0 && clock().nowMs() - m_loginAtMs >= kLoginHoldsMs)
        noteLoginHeld();
    if (m_replyArrived) {
        replyInfo = m_replyHeader;
        if (m_replyOverLong) {
            reportError(ptxFirst(kPtxReplyTooLong).arg(m_announcedLength).arg(request.replyCapacity), 2);
            replyInfo.status = qint8(wire::kStatusReplyOverCapacity);
            replyInfo.reserved2 = request.reserved52;
            replyInfo.bodyLength = request.replyCapacity;
        }
    } else {
        replyInfo = wire::ReplyInfo();
        replyInfo.status = m_replyHeader.status;
    }
    m_replyBuffer = nullptr;
    if (m_streamOutOfStep)
        dropOutOfStepConnection();
    return true;
}

bool Sercom::waitForConnection(int limitMs)
{
    const QDeadlineTimer own(qMax(0, limitMs));
    for (;;) {
        const qint64 left = qMin(own.remainingTime(), m_exchangeDeadline.remainingTime());
        if (left <= 0)
            break;
        NestedWait wait;
        m_connectionWaits.append(&wait);
        const NestedWait::Result result = wait.run(int(qMin<qint64>(left, INT_MAX)));
        m_connectionWaits.removeOne(&wait);
        if (m_exchangeLock.tryLock())
            return true;
        if (result != NestedWait::Result::Finished || m_cancelRequested)
            break;
    }
    logLine(QStringLiteral("Verbindung belegt: Anfrage nicht gesendet"), 'D');
    return false;
}

void Sercom::endUnanswered(int status)
{
    m_replyHeader.status = qint8(status);
    m_replyBuffer = nullptr;
    m_replyArrived = false;
    m_lastUnanswered = true;
    m_replyReceiver.abort();
    endExchange();
}

void Sercom::endExchange()
{
    const bool wasRunning = !m_replyDone;
    m_replyDone = true;
    if (m_wait)
        m_wait->finish();
    if (wasRunning) {
        // The socket is free for the next frame once this reply is in.
        m_exchangeLock.unlock();
        for (NestedWait* wait : qAsConst(m_connectionWaits))
            wait->finish();
    }
}

void Sercom::onReadyRead()
{
    // The socket is emptied even when no exchange waits; bytes left there would be taken for the
    // start of the next reply.
    const QByteArray chunk = m_socket.readAll();
    if (m_replyDone)
        return; // no exchange waits: whatever comes now answers nothing

    m_replyBytesSeen += chunk.size();
    // A reply may come in several pieces. The receiver keeps its state between calls, and the wait
    // goes on until a piece completes the reply or shows a length that is refused.
    switch (m_replyReceiver.feed(chunk)) {
    case wire::ReplyReceiver::Result::Idle:
    case wire::ReplyReceiver::Result::NeedMore:
        return;
    case wire::ReplyReceiver::Result::Reply: {
        m_replyHeader = m_replyReceiver.info();
        const QByteArray& body = m_replyReceiver.body();
        // The buffer grows for a longer body but does not shrink for a shorter one. Bytes behind
        // the body keep their old values, so readers must go by bodyLength.
        if (m_replyBuffer && !body.isEmpty()) {
            if (m_replyBuffer->size() < body.size())
                m_replyBuffer->resize(body.size());
            std::memcpy(m_replyBuffer->data(), body.constData(), size_t(body.size()));
        }
        m_replyArrived = true;
        break;
    }
    case wire::ReplyReceiver::Result::BadLength:
        // No length to skip by: whatever follows on the stream cannot be cut into replies.
        discardWaitingBytes();
        m_streamOutOfStep = true;
        [[fallthrough]];
    // Reached directly, this case leaves m_streamOutOfStep alone, so the connection is kept after
    // the exchange.
    case wire::ReplyReceiver::Result::OverLong:
        reportError(ptxFirst(kPtxReplyLongerThanRequested), 2);
        logLine(ptxFirst(kPtxIncorrectData).arg(m_replyReceiver.droppedNumber()), 'D');
        m_replyHeader = m_replyReceiver.info();
        // A negative announced length is shown as unsigned: -1 appears as 4294967295 in the
        // report.
        m_announcedLength = quint32(m_replyReceiver.announcedLength());
        m_replyOverLong = true;
        m_replyArrived = true;
        break;
    }
    endExchange();
}

void Sercom::discardWaitingBytes()
{
    if (m_socket.bytesAvailable() <= 0)
        return;
    m_socket.readAll();
}

// ---- Packing ----

void Sercom::buildCipherKey()
{
    m_keyMaterial = wire::buildKeyMaterial(m_connectionUserField, cipherKeySuffix());
    m_cipher.setKey(m_keyMaterial);
}

int Sercom::packPayload(QByteArray& payload)
{
    const int code = wire::packPayload(m_cipher, payload);
    if (code != 0)
        packingFailed(code);
    return code;
}

int Sercom::unpackReply(QByteArray& replyBuffer, wire::ReplyInfo& replyInfo, int capacity)
{
    if (replyInfo.bodyLength == 0 || m_replyOverLong)
        return 0;
    const int size = replyBuffer.size();
    const int code = wire::unpackReply(m_cipher, replyBuffer, replyInfo, capacity);
    if (code != 0) {
        packingFailed(code);
        return code;
    }
    // Readers use fixed offsets, so the old size is restored: a buffer of 500 bytes that comes
    // back with 120 gets 380 zero bytes.
    if (replyBuffer.size() < size)
        replyBuffer.append(QByteArray(size - replyBuffer.size(), '\0'));
    return 0;
}

// Serves both directions: packPayload gets here with the exchange lock held, unpackReply after its
// release. Every failure is reported; the refetch is what is limited to one at a time.
void Sercom::packingFailed(int code)
{
    reportError(ptxFirst(kPtxPackingFailed).arg(wire::packingErrorArgument(code)), 2);
    discardWaitingBytes();
    // A server that keeps sending bad bodies must not drive the refetch into itself, and
    // an exchange may still hold the lock: the refetch runs from the event loop, once.
    if (m_packingRecovery)
        return;
    m_packingRecovery = true;
    QMetaObject::invokeMethod(
        this, [this] { runPackingRecovery(); }, Qt::QueuedConnection);
}

void Sercom::runPackingRecovery()
{
    // A waiting exchange lies further down the call stack and holds the lock, so a refetch now
    // would fail. m_packingRecovery stays set during the retries.
    if (m_wait) {
        QTimer::singleShot(kExchangeLockWaitMs, this, [this] { runPackingRecovery(); });
        return;
    }
    requestStatusRecord();
    requestButtonLists();
    m_packingRecovery = false;
}

// ---- Status record and button lists ----

int Sercom::exchangeRecord(const wire::RecordRequest& request, QByteArray& replyBuffer, QString& text)
{
    // The record type fixes the reply capacity; a type without one is refused before anything is
    // sent.
    const int capacity = wire::recordCapacity(request.recordType);
    if (capacity <= 0) {
        text = ptxFirst(kPtxRecordTypeNotImplemented).arg(wire::fromCodePage(request.recordType));
        return wire::kStatusEmptyReply;
    }
    wire::RequestHeader header = wire::packedHeader(wire::kFamilyDmsd, m_connectionUserField, capacity);
    header.familyName = m_connectionFamilyField.isEmpty() ? QByteArray(wire::kFamilyDmsd) : m_connectionFamilyField;
    if (replyBuffer.size() < capacity)
        replyBuffer.append(QByteArray(capacity - replyBuffer.size(), '\0'));

    wire::ReplyInfo info;
    if (!sendAndWait(header, wire::recordRequestPayload(request), &replyBuffer, info, serverTimeoutMs(), false)) {
        text = ptxFirst(wire::kStatusNoData);
        return wire::kStatusNoData;
    }
    if (m_lastPackingFailed) {
        text.clear(); // reported when the packing failed
        return wire::kPackingFailedStatus;
    }
    const int code = unpackReply(replyBuffer, info, capacity);
    if (code != 0) {
        // The buffer still holds enciphered bytes; they must not pass for a record.
        replyBuffer.fill('\0', capacity);
        text.clear(); // reported when the unpacking failed
        return wire::kPackingFailedStatus;
    }
    if (info.status == 0)
        return 0;
    // With a nonzero status the buffer is read as a message text and not as a record.
    text = wire::fromCodePage(wire::textField(replyBuffer, 0, replyBuffer.size()));
    return info.status;
}

void Sercom::requestStatusRecord()
{
    checkConnection();
    if (!m_loggedIn) {
        if (m_receiver)
            QCoreApplication::postEvent(m_receiver, new EventData(RecordPtr(), EventTypes::StatusRecord));
        requestReconnect();
        return;
    }
    // A new buffer each time: a queued event may still hold the previous record.
    RecordPtr record(new QByteArray(kStatusRecordSize, '\0'));
    QString text;
    const int result = exchangeRecord(wire::statusRecordRequest(m_deviceId), *record, text);
    if (text.contains(QLatin1String(wire::kUnknownCardMarker)))
        reportError(ptxFirst(kPtxCardNotOnHost).arg(QString::fromLatin1(m_deviceId)), -1);
    if (result <= 0) {
        m_statusRecord = record;
        if (m_receiver)
            QCoreApplication::postEvent(m_receiver, new EventData(record, EventTypes::StatusRecord));
    } else {
        if (m_receiver)
            QCoreApplication::postEvent(m_receiver, new EventData(RecordPtr(), EventTypes::StatusRecord));
        if (!text.isEmpty())
            logLine(text, 'F');
    }
}

void Sercom::requestButtonLists()
{
    checkConnection();
    if (!m_loggedIn) {
        if (m_receiver)
            QCoreApplication::postEvent(m_receiver, new EventTEVAKData(RecordList()));
        requestReconnect();
        return;
    }
    m_buttonLists.clear();
    const QByteArray today = formatNow(19).left(wire::kDateFieldSize);
    const QByteArray prefix = wire::accountPrefix(m_loginRecord);
    for (int i = 0; i < wire::kButtonListCount; ++i) {
        if (!wire::buttonListCodeSet(m_loginRecord, i))
            continue;
        RecordPtr record(new QByteArray(kButtonListRecordSize, '\0'));
        QString text;
        const int result = exchangeRecord(
            wire::buttonListRequest(prefix, wire::buttonListCode(m_loginRecord, i), today), *record, text);
        if (result <= 0 && !text.contains(QLatin1String("Fehler"))) {
            m_buttonLists.append(record);
        } else {
            if (!text.isEmpty())
                logLine(text, 'F');
            return;
        }
    }
    if (m_receiver)
        QCoreApplication::postEvent(m_receiver, new EventTEVAKData(m_buttonLists));
}
