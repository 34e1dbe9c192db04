#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QUdpSocket;

constexpr quint16 kNtpPort = 123;
constexpr int kNtpConnectTimeoutMs = 30000;
// A healthy time server answers within milliseconds; where UDP is blocked nothing ever
// comes, and the user must not stand at the terminal waiting for it.
constexpr int kNtpReplyTimeoutMs = 3000;
// After a server that did not answer, the local clock is used without asking it again
// for this long.
constexpr int kNtpSilentPauseMs = 5 * 60 * 1000;
constexpr int kNtpPacketSize = 48;
// Offset of the transmit timestamp's seconds in an SNTP datagram.
constexpr int kNtpTransmitSecondsOffset = 40;
// Seconds from 1900-01-01 (NTP) to 1970-01-01 (Unix), both UTC.
constexpr quint32 kNtpUnixOffset = 2208988800u;

// The log line of a host that could not be looked up or connected: the host, the
// socket's reason, and what happens next (the retry host, or the local clock when
// retryHost is empty), as separate sentences.
QString ntpConnectFailureText(const QString& host, const QString& reason, const QString& retryHost);

// The 48-byte client request: version 3, mode 3, everything else zero.
QByteArray ntpRequest();

// NTP seconds of NTP era 0 as a local-time QDateTime (modulo 2^32, so the seconds
// before 1970 continue after 2036-02-07 06:28:16 UTC).
QDateTime ntpSecondsToDateTime(quint32 ntpSeconds);

// The transmit seconds of a reply datagram. False when the datagram is too short to
// hold them. byteSwap: the field is read as network byte order, otherwise as host order.
bool ntpTransmitSeconds(const QByteArray& reply, bool byteSwap, quint32& seconds);

struct NtpOptions
{
    quint16 port = kNtpPort;
    int connectTimeoutMs = kNtpConnectTimeoutMs;
    int replyTimeoutMs = kNtpReplyTimeoutMs;
    int silentPauseMs = kNtpSilentPauseMs;
    bool byteSwap = true;
};

// SNTP exchanges over one UDP socket, each blocking the caller while a local event loop
// keeps the user interface alive.
class NtpClient
{
public:
    explicit NtpClient(QUdpSocket* socket);

    // The time of ntpServer, or the local clock's current time when no host can be
    // reached or no usable reply arrives within the reply limit. A host that cannot be
    // looked up or connected is replaced by defaultHost for this query only. The socket
    // stays connected between queries while the host stays the same. After a host that
    // did not answer at all, queries of the same host return the local time at once
    // until the pause has passed.
    QDateTime query(const QString& ntpServer, const QString& defaultHost, const NtpOptions& options = NtpOptions());

private:
    bool silencePauses(const QString& host, int pauseMs) const;

    QPointer<QUdpSocket> m_socket;
    QString m_silentHost;
    QElapsedTimer m_silentSince;
};
