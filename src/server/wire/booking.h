#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The booking request of family "z004": a 28-byte head, the expanded parameters, a
// blank fill to 100 bytes and 155 zero bytes.
namespace wire {

constexpr int kBookingHeadSize = 28;
constexpr int kBookingOfflineMarkOffset = 8;
constexpr int kBookingCodeOffset = 10;
constexpr int kBookingTimeOffset = 11;
constexpr int kBookingTimeSize = 14; // yyyyMMddHHmmss
constexpr int kBookingFillSize = 100;
constexpr int kBookingZeroTailSize = 155;

// Offline mark '0', the code as Latin-1, the time as "yyyyMMddHHmmss".
QByteArray buildBookingHead(QChar code, const QDateTime& time);
// Appends the expansion, fills with blanks to 100 bytes, then appends 155 zeros.
void completeBookingRequest(QByteArray& request, const QByteArray& expansion);
// Sets the offline mark to '1'; false when the request is shorter than the head.
bool setOfflineMark(QByteArray& request);

// The reply text: body from its second byte, UTF-8, every blank after a blank removed.
QString bookingReplyText(const QByteArray& body);

// Server side.
struct BookingRequest
{
    char offlineMark = 0;
    char code = 0;
    QByteArray time; // 14 digits
    QDateTime bookingTime; // invalid when the digits are not a time
    QByteArray parameters; // the expansion, blank fill and zero tail removed
};
// False with a reason when the payload is shorter than 28 bytes or its fixed head
// bytes are not the booking head's.
bool parseBookingRequest(const QByteArray& payload, BookingRequest* request, QString* error);

} // namespace wire
