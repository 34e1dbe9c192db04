#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace refserver {

struct StoredBooking
{
    qint64 id = 0;
    QString card;
    char code = 0;
    QString bookingTime; // yyyyMMddHHmmss as the client sent it
    char offlineMark = '0';
    QDateTime arrival; // when the server received it
    QByteArray parameters; // the expanded parameters after the head

    bool isOffline() const { return offlineMark == '1'; }
    QDateTime bookingDateTime() const;
};

// The server's state in SQLite: bookings and switch states. One object per server,
// used only from the thread that opened it (a Qt SQL connection is thread-bound).
class RefStore
{
public:
    RefStore();
    ~RefStore();
    RefStore(const RefStore&) = delete;
    RefStore& operator=(const RefStore&) = delete;

    // An empty path keeps everything in memory.
    bool open(const QString& path, QString* error);
    void close();
    bool isOpen() const;

    bool addBooking(StoredBooking& booking, QString* error);
    // All bookings, or those of one card, in the order of booking time (then arrival).
    QList<StoredBooking> bookings(const QString& card = QString()) const;
    QList<StoredBooking> bookingsOn(const QString& card, const QDate& date) const;
    bool lastBooking(const QString& card, StoredBooking* booking) const;

    // Inserts the switch unless it is stored already (a stored state survives restarts).
    bool seedSwitch(const QString& name, int state);
    bool switchState(const QString& name, int* state) const;
    bool setSwitchState(const QString& name, int state, QString* error);

private:
    QList<StoredBooking> query(const QString& where, const QVariantList& values) const;

    QString m_connection;
    // Prepared once per query text: preparing costs more than running these small queries.
    mutable QHash<QString, QSqlQuery> m_prepared;
};

} // namespace refserver
