#pragma once

#include "data/buchungpersistence.h"
#include "data/queuejournal.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class RiPlatform;
class Sercom;

// Bookings and the offline queue. A booking that the server did not accept is kept in
// the queue, oldest first, and sent again later. Every change of the queue is a durable
// step in the journal beside the settings store before the call returns, so that an
// abrupt end of the program neither loses a booking nor sends a delivered one again;
// each step costs what the change is, not what the queue is. The settings store's copy
// follows when the queue changed: at once after the user deleted or sent one booking,
// shortly after a booking was queued or a run of deliveries, and at the end; with more
// than a thousand waiting, whose copy costs more than a booking should, at most once a
// minute and at the end.
class Buchung : public QObject
{
    Q_OBJECT

public:
    // Loads the queue: from the settings store or from the journal, whichever holds the
    // newer state; of two different states with the same serial, the journal's, whose
    // records are checksummed.
    Buchung(RiPlatform* platform, Sercom* sercom);
    ~Buchung() override;

    // 0 when the server accepted the booking or the user cancelled at the clock question;
    // otherwise the exchange's code, and the booking is in the queue.
    int book(QString parameters, QString& resultText);

    int queueCount() const;
    QList<BuchungEntry> queuedEntries() const;
    // An empty entry for an index outside the queue.
    BuchungEntry entryAt(int index) const;
    void removeAt(int index);
    void removeAll();

    // True when the booking went out to the server in an earlier run that ended before
    // the answer was recorded: it may have been delivered. Sent again only by resend.
    bool isPossiblyDelivered(int index) const;

    int resend(int index, QString& errorText);
    // Newest first, until the queue is empty or one fails; bookings possibly delivered
    // already stay queued.
    int resendAll(QString& errorText);

    // Brings the journal and the settings store up to the queue; writes nothing when both
    // hold it. False when neither holds it afterwards; the queue then stays in memory, the
    // user is told, and the next change or save writes it again.
    bool saveQueue();

private:
    using Step = std::function<bool(QueueJournal&, qint64, QString*)>;

    void loadQueue();
    void recoverDamaged(const QueueJournal::Contents& contents,
                        const QList<BuchungEntry>& stored,
                        bool inStore,
                        qint64 storeSerial);
    void setSending(const BuchungEntry& entry, bool sending);
    int deliver(const BuchungEntry& entry, QString& text, bool storeNow);
    void queueOffline(QByteArray request, const QString& parameters, bool notLoggedIn);
    // One change made durable: the journal step (or a rewrite when one is due), with the
    // settings store as the fallback. False when neither took it; the user is told.
    bool commit(const Step& step, bool storeNow);
    bool writeJournal(const Step& step);
    bool writeStoreNow();
    bool writeStore(QString* error);
    void remove(int index, bool storeNow);

    QPointer<RiPlatform> m_platform;
    QPointer<Sercom> m_sercom;
    QList<BuchungEntry> m_queue;
    QueueJournal m_journal;
    // Grows with every change; the journal and the store each record the serial of the
    // state they hold, so the newer of the two is known at start-up.
    qint64 m_serial = 0;
    qint64 m_journalSerial = -1;
    qint64 m_storeSerial = -1;
    QString m_journalError;
    QTimer m_storeTimer;
};

// The offline bookings page's text for a stored request: the kind (from the booking code,
// "B" and "E" by name), ":", a tab and the booking time as "dd.MM.yyyy hh:mm:ss". The
// request bytes are in the server's 8-bit code page.
QString bookingRowText(const QByteArray& request);
