// The request families of the server connection: parameter expansion, the DMSH and
// DMSL text exchanges, the two-step switch exchange and the booking exchange.

#include "core/catalogids.h"
#include "server/sercom.h"

#include "core/appevents.h"
#include "core/datecodes.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "platform/riplatform.h"
#include "server/dms.h"
#include "server/wire/booking.h"
#include "server/wire/codepage.h"
#include "server/wire/parameters.h"
#include "server/wire/statuscodes.h"
#include "server/wire/switchbody.h"

#include <QWidget>

namespace {

// DMSH and the second switch step have fixed limits; the other exchanges here follow the
// configured server time-out.
constexpr int kDmshTimeLimitMs = 500;
constexpr int kSwitchSetTimeLimitMs = 10000;
constexpr int kDateCode = 19;

// Server status codes are catalog ids; their texts take the request text as %1 and the
// status as %2, where they have those places at all (QString::arg warns otherwise).
QString statusText(int status, const QString& text)
{
    const QString pattern = ptxFirst(status);
    const QString number = QString::number(status);
    QString filled;
    filled.reserve(pattern.size() + text.size());
    // One pass over the pattern, so place marks inside the request text are not replaced in turn:
    // pattern "%1: %2" with text "A%2" and status 7 gives "A%2: 7". Chained arg calls would fill
    // the inner mark as well.
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        const QChar next = i + 1 < pattern.size() ? pattern.at(i + 1) : QChar();
        if (c == QLatin1Char('%') && next == QLatin1Char('1')) {
            filled.append(text);
            ++i;
        } else if (c == QLatin1Char('%') && next == QLatin1Char('2')) {
            filled.append(number);
            ++i;
        } else {
            filled.append(c);
        }
    }
    return filled;
}

// Hands the status back so that a failing path can report and return in one statement.
int reportStatus(Sercom& sercom, int status, const QString& text)
{
    sercom.reportError(statusText(status, text), 2);
    return status;
}

// Callers may hand over a smaller buffer than the family's reply capacity; the exchange
// writes up to the capacity.
void ensureCapacity(QByteArray& buffer, int capacity)
{
    if (buffer.size() < capacity)
        buffer.append(capacity - buffer.size(), '\0');
}

int textExchange(Sercom& sercom,
                 const char* family,
                 int timeLimitMs,
                 const QByteArray& expansion,
                 QByteArray& replyBuffer,
                 wire::ReplyInfo& replyInfo,
                 QString& text)
{
    if (!sercom.isLoggedIn())
        return reportStatus(sercom, wire::kStatusOffline, text);
    ensureCapacity(replyBuffer, wire::kListReplyCapacity);
    const wire::RequestHeader header = wire::packedHeader(family, sercom.requestUserField(), wire::kListReplyCapacity);
    if (!sercom.sendAndWait(header, expansion, &replyBuffer, replyInfo, timeLimitMs, false))
        return reportStatus(sercom, wire::kStatusExchangeFailed, text);
    if (sercom.lastPackingFailed()) {
        text = statusText(wire::kPackingFailedStatus, QString());
        return wire::kPackingFailedStatus; // reported when the packing failed
    }
    if (sercom.lastExchangeUnanswered())
        return replyInfo.status; // the connection has told the user why
    const int status = replyInfo.status;
    const int unpacked = sercom.unpackReply(replyBuffer, replyInfo, wire::kListReplyCapacity);
    // Enciphered bytes must never reach the list parser as if they were a reply; the
    // packing failure has been reported already.
    if (status == 0 && unpacked != 0) {
        replyBuffer.fill('\0');
        replyInfo.bodyLength = 0;
        text = statusText(wire::kPackingFailedStatus, wire::packingErrorArgument(unpacked));
        return wire::kPackingFailedStatus;
    }
    if (status == 0)
        return 0;
    text = localReplyText(replyBuffer, replyInfo.bodyLength);
    if (!text.isEmpty())
        sercom.reportError(text, 2);
    return reportStatus(sercom, status, text);
}

