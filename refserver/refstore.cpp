/*
 * Keeps bookings and switch states in one SQLite database behind a named Qt connection. open() has
 * to succeed first; before that, and after close(), reads come back empty or false and writes
 * fail. Bookings are read through cached SELECT statements that share one column list and one row
 * reader. Booking times are digit text with the year first, so text order is time order, and the
 * range queries rest on that.
 */
#include "refstore.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace refserver {

namespace {

// Qt keeps connection names in one process-wide table, so each store takes its own number; a
// shared name would make one store replace the other's connection.
QAtomicInt connectionCounter;

// Run in this order at every open, so each statement must be harmless on a database that already
// has the tables. An index can only follow its table.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS bookings ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " card TEXT NOT NULL,"
    " code TEXT NOT NULL,"
    " booking_time TEXT NOT NULL,"
    " offline_mark TEXT NOT NULL,"
    " arrival TEXT NOT NULL,"
    " parameters BLOB NOT NULL)",
    // In the order the queries read, so the newest booking of a card is one index step.
    "DROP INDEX IF EXISTS bookings_card",
    "CREATE INDEX IF NOT EXISTS bookings_card_time ON bookings (card, booking_time, arrival)",
    "CREATE TABLE IF NOT EXISTS switches ("
    " name TEXT PRIMARY KEY,"
    " state INTEGER NOT NULL)",
};

QString markText(char c)
{
    return QString(QLatin1Char(c));
}

// Reverse of markText: the first character, or 0 for empty text.
char markChar(const QString& s)
{
    return s.isEmpty() ? char(0) : s.at(0).toLatin1();
}

} // namespace

QDateTime wallClockNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Relabels the local clock reading without converting it: 14:30 local becomes 14:30 marked
    // UTC. Compare it only with values made the same way, not with real UTC times.
    return QDateTime(now.date(), now.time(), Qt::UTC);
}

QDateTime wallClockTime(const QString& digits)
{
    if (digits.size() != 12 && digits.size() != 14)
        return QDateTime();
    // toInt() alone would accept a sign or leading blanks within a group, such as "+5", so every
    // character is checked first.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QDateTime();
    }
    const auto number = [&digits](int from, int count) { return digits.midRef(from, count).toInt(); };
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    // Twelve digits mean no seconds: "202403071405" gives 7 March 2024, 14:05:00.
    const QTime time(number(8, 2), number(10, 2), digits.size() == 14 ? number(12, 2) : 0);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

QDateTime StoredBooking::bookingDateTime() const
{
    // Stricter than wallClockTime: a stored time of 12 digits gives an invalid result here.
    return bookingTime.size() == 14 ? wallClockTime(bookingTime) : QDateTime();
}

