#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class Sercom;

// The first bodyLength bytes of a reply buffer as local 8-bit text, up to the first zero
// byte; a length outside the buffer is cut to it.
QString localReplyText(const QByteArray& buffer, qint32 bodyLength);

// A request family: hands a parameter text that the server defined to one of the
// server connection's exchanges. Results are status values, 0 success.
class DMS : public QObject
{
    Q_OBJECT

public:
    explicit DMS(Sercom* sercom);
    ~DMS() override;

    virtual int dmshSendAndReceive(QString& request, QString& error) = 0;
    // The error text is the family's own; the caller does not see it.
    virtual int dmshRead(QString& request, QString error) = 0;

protected:
    Sercom* m_sercom;
};
