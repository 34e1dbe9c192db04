#include "networktime.h"

#include "core/nestedwait.h"
#include "core/protocollog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QUdpSocket>
#include <QtEndian>

#include <functional>

namespace {

enum class WaitResult
{
    Done,
    TimedOut,
    Gone, // the socket was deleted, or the application is quitting
};

// Blocks the caller until done() holds, the socket is gone or the limit has passed.
// The wait runs the event loop, so timers, posted events and painting go on. The
// socket's signals only wake it: one of them comes from the socket's own destructor, so
// the socket is looked at only once the wait has returned.
WaitResult waitUntil(const QPointer<QUdpSocket>& socket, int timeoutMs, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (socket && !done()) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return WaitResult::TimedOut;
        NestedWait wait;
        QObject context;
        const auto wake = [&wait] { wait.finish(); };
        QObject::connect(socket, &QUdpSocket::readyRead, &context, wake);
        QObject::connect(socket, &QAbstractSocket::connected, &context, wake);
        QObject::connect(socket, &QAbstractSocket::stateChanged, &context, wake);
        QObject::connect(socket, &QAbstractSocket::errorOccurred, &context, wake);
        QObject::connect(socket, &QObject::destroyed, &context, wake);
        if (wait.run(int(left)) == NestedWait::Result::Quitting)
            return WaitResult::Gone;
    }
    return socket ? WaitResult::Done : WaitResult::Gone;
}

// Connects the socket to host unless it is connected there already. Done when connected,
// TimedOut when the host could not be reached (errorText holds the reason), Gone when
// the wait must end at once.
WaitResult
connectSocket(const QPointer<QUdpSocket>& socket, const QString& host, quint16 port, int timeoutMs, QString& errorText)
{
    // A changed host setting takes effect at the next query.
    if (socket->state() == QAbstractSocket::ConnectedState && socket->peerName() == host && socket->peerPort() == port)
        return WaitResult::Done;
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();

    socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    const WaitResult waited = waitUntil(socket, timeoutMs, [&socket] {
        return socket->state() == QAbstractSocket::ConnectedState
            || socket->state() == QAbstractSocket::UnconnectedState;
    });
    if (waited == WaitResult::Done && socket->state() == QAbstractSocket::ConnectedState)
        return WaitResult::Done;
    if (waited == WaitResult::Done) {
        errorText = socket->errorString();
        return WaitResult::TimedOut;
    }
    // Leaves no lookup running that could connect the socket behind our back.
    if (socket)
        socket->abort();
    if (waited == WaitResult::Gone)
        return WaitResult::Gone;
    errorText = QCoreApplication::translate("QAbstractSocket", "Socket operation timed out");
    return WaitResult::TimedOut;
}

void discardPendingDatagrams(QUdpSocket* socket)
{
    // A reply that came after an earlier query gave up would otherwise be taken as the
    // answer to this one. Bounded, since an error can also show as a pending datagram.
    char scratch[kNtpPacketSize];
    for (int i = 0; i < 64 && socket->hasPendingDatagrams(); ++i) {
        if (socket->readDatagram(scratch, sizeof scratch) < 0)
            break;
    }
}

} // namespace

QString ntpConnectFailureText(const QString& host, const QString& reason, const QString& retryHost)
{
    QString because = reason.trimmed();
    while (because.endsWith(QLatin1Char('.')))
        because.chop(1);
    if (because.isEmpty())
        because = QStringLiteral("unknown reason");
    const QString next = retryHost.isEmpty() ? QStringLiteral("Bookings use the local clock.")
                                             : QStringLiteral("Retrying with default NTP-Server %1.").arg(retryHost);
    return QStringLiteral("Error trying to connect to NTP-Server %1: %2. %3").arg(host, because, next);
}

QByteArray ntpRequest()
{
    QByteArray request(kNtpPacketSize, '\0');
    request[0] = '\x1B';
    return request;
}

QDateTime ntpSecondsToDateTime(quint32 ntpSeconds)
{
    const quint32 unixSeconds = ntpSeconds - kNtpUnixOffset; // wraps modulo 2^32
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(unixSeconds), Qt::LocalTime);
}

bool ntpTransmitSeconds(const QByteArray& reply, bool byteSwap, quint32& seconds)
{
    if (reply.size() < kNtpTransmitSecondsOffset + 4)
        return false;
    const char* field = reply.constData() + kNtpTransmitSecondsOffset;
    seconds = byteSwap ? qFromBigEndian<quint32>(field) : qFromUnaligned<quint32>(field);
    return true;
}

NtpClient::NtpClient(QUdpSocket* socket)
    : m_socket(socket)
{ }

bool NtpClient::silencePauses(const QString& host, int pauseMs) const
{
    return m_silentSince.isValid() && host == m_silentHost && !m_silentSince.hasExpired(pauseMs);
}

QDateTime NtpClient::query(const QString& ntpServer, const QString& defaultHost, const NtpOptions& options)
{
    const QPointer<QUdpSocket> socket = m_socket;
    if (!socket || silencePauses(ntpServer, options.silentPauseMs))
        return QDateTime::currentDateTime();

    QString host = ntpServer;
    for (;;) {
        QString errorText;
        const WaitResult connected = connectSocket(socket, host, options.port, options.connectTimeoutMs, errorText);
        if (connected == WaitResult::Done)
            break;
        if (connected == WaitResult::Gone)
            return QDateTime::currentDateTime();
        const bool retry = host != defaultHost;
        logLine(ntpConnectFailureText(host, errorText, retry ? defaultHost : QString()), 'F');
        if (!retry)
            return QDateTime::currentDateTime();
        host = defaultHost;
    }

    discardPendingDatagrams(socket);
    const QByteArray request = ntpRequest();
    if (socket->write(request) != request.size())
        return QDateTime::currentDateTime(); // nothing went out, so nothing will answer
    socket->flush();

    bool failed = false;
    const QMetaObject::Connection onError
        = QObject::connect(socket, &QAbstractSocket::errorOccurred, [&failed] { failed = true; });
    const WaitResult waited = waitUntil(
        socket, options.replyTimeoutMs, [&socket, &failed] { return failed || socket->hasPendingDatagrams(); });
    QObject::disconnect(onError);
    if (!socket)
        return QDateTime::currentDateTime();
    if (waited == WaitResult::TimedOut && !failed) {
        m_silentHost = ntpServer;
        m_silentSince.start();
        logLine(
            QStringLiteral("Keine Antwort vom NTP-Server %1 in %2 ms: Buchungen nehmen %3 s lang die Uhr des Rechners")
                .arg(host, QString::number(options.replyTimeoutMs), QString::number(options.silentPauseMs / 1000)),
            'F');
        return QDateTime::currentDateTime();
    }
    if (waited != WaitResult::Done || !socket->hasPendingDatagrams())
        return QDateTime::currentDateTime();
    m_silentSince.invalidate();

    QByteArray reply(kNtpPacketSize, '\0');
    const qint64 received = socket->readDatagram(reply.data(), reply.size());
    // A datagram too short for the transmit seconds carries no time at all; reading the
    // zeroed buffer would give a time around 2036.
    quint32 seconds = 0;
    if (received < 0 || !ntpTransmitSeconds(reply.left(static_cast<int>(received)), options.byteSwap, seconds))
        return QDateTime::currentDateTime();
    return ntpSecondsToDateTime(seconds);
}