RefStore::RefStore()
    : m_connection(QStringLiteral("refserver-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{ }

RefStore::~RefStore()
{
    close();
}

bool RefStore::open(const QString& path, QString* error)
{
    // Lets a store be opened again; cached queries of the previous connection must not survive.
    close();
    {
        // The handle and the query live in this inner block because removeDatabase() below needs
        // every user of the connection gone.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(path.isEmpty() ? QStringLiteral(":memory:") : path);
        if (!db.open()) {
            if (error)
                *error = QStringLiteral("database %1: %2").arg(path, db.lastError().text());
        } else {
            QSqlQuery q(db);
            bool ok = true;
            for (const char* statement : kSchema) {
                if (!q.exec(QLatin1String(statement))) {
                    if (error)
                        *error = QStringLiteral("database %1: %2").arg(path, q.lastError().text());
                    ok = false;
                    break;
                }
            }
            if (ok)
                return true;
            // Statements that ran before the failing one stay in effect, as no transaction
            // surrounds them. The connection is then removed, so isOpen() reports false.
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connection);
    return false;
}

void RefStore::close()
{
    // The cached queries hold on to the connection and have to go before it is removed.
    m_prepared.clear();
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        // The false argument stops Qt from opening the database again just to hand out the handle.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool RefStore::isOpen() const
{
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

// Sets booking.id on success only; error may be null.
bool RefStore::addBooking(StoredBooking& booking, QString* error)
{
    if (!isOpen()) {
        if (error)
            *error = QStringLiteral("database not open");
        return false;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("INSERT INTO bookings (card, code, booking_time, offline_mark, arrival, parameters)"
                             " VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(booking.card);
    q.addBindValue(markText(booking.code));
    q.addBindValue(booking.bookingTime);
    q.addBindValue(markText(booking.offlineMark));
    // The same format is parsed in rowBooking, and the text is also the second sort key after the
    // booking time.
    q.addBindValue(booking.arrival.toString(Qt::ISODateWithMs));
    // A null byte array would be bound as SQL NULL, which the NOT NULL column refuses; an empty
    // one is stored as an empty blob.
    q.addBindValue(booking.parameters.isNull() ? QByteArray("") : booking.parameters);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    booking.id = q.lastInsertId().toLongLong();
    return true;
}

// The returned query belongs to m_prepared and dies with close(). The where text is appended
// directly, so it must start with a blank; values belong in placeholders, which keeps the number
// of cached texts small.
QSqlQuery* RefStore::prepared(const QString& where, bool newestFirst) const
{
    if (!isOpen())
        return nullptr;
    // The descending form names every index column in reverse, so SQLite can walk the index
    // backwards. The id settles ties in order of insertion.
    const QString text
        = QStringLiteral("SELECT id, card, code, booking_time, offline_mark, arrival, parameters FROM bookings") + where
        + (newestFirst ? QStringLiteral(" ORDER BY card DESC, booking_time DESC, arrival DESC, id DESC")
                       : QStringLiteral(" ORDER BY booking_time, arrival, id"));
    auto found = m_prepared.find(text);
    if (found == m_prepared.end()) {
        QSqlQuery fresh(QSqlDatabase::database(m_connection, false));
        fresh.setForwardOnly(true);
        // A failed prepare is not cached, so the next call tries again.
        if (!fresh.prepare(text))
            return nullptr;
        found = m_prepared.insert(text, fresh);
    }
    return &found.value();
}

StoredBooking RefStore::rowBooking(const QSqlQuery& q)
{
    // Column numbers follow the SELECT list in prepared(); change both together.
    StoredBooking b;
    b.id = q.value(0).toLongLong();
    b.card = q.value(1).toString();
    b.code = markChar(q.value(2).toString());
    b.bookingTime = q.value(3).toString();
    b.offlineMark = markChar(q.value(4).toString());
    b.arrival = QDateTime::fromString(q.value(5).toString(), Qt::ISODateWithMs);
    b.parameters = q.value(6).toByteArray();
    return b;
}

bool RefStore::query(const QString& where, const QVariantList& values, QList<StoredBooking>* result) const
{
    result->clear();
    QSqlQuery* q = prepared(where, false);
    if (!q)
        return false;
    // Positions count from 0 in the order of the question marks in where.
    for (int i = 0; i < values.size(); ++i)
        q->bindValue(i, values.at(i));
    if (!q->exec())
        return false;
    while (q->next())
        result->append(rowBooking(*q));
    q->finish();
    return true;
}

QList<StoredBooking> RefStore::bookings(const QString& card) const
{
    QList<StoredBooking> result;
    // A failed query also yields an empty list, here and in the two range reads below.
    if (card.isEmpty())
        query(QString(), {}, &result);
    else
        query(QStringLiteral(" WHERE card = ?"), {card}, &result);
    return result;
}

QList<StoredBooking> RefStore::bookingsOn(const QString& card, const QDate& date) const
{
    const QString day = date.toString(QStringLiteral("yyyyMMdd"));
    QList<StoredBooking> result;
    // The colon is the character after '9', so the range takes the whole day: for "20240307" it
    // includes "20240307235959" and leaves out "20240308000000".
    query(QStringLiteral(" WHERE card = ? AND booking_time >= ? AND booking_time < ?"),
          {card, day, day + QStringLiteral(":")},
          &result);
    return result;
}

QList<StoredBooking> RefStore::bookingsFrom(const QString& card, const QString& from) const
{
    QList<StoredBooking> result;
    // A shorter text works as a prefix: "20240307" starts at midnight of that day.
    query(QStringLiteral(" WHERE card = ? AND booking_time >= ?"), {card, from}, &result);
    return result;
}

bool RefStore::newestBooking(const QString& card,
                             const QString& before,
                             const std::function<bool(const StoredBooking&)>& accept,
                             StoredBooking* booking) const
{
    // Read newest first from the index; the first row is normally the one taken.
    QSqlQuery* q = before.isEmpty() ? prepared(QStringLiteral(" WHERE card = ?"), true)
                                    : prepared(QStringLiteral(" WHERE card = ? AND booking_time < ?"), true);
    if (!q)
        return false;
    q->bindValue(0, card);
    if (!before.isEmpty())
        q->bindValue(1, before);
    if (!q->exec())
        return false;
    bool found = false;
    // The cached query is still running while accept is called, so accept must not start the same
    // query on this store.
    while (!found && q->next()) {
        const StoredBooking b = rowBooking(*q);
        if (!accept || accept(b)) {
            *booking = b;
            found = true;
        }
    }
    // The loop normally stops with rows left; without this the open read would linger on the
    // connection.
    q->finish();
    return found;
}

bool RefStore::lastBooking(const QString& card, StoredBooking* booking) const
{
    return newestBooking(card, QString(), nullptr, booking);
}

bool RefStore::seedSwitch(const QString& name, int state)
{
    if (!isOpen())
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // An existing row is left alone and still counts as success.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO switches (name, state) VALUES (?, ?)"));
    q.addBindValue(name);
    q.addBindValue(state);
    return q.exec();
}

bool RefStore::switchState(const QString& name, int* state) const
{
    if (!isOpen())
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT state FROM switches WHERE name = ?"));
    q.addBindValue(name);
    // A failed query and an unknown name both return false and leave state unchanged.
    if (!q.exec() || !q.next())
        return false;
    *state = q.value(0).toInt();
    return true;
}

bool RefStore::setSwitchState(const QString& name, int state, QString* error)
{
    if (!isOpen()) {
        if (error)
            *error = QStringLiteral("database not open");
        return false;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // The name is the primary key, so this overwrites a stored state or adds a switch that was
    // never seeded.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO switches (name, state) VALUES (?, ?)"));
    q.addBindValue(name);
    q.addBindValue(state);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    return true;
}

} // namespace refserver
