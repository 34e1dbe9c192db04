/*
 * Holds the connection for the request families and cuts reply buffers down to their text.
 */
#include "dms.h"

#include "server/wire/codepage.h"

DMS::DMS(Sercom* sercom)
    : QObject(nullptr)
    , m_sercom(sercom)
{ }

DMS::~DMS() = default;

QString localReplyText(const QByteArray& buffer, qint32 bodyLength)
{
    // A negative length yields an empty text.
    const int length = qBound(0, int(bodyLength), buffer.size());
    int end = 0;
    while (end < length && buffer.at(end) != '\0')
        ++end;
    return wire::fromCodePage(buffer.constData(), end);
}