// Steps 2 to 6 of the booking exchange, on a request that is complete already.
// A new booking that cannot be sent is announced as kept offline; a stored one sent again
// is not: it was kept long before, and nothing new is saved.
int deliverBooking(Sercom& sercom,
                   const QByteArray& request,
                   QByteArray& replyBuffer,
                   wire::ReplyInfo& replyInfo,
                   QString& text,
                   bool announceOffline)
{
    if (!sercom.isLoggedIn()) {
        if (announceOffline && sercom.platform())
            sercom.platform()->showMessage(ptxFirst(kPtxBookingSavedOffline), 1);
        return reportStatus(sercom, wire::kStatusOffline, text);
    }
    ensureCapacity(replyBuffer, wire::kBookingReplyCapacity);
    const wire::RequestHeader header
        = wire::packedHeader(wire::kFamilyBooking, sercom.requestUserField(), wire::kBookingReplyCapacity);
    if (!sercom.sendAndWait(header, request, &replyBuffer, replyInfo, Sercom::serverTimeoutMs(), false))
        return reportStatus(sercom, wire::kStatusExchangeFailed, text);
    if (sercom.lastPackingFailed())
        return wire::kPackingFailedStatus; // not sent, reported already; the booking stays queued
    // No answer: the connection has said so, and the booking goes to the queue.
    if (sercom.lastExchangeUnanswered())
        return replyInfo.status != 0 ? int(replyInfo.status) : int(wire::kStatusExchangeFailed);
    if (replyInfo.status != 0) {
        // Refusals come in clear.
        text = ptxFirst(kPtxSendError).arg(localReplyText(replyBuffer, replyInfo.bodyLength));
        sercom.reportError(text, 2);
        sercom.postServerMessage(text);
        return reportStatus(sercom, wire::kStatusExchangeFailed, text);
    }
    // The server has taken the booking: a reply that cannot be read is reported by the
    // unpacking, but the booking must not be queued for a second delivery.
    if (sercom.unpackReply(replyBuffer, replyInfo, wire::kBookingReplyCapacity) != 0)
        return 0;
    const int length = qBound(0, int(replyInfo.bodyLength), replyBuffer.size());
    text = wire::bookingReplyText(replyBuffer.left(length));
    sercom.postServerMessage(text);
    return 0;
}

} // namespace

QByteArray Sercom::buildvldat(QString parameterText)
{
    wire::ParameterSource source;
    const RecordPtr status = m_statusRecord;
    if (status)
        source.statusRecord = status.data();
    if (!m_buttonLists.isEmpty() && m_buttonLists.first())
        source.firstButtonList = m_buttonLists.first().data();
    source.date = []() { return formatNow(kDateCode); };
    source.deviceId = [this]() {
        // Before the first login the identity comes from where the login takes it.
        QByteArray id = m_deviceId;
        if (id.isEmpty() && m_platform)
            id = m_platform->deviceId().toLatin1();
        return id;
    };
    source.ask = [this](const QString& label) {
        QWidget* parent = qobject_cast<QWidget*>(receiver());
        return m_platform ? m_platform->getText(label, ptxFirst(kPtxOkCancel), ptxSecond(kPtxOkCancel, true), parent)
                          : QString();
    };
    source.unknownLetter
        = [this](const QString& letter) { reportError(ptxFirst(kPtxUnknownBuildvldatParameter).arg(letter), 2); };
    return wire::expandParameters(parameterText, source);
}

int Sercom::exchangeDmsh(QString parameterText, QByteArray& replyBuffer, wire::ReplyInfo& replyInfo, QString& text)
{
    const QByteArray expansion = buildvldat(parameterText);
    return textExchange(*this, wire::kFamilyDmsh, kDmshTimeLimitMs, expansion, replyBuffer, replyInfo, text);
}

