/*
 * Answers both calls with kStatusEmptyReply, sends nothing and leaves request and error as they
 * were.
 */
#include "dmsb.h"

#include "server/wire/statuscodes.h"

DMSB::DMSB(Sercom* sercom)
    : DMS(sercom)
{ }

DMSB::~DMSB() = default;

int DMSB::dmshSendAndReceive(QString& request, QString& error)
{
    Q_UNUSED(request)
    Q_UNUSED(error)
    return wire::kStatusEmptyReply;
}

int DMSB::dmshRead(QString& request, QString error)
{
    Q_UNUSED(request)
    Q_UNUSED(error)
    return wire::kStatusEmptyReply;
}
