#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QUdpSocket;

constexpr quint16 kNtpPort = 123;
constexpr int kNtpConnectTimeoutMs = 30000;
constexpr int kNtpReplyTimeoutMs = 30000;
constexpr int kNtpPacketSize = 48;
// Offset of the transmit timestamp's seconds in an SNTP datagram.
constexpr int kNtpTransmitSecondsOffset = 40;
// Seconds from 1900-01-01 (NTP) to 1970-01-01 (Unix), both UTC.
constexpr quint32 kNtpUnixOffset = 2208988800u;

// The 48-byte client request: version 3, mode 3, everything else zero.
QByteArray ntpRequest();

// NTP seconds of NTP era 0 as a local-time QDateTime (modulo 2^32, so the seconds
// before 1970 continue after 2036-02-07 06:28:16 UTC).
QDateTime ntpSecondsToDateTime(quint32 ntpSeconds);

// The transmit seconds of a reply datagram. False when the datagram is too short to
// hold them. byteSwap: the field is read as network byte order, otherwise as host order.
bool ntpTransmitSeconds(const QByteArray& reply, bool byteSwap, quint32& seconds);

// One SNTP exchange over socket, blocking the caller while a local event loop keeps the
// user interface alive. When ntpServer cannot be looked up or connected within
// connectTimeoutMs it is switched to defaultHost and the query is repeated once. The
// local clock's current time comes back when no host can be reached or no usable reply
// arrives within replyTimeoutMs. A socket that is already connected is reused as it is.
QDateTime queryNetworkTime(QUdpSocket* socket,
                           QString& ntpServer,
                           const QString& defaultHost,
                           quint16 port = kNtpPort,
                           int connectTimeoutMs = kNtpConnectTimeoutMs,
                           int replyTimeoutMs = kNtpReplyTimeoutMs,
                           bool byteSwap = true);