int Sercom::exchangeDmsl(QString parameterText, QByteArray& replyBuffer, wire::ReplyInfo& replyInfo, QString& text)
{
    const QByteArray expansion = buildvldat(parameterText);
    // Whatever made the expansion empty, it counts as a cancelled prompt here. exchangeDmsh has no
    // such check and sends an empty expansion too.
    if (expansion.isEmpty())
        return wire::kStatusPromptCancelled;
    return textExchange(*this, wire::kFamilyDmsl, serverTimeoutMs(), expansion, replyBuffer, replyInfo, text);
}

int Sercom::exchangeSwitch(QString parameterText, QByteArray& replyBuffer, wire::ReplyInfo& replyInfo, QString& text)
{
    wire::SwitchRecord record;
    const QByteArray query = wire::switchQueryBody(parameterText, record);
    if (!isLoggedIn())
        return reportStatus(*this, wire::kStatusOffline, text);
    ensureCapacity(replyBuffer, wire::kSwitchReplyCapacity);
    const wire::RequestHeader header
        = wire::packedHeader(wire::kFamilyDmsm, requestUserField(), wire::kSwitchReplyCapacity);
    if (!sendAndWait(header, query, &replyBuffer, replyInfo, serverTimeoutMs(), false)) {
        reportError(ptxFirst(kPtxSendError).arg(m_serverName), 2);
        return wire::kStatusExchangeFailed;
    }
    const int status = replyInfo.status;
    if (status > 0) {
        // Refusals come in clear.
        if (replyInfo.bodyLength > 0) {
            const int length = qBound(0, int(replyInfo.bodyLength), replyBuffer.size());
            text = wire::fromCodePage(replyBuffer.constData(), int(qstrnlen(replyBuffer.constData(), uint(length))));
            reportError(text, 2);
        }
        return status;
    }
    // Without the switch's true state the second step could set the wrong one: a reply
    // that was too long or does not unpack ends the exchange.
    if (status < 0)
        return reportStatus(*this, status, text);
    if (unpackReply(replyBuffer, replyInfo, wire::kSwitchReplyCapacity) != 0)
        return reportStatus(*this, wire::kStatusExchangeFailed, text);
    wire::switchRecordFromReply(replyBuffer, &record);

    if (record.r[0] != 0) {
        const bool activate = m_platform
            && m_platform->askQuestion(
                ptxFirst(kPtxButtonActive), ptxSecond(kPtxButtonActive, true), ptxSecond(kPtxSaveCancel, true));
        if (!activate)
            return 0;
    }

    const QByteArray set = wire::switchSetBody(parameterText, record);
    replyBuffer.fill('\0');
    if (!sendAndWait(header, set, &replyBuffer, replyInfo, kSwitchSetTimeLimitMs, true))
        return reportStatus(*this, wire::kStatusExchangeFailed, text);
    if (m_lastUnanswered)
        return replyInfo.status;
    if (replyInfo.status > 0) {
        reportError(ptxSecond(kPtxSwitchActivated, true), 2);
        return replyInfo.status;
    }
    if (replyInfo.status < 0)
        return reportStatus(*this, replyInfo.status, text);
    postServerMessage(ptxFirst(kPtxSwitchActivated));
    return 0;
}

int Sercom::sendBooking(
    QByteArray& request, QString parameterText, QByteArray& replyBuffer, wire::ReplyInfo& replyInfo, QString& text)
{
    // The first character of the parameter text is left out of the expansion. The request is
    // completed in place before the login state is checked, so the caller holds the finished bytes
    // for resendBooking even when the delivery fails.
    wire::completeBookingRequest(request, buildvldat(parameterText.mid(1)));
    return deliverBooking(*this, request, replyBuffer, replyInfo, text, true);
}

int Sercom::resendBooking(const QByteArray& request, QByteArray& replyBuffer, wire::ReplyInfo& replyInfo, QString& text)
{
    // Another expansion would put in the current date and record fields and could prompt the user
    // again.
    return deliverBooking(*this, request, replyBuffer, replyInfo, text, false);
}
