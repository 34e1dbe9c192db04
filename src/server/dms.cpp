#include "dms.h"

DMS::DMS(Sercom* sercom)
    : QObject(nullptr)
    , sercom(sercom)
{ }

DMS::~DMS() = default;

QString localReplyText(const QByteArray& buffer, qint32 bodyLength)
{
    const int length = qBound(0, int(bodyLength), buffer.size());
    int end = 0;
    while (end < length && buffer.at(end) != '\0')
        ++end;
    return QString::fromLocal8Bit(buffer.constData(), end);
}
