#include "networktime.h"

#include "core/protocollog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <functional>

namespace {

// Blocks the caller until done() holds, the socket is gone or the limit has passed.
// The wait runs a local event loop, so timers, posted events and painting go on; the
// socket's signals only wake the loop early to look again.
bool waitUntil(const QPointer<QUdpSocket>& socket, int timeoutMs, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (socket && !done()) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(socket, &QUdpSocket::readyRead, &loop, &QEventLoop::quit);
        QObject::connect(socket, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
        QObject::connect(socket, &QAbstractSocket::stateChanged, &loop, &QEventLoop::quit);
        QObject::connect(socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
        QObject::connect(socket, &QObject::destroyed, &loop, &QEventLoop::quit);
        limit.start(static_cast<int>(left));
        loop.exec();
    }
    return socket && done();
}

// Connects the socket to host unless it is connected already. On failure errorText
// holds the reason.
bool connectSocket(
    const QPointer<QUdpSocket>& socket, const QString& host, quint16 port, int timeoutMs, QString& errorText)
{
    if (socket->state() == QAbstractSocket::ConnectedState)
        return true;
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();

    socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    const bool settled = waitUntil(socket, timeoutMs, [&socket] {
        return socket->state() == QAbstractSocket::ConnectedState
            || socket->state() == QAbstractSocket::UnconnectedState;
    });
    if (!socket)
        return false;
    if (settled && socket->state() == QAbstractSocket::ConnectedState)
        return true;

    if (settled) {
        errorText = socket->errorString();
    } else {
        // Leaves no lookup running that could connect the socket behind our back.
        socket->abort();
        errorText = QCoreApplication::translate("QAbstractSocket", "Socket operation timed out");
    }
    return false;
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

QDateTime queryNetworkTime(QUdpSocket* udpSocket,
                           QString& ntpServer,
                           const QString& defaultHost,
                           quint16 port,
                           int connectTimeoutMs,
                           int replyTimeoutMs,
                           bool byteSwap)
{
    const QPointer<QUdpSocket> socket(udpSocket);
    if (!socket)
        return QDateTime::currentDateTime();

    for (;;) {
        QString errorText;
        if (connectSocket(socket, ntpServer, port, connectTimeoutMs, errorText))
            break;
        if (!socket)
            return QDateTime::currentDateTime();
        logLine(QStringLiteral("Error trying to connect to NTP-Server: ") + errorText
                    + QStringLiteral("Retrying with default NTP-Server") + ntpServer,
                'F');
        if (ntpServer == defaultHost)
            return QDateTime::currentDateTime();
        ntpServer = defaultHost;
    }

    discardPendingDatagrams(socket);
    const QByteArray request = ntpRequest();
    if (socket->write(request) != request.size())
        return QDateTime::currentDateTime(); // nothing went out, so nothing will answer
    socket->flush();

    bool failed = false;
    const QMetaObject::Connection onError
        = QObject::connect(socket, &QAbstractSocket::errorOccurred, [&failed] { failed = true; });
    const bool arrived
        = waitUntil(socket, replyTimeoutMs, [&socket, &failed] { return failed || socket->hasPendingDatagrams(); });
    QObject::disconnect(onError);
    if (!arrived || !socket || !socket->hasPendingDatagrams())
        return QDateTime::currentDateTime();

    QByteArray reply(kNtpPacketSize, '\0');
    const qint64 received = socket->readDatagram(reply.data(), reply.size());
    // A datagram too short for the transmit seconds carries no time at all; reading the
    // zeroed buffer would give a time around 2036.
    quint32 seconds = 0;
    if (received < 0 || !ntpTransmitSeconds(reply.left(static_cast<int>(received)), byteSwap, seconds))
        return QDateTime::currentDateTime();
    return ntpSecondsToDateTime(seconds);
}
