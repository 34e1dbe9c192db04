#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Request and reply frames of the time server protocol. Integers in the frame headers
// are big-endian on the wire; the structures below hold them in host order.
namespace wire {

constexpr int kRequestHeaderSize = 64;
constexpr int kReplyHeaderSize = 8;
constexpr int kFamilyNameSize = 30;
constexpr int kUserFieldSize = 20;

// requestKind values
constexpr quint8 kRequestLogout = 1;
constexpr quint8 kRequestLogin = 7;
constexpr quint8 kRequestPacked = 11;

// familyName values
constexpr char kFamilyDmsd[] = "DMSD";
constexpr char kFamilyDmsh[] = "DMSH";
constexpr char kFamilyDmsl[] = "DMSL";
constexpr char kFamilyDmsm[] = "DMSM";
constexpr char kFamilyBooking[] = "z004";

// replyCapacity values
constexpr int kLoginRecordSize = 64;
constexpr int kListReplyCapacity = 60000;
constexpr int kSwitchReplyCapacity = 112;
constexpr int kBookingReplyCapacity = 256;

// The largest body any request of the client asks for; the server may size on it.
constexpr int kMaxReplyCapacity = kListReplyCapacity;

struct RequestHeader
{
    quint8 requestKind = 0;
    quint8 reserved1 = 0;
    QByteArray familyName; // up to 30 bytes, written up to its first zero byte
    QByteArray userField; // up to 20 bytes, written up to its first zero byte
    quint16 reserved52 = 0;
    quint16 reserved54 = 0;
    qint32 payloadLength = 0;
    qint32 replyCapacity = 0;
};

// The reply header in host order. Besides the server's values, status holds -1 for a
// reply longer than the capacity and the socket error number for an exchange that
// ended without a reply.
struct ReplyInfo
{
    qint8 status = 0;
    quint8 reserved1 = 0;
    quint16 reserved2 = 0;
    qint32 bodyLength = 0;
};

// 64 bytes, big-endian integers; string fields cut to their width and zero-filled.
QByteArray encodeRequestHeader(const RequestHeader& header);
// Reads the first 64 bytes of data. False when fewer are given. String fields are
// returned up to their first zero byte.
bool decodeRequestHeader(const QByteArray& data, RequestHeader* header);
// Header followed by the payload; payloadLength is written as the header holds it.
QByteArray buildRequestFrame(const RequestHeader& header, const QByteArray& payload);

QByteArray encodeReplyHeader(const ReplyInfo& info);
// Reads the first 8 bytes of data. False when fewer are given.
bool decodeReplyHeader(const QByteArray& data, ReplyInfo* info);
// Reply header with status and bodyLength = body size, followed by the body.
QByteArray buildReplyFrame(qint8 status, const QByteArray& body);

// "Aent" and the device identity as text, at most 16 characters, stopping before the
// first blank. Login, logout, status record and button lists; first 20 key bytes.
QByteArray connectionUserField(const QByteArray& deviceId);
// "Aent" and the device identity's hexadecimal digit pairs as bytes, at most 16,
// stopping before the first byte 0x00 or 0x20. DMSH, DMSL, DMSM and z004.
QByteArray requestUserField(const QByteArray& deviceId);

// Login: kind 7, "DMSD", connection form, replyCapacity 64, no payload.
RequestHeader loginHeader(const QByteArray& connectionField);
// Logout: kind 1, "DMSD", connection form, everything else 0.
RequestHeader logoutHeader(const QByteArray& connectionField);
// Packed request: kind 11; payloadLength is set when the payload has been packed.
RequestHeader packedHeader(const char* familyName, const QByteArray& userField, qint32 replyCapacity);

} // namespace wire
