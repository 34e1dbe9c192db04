/*
 * Fetches lists from the server and keeps the last one parsed. Both request methods go through
 * listExchange(), which hands a successful reply to parseReply() and takes the error text from the
 * reply otherwise.
 */
#include "dmsl.h"

#include "core/protocollog.h"
#include "server/sercom.h"
#include "server/wire/listreply.h"
#include "server/wire/statuscodes.h"

#include <QMutexLocker>

namespace {

const QString kBookingListRequest = QStringLiteral("'LBUCH','$p','$d'");

} // namespace

DMSL::DMSL(RiPlatform* platform, Sercom* sercom)
    : DMS(sercom)
    , m_platform(platform)
{ }

DMSL::~DMSL() = default;

int DMSL::dmshSendAndReceive(QString& request, QString& error)
{
    return listExchange(request, error, true);
}

int DMSL::dmshRead(QString& request, QString error)
{
    // The replacement is written into the caller's string, as request is a reference.
    if (!request.contains(QLatin1String("LBUCH")))
        request = kBookingListRequest;
    return listExchange(request, error, false);
}

int DMSL::listExchange(QString& request, QString& error, bool quietWhenNotSent)
{
    QByteArray reply(wire::kListReplyCapacity, '\0');
    wire::ReplyInfo info;
    QString text;
    int rc = m_sercom->exchangeDmsl(request, reply, info, text);
    // The buffer has a fixed capacity, so only the body's bytes are parsed, with the length
    // limited to the buffer.
    if (rc == 0)
        rc = parseReply(reply.left(qBound(0, int(info.bodyLength), reply.size())), error);
    else if (quietWhenNotSent && (rc == wire::kStatusOffline || rc == wire::kStatusPromptCancelled))
        return rc;
    else
        error = localReplyText(reply, info.bodyLength);
    if (rc != 0 && !error.isEmpty())
        logLine(error, 'F');
    return rc;
}

int DMSL::parseReply(const QByteArray& body, QString& error)
{
    if (body.isEmpty()) {
        error = QStringLiteral("Reply ist leer");
        return wire::kStatusEmptyReply;
    }
    wire::ListReply list;
    // Held until all three fields are replaced, so a reader never sees rows with another list's
    // columns. The mutex is not recursive: calling this while holding mutex() would deadlock.
    QMutexLocker locker(&m_mutex);
    const int rc = wire::parseListReply(body, &list);
    m_replyTitle = list.replyTitle;
    m_columnNames = list.columnNames;
    m_rows = list.rows;
    if (!list.errorText.isEmpty())
        error = list.errorText;
    return rc;
}
