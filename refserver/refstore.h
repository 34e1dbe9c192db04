#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <functional>

namespace refserver {

// Local wall-clock times, held as Qt::UTC times so that comparing and subtracting them
// needs no zone lookup: with TZ unset, glibc stats /etc/localtime for every local-time
// conversion, and a status record would make several of them.
QDateTime wallClockNow();
// From "yyyyMMddHHmm" or "yyyyMMddHHmmss"; invalid unless it is all digits and names a
// real date and time.
QDateTime wallClockTime(const QString& digits);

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
    QDateTime bookingDateTime() const; // wall clock, see wallClockTime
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
    // Those of one card whose booking time is from on (text order, yyyyMMddHHmmss).
    QList<StoredBooking> bookingsFrom(const QString& card, const QString& from) const;
    // The newest booking of the card that accept takes (any when accept is empty), among
    // those whose booking time sorts before `before` (all when it is empty). Reads the
    // index from the newest end, so the cost does not grow with the history.
    bool newestBooking(const QString& card,
                       const QString& before,
                       const std::function<bool(const StoredBooking&)>& accept,
                       StoredBooking* booking) const;
    bool lastBooking(const QString& card, StoredBooking* booking) const;

    // Inserts the switch unless it is stored already (a stored state survives restarts).
    bool seedSwitch(const QString& name, int state);
    bool switchState(const QString& name, int* state) const;
    bool setSwitchState(const QString& name, int state, QString* error);

private:
    QSqlQuery* prepared(const QString& where, bool newestFirst) const;
    static StoredBooking rowBooking(const QSqlQuery& q);
    bool query(const QString& where, const QVariantList& values, QList<StoredBooking>* result) const;

    QString m_connection;
    // Prepared once per query text: preparing costs more than running these small queries.
    mutable QHash<QString, QSqlQuery> m_prepared;
};

} // namespace refserver
