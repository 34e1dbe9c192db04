#pragma once

#include "dms.h"
#include "platform/riplatform.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>

// Lists from the server (attendees, bookings of a day, business card). The last parsed
// list stays until the next one; whoever reads it holds mutex() meanwhile.
class DMSL : public DMS
{
    Q_OBJECT

public:
    DMSL(RiPlatform* platform, Sercom* sercom);
    ~DMSL() override;

    // The list named by the request. 99: a prompt was cancelled, nothing was sent.
    int dmshSendAndReceive(QString& request, QString& error) override;
    // The booking list: a request without "LBUCH" becomes the one of today's own bookings.
    int dmshRead(QString& request, QString error) override;

    // Parses a list reply body into the fields. 1 for an empty body (error text
    // "Reply ist leer"; the fields keep the previous list), otherwise 0; an "e" record's
    // text goes to error.
    int parseReply(const QByteArray& body, QString& error);

    QMutex& mutex() { return m_mutex; }
    const QString& replyTitle() const { return m_replyTitle; }
    const QStringList& columnNames() const { return m_columnNames; }
    const QList<QStringList>& rows() const { return m_rows; }
    int rowCount() const { return m_rows.size(); }

protected:
    QPointer<RiPlatform> m_platform;

private:
    // One list exchange and its parse. With quietWhenNotSent, "not logged in" (4) and a
    // cancelled prompt (99) come back without an error text.
    int listExchange(QString& request, QString& error, bool quietWhenNotSent);

    QMutex m_mutex;
    QString m_replyTitle;
    QStringList m_columnNames;
    QList<QStringList> m_rows;
};
