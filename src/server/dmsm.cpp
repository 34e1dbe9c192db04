/*
 * Runs both switch operations through the connection's one switch exchange; the two differ in the
 * reply size they start with and in whether the caller sees the error text.
 */
#include "dmsm.h"

#include "core/protocollog.h"
#include "server/sercom.h"

namespace {

int switchRequest(Sercom* sercom, QString& request, QString& error, int bufferSize)
{
    // The reply stays local: callers get the return code.
    QByteArray reply(bufferSize, '\0');
    wire::ReplyInfo info;
    const int rc = sercom->exchangeSwitch(request, reply, info, error);
    if (rc != 0 && !error.isEmpty())
        logLine(error, 'F');
    return rc;
}

} // namespace

DMSM::DMSM(Sercom* sercom)
    : DMS(sercom)
{ }

DMSM::~DMSM() = default;

int DMSM::dmshSendAndReceive(QString& request, QString& error)
{
    return switchRequest(m_sercom, request, error, wire::kSwitchReplyCapacity);
}

int DMSM::dmshRead(QString& request, QString error)
{
    return switchRequest(m_sercom, request, error, wire::kListReplyCapacity);
}
