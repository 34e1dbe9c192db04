/*
 * Sends text requests over the server connection; both methods go through textRequest(), which
 * picks the exchange, prints a successful reply and logs a failed one.
 */
#include "dmsh.h"

#include "core/protocollog.h"
#include "server/sercom.h"

#include <QDebug>

namespace {

int textRequest(Sercom* sercom, bool list, QString& request, QString& error, const char* banner)
{
    QByteArray reply(wire::kListReplyCapacity, '\0');
    wire::ReplyInfo info;
    QString text;
    const int rc
        = list ? sercom->exchangeDmsl(request, reply, info, text) : sercom->exchangeDmsh(request, reply, info, text);
    if (rc != 0) {
        // Replaces the caller's text even when the reply is empty; only the log entry is skipped
        // then.
        error = localReplyText(reply, info.bodyLength);
        if (!error.isEmpty())
            logLine(error, 'F');
        return rc;
    }
    qDebug().noquote() << QLatin1String(banner) + localReplyText(reply, info.bodyLength);
    return 0;
}

} // namespace

DMSH::DMSH(Sercom* sercom)
    : DMS(sercom)
{ }

DMSH::~DMSH() = default;

int DMSH::dmshSendAndReceive(QString& request, QString& error)
{
    return textRequest(m_sercom, false, request, error, "----------------- DMSH::dmshSendAndReceive ---------------\n");
}

int DMSH::dmshRead(QString& request, QString error)
{
    // error is a copy here, so the caller gets the status alone and the text reaches only the log.
    return textRequest(m_sercom, true, request, error, "----------------- DMSH::dmshRead ---------------\n");
}
