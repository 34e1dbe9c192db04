/*
 * Builds the fixed-layout booking request, reads it back, and tidies the text of its reply. A
 * sender calls buildBookingHead, then completeBookingRequest on the same buffer; setOfflineMark
 * can change its one byte at any time once the head exists. parseBookingRequest takes the layers
 * off again, relying on the same head constants and offsets.
 */
#include "booking.h"

namespace wire {

namespace {

const char kHeadStart[] = {0x48, 0x00, 0x00, 0x00, 0x00, 0x00, char(0xFE), 0x00};
const char kHeadEnd[] = {0x03, 0x04, 0x0C};

} // namespace

QByteArray buildBookingHead(QChar code, const QDateTime& time)
{
    QByteArray head(kHeadStart, sizeof(kHeadStart));
    head.append('0');
    head.append(' ');
    head.append(code.toLatin1());
    // Padding and cutting to 14 keeps the head at 8 + 3 + 14 + 3 = 28 bytes. An invalid time
    // formats to an empty string and so goes out as fourteen '0' digits, which parse back to an
    // invalid bookingTime.
    head.append(time.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1().leftJustified(kBookingTimeSize, '0', true));
    head.append(kHeadEnd, sizeof(kHeadEnd));
    return head;
}

void completeBookingRequest(QByteArray& request, const QByteArray& expansion)
{
    request.append(expansion);
    // The fill counts the head too: 28 bytes plus a 10-byte expansion get 62 blanks, and with the
    // zeros the request is 255 bytes. A request already at 100 bytes or more gets no blanks and is
    // not cut.
    if (request.size() < kBookingFillSize)
        request.append(kBookingFillSize - request.size(), ' ');
    request.append(kBookingZeroTailSize, '\0');
}

bool setOfflineMark(QByteArray& request)
{
    if (request.size() < kBookingHeadSize)
        return false;
    request[kBookingOfflineMarkOffset] = '1';
    return true;
}

QString bookingReplyText(const QByteArray& body)
{
    if (body.size() <= 1)
        return QString();
    QByteArray text = body.mid(1);
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    const QString decoded = QString::fromUtf8(text);
    QString result;
    result.reserve(decoded.size());
    for (const QChar c : decoded) {
        // Looking at the end of result rather than at the previous input character shrinks a run
        // of any length to one blank.
        if (c == QLatin1Char(' ') && result.endsWith(QLatin1Char(' ')))
            continue;
        result.append(c);
    }
    return result;
}

bool parseBookingRequest(const QByteArray& payload, BookingRequest* request, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!request)
        return fail(QStringLiteral("no booking request given"));
    if (payload.size() < kBookingHeadSize)
        return fail(QStringLiteral("booking request of %1 bytes is shorter than its head").arg(payload.size()));
    // The size check above keeps these reads in range. The bytes at 8 and at 10 to 24 vary per
    // request and are not compared; 25 is where the 14 time digits end.
    if (!payload.startsWith(QByteArray(kHeadStart, sizeof(kHeadStart))) || payload.at(9) != ' '
        || payload.mid(25, 3) != QByteArray(kHeadEnd, sizeof(kHeadEnd)))
        return fail(QStringLiteral("booking request head is not valid"));
    *request = BookingRequest();
    request->offlineMark = payload.at(kBookingOfflineMarkOffset);
    request->code = payload.at(kBookingCodeOffset);
    request->time = payload.mid(kBookingTimeOffset, kBookingTimeSize);
    request->bookingTime = QDateTime::fromString(QString::fromLatin1(request->time), QStringLiteral("yyyyMMddHHmmss"));
    QByteArray parameters = payload.mid(kBookingHeadSize);
    // The zeros lie outside the blanks, so they must go first; otherwise the blank loop would stop
    // at once. Blanks that ended the expansion itself look like fill and are removed as well.
    while (parameters.endsWith('\0'))
        parameters.chop(1);
    while (parameters.endsWith(' '))
        parameters.chop(1);
    request->parameters = parameters;
    return true;
}

} // namespace wire
