/*
 * Translates request and reply headers between structs and their fixed big-endian byte layouts,
 * and joins them with their payloads into frames. Encoders append fields in wire order and
 * decoders read the same fields at fixed offsets, so a layout change has to be made on both sides.
 * The remaining functions derive the user fields from a device id and prefill headers for login,
 * logout and packed requests.
 */
#include "frame.h"

#include <QtEndian>

namespace wire {

namespace {

// Adds exactly width bytes whatever the text, which keeps later fields at their offsets. Text ends
// at its first zero or at width; when it fills the field there is no terminating zero.
void appendField(QByteArray& out, const QByteArray& text, int width)
{
    int length = text.indexOf('\0');
    if (length < 0)
        length = text.size();
    length = qMin(length, width);
    out.append(text.constData(), length);
    out.append(width - length, '\0');
}

// Stops at width, so a full field without a zero reads correctly. The caller must make sure that
// width bytes are there.
QByteArray readField(const char* data, int width)
{
    int length = 0;
    while (length < width && data[length] != '\0')
        ++length;
    return QByteArray(data, length);
}

template <typename T>
void appendBig(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToBigEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

} // namespace

// The order of the appends is the layout: decodeRequestHeader expects the fields after the first
// two bytes at 2, 32, 52, 54, 56 and 60.
QByteArray encodeRequestHeader(const RequestHeader& header)
{
    QByteArray out;
    out.reserve(kRequestHeaderSize);
    out.append(char(header.requestKind));
    out.append(char(header.reserved1));
    appendField(out, header.familyName, kFamilyNameSize);
    appendField(out, header.userField, kUserFieldSize);
    appendBig<quint16>(out, header.reserved52);
    appendBig<quint16>(out, header.reserved54);
    appendBig<qint32>(out, header.payloadLength);
    appendBig<qint32>(out, header.replyCapacity);
    return out;
}

bool decodeRequestHeader(const QByteArray& data, RequestHeader* header)
{
    // Longer data is accepted, so a whole frame can be passed. On false the header is untouched.
    if (!header || data.size() < kRequestHeaderSize)
        return false;
    const char* p = data.constData();
    header->requestKind = quint8(p[0]);
    header->reserved1 = quint8(p[1]);
    header->familyName = readField(p + 2, kFamilyNameSize);
    header->userField = readField(p + 32, kUserFieldSize);
    header->reserved52 = qFromBigEndian<quint16>(p + 52);
    header->reserved54 = qFromBigEndian<quint16>(p + 54);
    header->payloadLength = qFromBigEndian<qint32>(p + 56);
    header->replyCapacity = qFromBigEndian<qint32>(p + 60);
    return true;
}

// The header is encoded as given; payloadLength is not taken from payload, so the caller sets it
// beforehand.
QByteArray buildRequestFrame(const RequestHeader& header, const QByteArray& payload)
{
    QByteArray frame = encodeRequestHeader(header);
    frame.append(payload);
    return frame;
}

QByteArray encodeReplyHeader(const ReplyInfo& info)
{
    QByteArray out;
    out.reserve(kReplyHeaderSize);
    out.append(char(info.status));
    out.append(char(info.reserved1));
    appendBig<quint16>(out, info.reserved2);
    appendBig<qint32>(out, info.bodyLength);
    return out;
}

bool decodeReplyHeader(const QByteArray& data, ReplyInfo* info)
{
    if (!info || data.size() < kReplyHeaderSize)
        return false;
    const char* p = data.constData();
    // The status is signed: byte 0xFF reads as -1.
    info->status = qint8(p[0]);
    info->reserved1 = quint8(p[1]);
    info->reserved2 = qFromBigEndian<quint16>(p + 2);
    info->bodyLength = qFromBigEndian<qint32>(p + 4);
    return true;
}

// Unlike buildRequestFrame, this sets the length from the body itself.
QByteArray buildReplyFrame(qint8 status, const QByteArray& body)
{
    ReplyInfo info;
    info.status = status;
    info.bodyLength = body.size();
    return encodeReplyHeader(info) + body;
}

// "Aent" plus at most 16 characters makes at most 20 bytes, the length buildKeyMaterial takes from
// it. The id ends at its first blank or zero.
QByteArray connectionUserField(const QByteArray& deviceId)
{
    QByteArray field("Aent");
    for (int i = 0; i < deviceId.size() && i < 16; ++i) {
        if (deviceId.at(i) == ' ' || deviceId.at(i) == '\0')
            break;
        field.append(deviceId.at(i));
    }
    return field;
}

QByteArray requestUserField(const QByteArray& deviceId)
{
    // Here the id is hex text and the limit of 16 counts decoded bytes: "31323334" gives
    // "Aent1234".
    const QByteArray bytes = QByteArray::fromHex(deviceId);
    QByteArray field("Aent");
    for (int i = 0; i < bytes.size() && i < 16; ++i) {
        if (bytes.at(i) == '\0' || bytes.at(i) == ' ')
            break;
        field.append(bytes.at(i));
    }
    return field;
}

RequestHeader loginHeader(const QByteArray& connectionField)
{
    RequestHeader header;
    header.requestKind = kRequestLogin;
    header.familyName = kFamilyDmsd;
    header.userField = connectionField;
    header.replyCapacity = kLoginRecordSize;
    return header;
}

RequestHeader logoutHeader(const QByteArray& connectionField)
{
    RequestHeader header;
    header.requestKind = kRequestLogout;
    header.familyName = kFamilyDmsd;
    header.userField = connectionField;
    return header;
}

// The payload length is not set here, since it is known only after packPayload has run; fill it in
// before building the frame.
RequestHeader packedHeader(const char* familyName, const QByteArray& userField, qint32 replyCapacity)
{
    RequestHeader header;
    header.requestKind = kRequestPacked;
    header.familyName = familyName;
    header.userField = userField;
    header.replyCapacity = replyCapacity;
    return header;
}

} // namespace wire
