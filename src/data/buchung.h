#pragma once

#include "data/buchungpersistence.h"
#include "data/queuejournal.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class RiPlatform;
class Sercom;

// Bookings and the offline queue. A booking that the server did not accept is kept in
// the queue, oldest first, and sent again later. Every change that adds a booking to the
// queue or removes a delivered one is written before the call returns, to the settings
// store and to a durable copy beside it, so that an abrupt end of the program neither
// loses a booking nor sends a delivered one again.
class Buchung : public QObject
{
    Q_OBJECT

public:
    // Loads the queue: from the settings store, or from the durable copy when the store
    // lost it or holds an older state.
    Buchung(RiPlatform* platform, Sercom* sercom);
    ~Buchung() override;

    // 0 when the server accepted the booking or the user cancelled at the clock question;
    // otherwise the exchange's code, and the booking is in the queue.
    int book(QString parameters, QString& resultText);

    int queueCount() const;
    QList<BuchungEntry> queuedEntries() const;
    // An empty entry for an index outside the queue.
    BuchungEntry entryAt(int index) const;
    // Does not save.
    void removeAt(int index);
    void removeAll();

    int resend(int index, QString& errorText);
    // Newest first, until the queue is empty or one fails.
    int resendAll(QString& errorText);

    // Writes the queue under "rt750_buchung_rq" and to the durable copy. False when
    // neither holds it afterwards; the queue then stays in memory, the user is told, and
    // the next save writes it again.
    bool saveQueue();

private:
    void loadQueue();
    int deliver(const BuchungEntry& entry, QString& text);
    bool writeStore(QString* error);

    QPointer<RiPlatform> platform;
    QPointer<Sercom> sercom;
    QList<BuchungEntry> queue;
    QueueJournal journal;
    // Grows with every save; tells which of store and copy is newer.
    qint64 serial = 0;
};
