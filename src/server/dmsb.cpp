#include "dmsb.h"

DMSB::DMSB(Sercom* sercom)
    : DMS(sercom)
{ }

DMSB::~DMSB() = default;

int DMSB::dmshSendAndReceive(QString& request, QString& error)
{
    Q_UNUSED(request)
    Q_UNUSED(error)
    return 1;
}

int DMSB::dmshRead(QString& request, QString error)
{
    Q_UNUSED(request)
    Q_UNUSED(error)
    return 1;
}
