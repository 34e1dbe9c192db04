#include "server/buchung.h"

#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "data/settingskeys.h"
#include "data/storedvalue.h"
#include "platform/riplatform.h"
#include "server/sercom.h"
#include "server/wire/booking.h"
#include "server/wire/codepage.h"
#include "server/wire/statuscodes.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>

namespace {

// A larger clock difference (seconds) asks whether the network time is to be used.
constexpr qint64 kClockTolerance = 300;
// The settings store's copy follows a queued booking or a run of deliveries this much
// later, so that a run of changes writes it once.
constexpr int kStoreDelayMs = 2000;
// Above this many waiting bookings the copy costs more than a booking should (Qt escapes
// the whole queue again, about 3 ms per 1 000 waiting): it follows every change at most
// once a minute for every 10 000 waiting, at most every ten minutes, and at the end. The
// journal holds each change the moment it is made.
constexpr int kLargeQueue = 1000;
constexpr int kLargeQueueStoreDelayMs = 60000;

int storeDelayMs(int waiting)
{
    if (waiting <= kLargeQueue)
        return kStoreDelayMs;
    return kLargeQueueStoreDelayMs * qBound(1, waiting / 10000, 10);
}
// Written with the queue in the same store write; the journal carries the same number,
// so the newer of the two is known at start-up.
const QString& kSerialKey = SettingsKeys::bookingQueueSerial;

} // namespace

Buchung::Buchung(RiPlatform* platform, Sercom* sercom)
    : m_platform(platform)
    , m_sercom(sercom)
{
    registerBuchungPersistence();
    m_storeTimer.setSingleShot(true);
    m_storeTimer.setInterval(kStoreDelayMs);
    connect(&m_storeTimer, &QTimer::timeout, this, [this] { writeStoreNow(); });
    loadQueue();
}

Buchung::~Buchung()
{
    saveQueue();
}

void Buchung::loadQueue()
{
    m_queue.clear();
    m_journalSerial = -1;
    QSettings settings;
    bool inStore = false;
    bool storeExact = false;
    QList<BuchungEntry> stored;
    qint64 storeSerial = 0;
    if (containsStoredValue(settings, SettingsKeys::bookingQueue)) {
        const QVariant value = readStoredValue(settings, SettingsKeys::bookingQueue, qMetaTypeId<BuchungPersistence>());
        if (value.isValid()) {
            const BuchungPersistence persisted = value.value<BuchungPersistence>();
            stored = persisted.queue;
            storeExact = persisted.complete;
            inStore = true;
        }
        storeSerial = readStoredValue(settings, kSerialKey).toLongLong();
    }
    if (inStore && !storeExact)
        logLine(QStringLiteral("Offline-Buchungen: %1 in den Einstellungen beschädigt, %2 Einträge lesbar")
                    .arg(SettingsKeys::bookingQueue)
                    .arg(stored.size()),
                'F');

    QString lockError;
    if (!m_journal.lock(&lockError))
        logLine(QStringLiteral("Offline-Buchungen: Sicherungskopie: %1").arg(lockError), 'F');
    const QueueJournal::Contents contents = m_journal.readContents();
    QList<BuchungEntry> copy = contents.queue;
    const qint64 copySerial = contents.serial;
    const QString& error = contents.error;
    const QueueJournal::ReadResult read = contents.result;
    const bool copyHolds = read == QueueJournal::ReadResult::Ok;
    if (m_journal.heldByOther()) {
        // Another program writes this journal: this one neither writes it nor the store,
        // or the two would undo each other's changes.
        m_queue = copyHolds ? copy : stored;
        if (m_platform)
            m_platform->showMessage(ptxFirst(kPtxFileWriteError).arg(m_journal.path(), m_journal.refusal()), 1);
        return;
    }
    if (read == QueueJournal::ReadResult::Damaged) {
        recoverDamaged(contents, stored, inStore, storeSerial);
        return;
    }
    if (read == QueueJournal::ReadResult::Refused) {
        // The store alone keeps the queue; the user learns why the copy is not written.
        logLine(QStringLiteral("Offline-Buchungen: %1").arg(error), 'F');
        if (m_platform)
            m_platform->showMessage(ptxFirst(kPtxFileWriteError).arg(m_journal.path(), error), 1);
    } else if (copyHolds && !error.isEmpty()) {
        logLine(QStringLiteral("Offline-Buchungen: Sicherungskopie %1: %2").arg(m_journal.path(), error), 'D');
    }

    m_serial = qMax(storeSerial, copySerial);
    bool takeCopy = false;
    if (copyHolds && inStore && storeExact) {
        const bool same = encodeBuchungQueue(stored) == encodeBuchungQueue(copy);
        // Of the same state the copy's is taken: only it knows which bookings were on
        // their way to the server.
        takeCopy = copySerial >= storeSerial;
        if (takeCopy && !same)
            logLine(QStringLiteral("Offline-Buchungen: Einstellungen (Stand %1) und Sicherungskopie %2 (Stand %3) "
                                   "weichen ab, %4 Einträge aus der Sicherungskopie wiederhergestellt")
                        .arg(storeSerial)
                        .arg(m_journal.path())
                        .arg(copySerial)
                        .arg(copy.size()),
                    'F');
    } else if (copyHolds) {
        takeCopy = true;
        if (inStore || !copy.isEmpty())
            logLine(QStringLiteral("Offline-Buchungen: %1 Einträge aus der Sicherungskopie %2 wiederhergestellt")
                        .arg(copy.size())
                        .arg(m_journal.path()),
                    'F');
    }

    if (takeCopy) {
        m_queue = copy;
        m_journalSerial = m_serial;
        if (inStore && storeExact && storeSerial == copySerial
            && encodeBuchungQueue(stored) == encodeBuchungQueue(copy))
            m_storeSerial = m_serial;
        // A recovered queue goes back into the store at once.
        writeStoreNow();
    } else if (inStore) {
        m_queue = stored;
        if (storeExact)
            m_storeSerial = m_serial;
        // The copy holds this same state already: a save has nothing to write to it.
        if (copyHolds && copySerial == m_serial && encodeBuchungQueue(copy) == encodeBuchungQueue(stored))
            m_journalSerial = m_serial;
    }
}

void Buchung::recoverDamaged(const QueueJournal::Contents& contents,
                             const QList<BuchungEntry>& stored,
                             bool inStore,
                             qint64 storeSerial)
{
    // Kept for whoever looks into it; the next write starts a new journal.
    const QString kept = m_journal.keepDamaged();
    logLine(QStringLiteral("Offline-Buchungen: Sicherungskopie %1 beschädigt (%2), %3 Einträge lesbar, %4")
                .arg(m_journal.path(), contents.error)
                .arg(contents.queue.size())
                .arg(kept.isEmpty() ? QStringLiteral("nicht beiseitegelegt")
                                    : QStringLiteral("aufbewahrt als %1").arg(kept)),
            'F');
    // Every booking the readable part holds, and those of the store the journal does not
    // record as removed after the store's state.
    m_queue = contents.queue;
    if (inStore) {
        QList<quint32> removed;
        for (const QueueJournal::Removal& r : contents.removals) {
            if (r.serial > storeSerial)
                removed.append(r.id);
        }
        // Each booking only the store holds goes in after the one the store has before
        // it, so the queue stays oldest first.
        QList<BuchungEntry> have = m_queue;
        int cursor = 0;
        for (const BuchungEntry& e : stored) {
            if (have.removeOne(e)) {
                cursor = qMax(cursor, m_queue.indexOf(e, cursor) + 1);
                continue;
            }
            const int gone = removed.indexOf(QueueJournal::entryId(e));
            if (gone >= 0) {
                removed.removeAt(gone);
                continue;
            }
            m_queue.insert(cursor++, e);
        }
    }
    // The merged queue is newer than both copies and goes into both at once.
    m_serial = qMax(storeSerial, contents.serial) + 1;
    saveQueue();
    QString text = xtxFirst(kXtxQueueRecovered)
                       .arg(contents.queue.size())
                       .arg(m_queue.size())
                       .arg(kept.isEmpty() ? m_journal.path() : kept);
    if (contents.unreadable > 0)
        text += QLatin1Char(' ') + xtxSecond(kXtxQueueRecovered);
    if (m_platform)
        m_platform->showMessage(text, 1);
}

int Buchung::book(QString parameters, QString& resultText)
{
    if (!m_sercom) {
        resultText = ptxFirst(kPtxBookingNotSet);
        logLine(resultText, 'F');
        return 1;
    }
    const QChar code = parameters.isEmpty() ? QChar() : parameters.at(0);

    // The local clock is read after the query, which may block for a while.
    QDateTime time = m_platform ? m_platform->networkTime() : QDateTime();
    const QDateTime now = QDateTime::currentDateTime();
    if (!time.isValid())
        time = now;
    if (qAbs(time.toSecsSinceEpoch() - now.toSecsSinceEpoch()) > kClockTolerance) {
        const QString question = ptxFirst(kPtxClockDifferenceQuestion).arg(time.toString());
        if (!m_platform || !m_platform->askQuestion(question, QStringLiteral("Ok"), QStringLiteral("Abbruch")))
            return 0;
    }

    QByteArray request = wire::buildBookingHead(code, time);
    if (!m_sercom || !m_sercom->isLoggedIn()) {
        // The booking exchange would say "saved offline" before anything was saved; the
        // booking is completed and queued here, and the user reads what really happened.
        if (m_sercom)
            wire::completeBookingRequest(request, m_sercom->buildvldat(parameters.mid(1)));
        queueOffline(request, parameters, true);
        if (m_sercom)
            m_sercom->reportError(ptxFirst(kPtxNotAvailableOffline), 2);
        return wire::kStatusOffline;
    }
    QByteArray reply(wire::kBookingReplySize, '\0');
    wire::ReplyInfo replyInfo;
    const int result = m_sercom->sendBooking(request, parameters, reply, replyInfo, resultText);
    if (result != 0)
        queueOffline(request, parameters, false);
    return result;
}

void Buchung::queueOffline(QByteArray request, const QString& parameters, bool notLoggedIn)
{
    wire::setOfflineMark(request);
    const BuchungEntry entry{request, parameters};
    m_queue.append(entry);
    const bool saved = commit(
        [entry](QueueJournal& journal, qint64 serial, QString* error) { return journal.append(serial, entry, error); },
        false);
    if (saved && notLoggedIn && m_platform)
        m_platform->showMessage(ptxFirst(kPtxBookingSavedOffline), 1);
}

int Buchung::queueCount() const
{
    return m_queue.size();
}

QList<BuchungEntry> Buchung::queuedEntries() const
{
    return m_queue;
}

BuchungEntry Buchung::entryAt(int index) const
{
    return index >= 0 && index < m_queue.size() ? m_queue.at(index) : BuchungEntry();
}

void Buchung::remove(int index, bool storeNow)
{
    if (index < 0 || index >= m_queue.size())
        return;
    const BuchungEntry removed = m_queue.takeAt(index);
    commit([index, removed](QueueJournal& journal,
                            qint64 serial,
                            QString* error) { return journal.remove(serial, index, removed, error); },
           storeNow);
}

void Buchung::removeAt(int index)
{
    remove(index, true);
}

void Buchung::removeAll()
{
    m_queue.clear();
    // An empty queue is always written as a fresh journal.
    commit(Step(), true);
}

int Buchung::deliver(const BuchungEntry& entry, QString& text, bool storeNow)
{
    // The request carries no key the server could recognise a second copy by: the
    // journal records that the booking is on its way, so that after an abrupt end it is
    // shown as possibly delivered instead of being sent again unasked.
    const bool wasSending = entry.sending;
    setSending(entry, true);
    QByteArray reply(wire::kBookingReplySize, '\0');
    wire::ReplyInfo replyInfo;
    const int result = m_sercom->resendBooking(entry.request, reply, replyInfo, text);
    if (result == 0) {
        // The user interface stays alive during the exchange; the queue may have
        // changed meanwhile, so the delivered booking is looked up again.
        const int at = m_queue.lastIndexOf(entry);
        if (at >= 0)
            remove(at, storeNow);
    } else {
        // Not accepted now; a doubt from an earlier run stays.
        setSending(entry, wasSending);
    }
    return result;
}

void Buchung::setSending(const BuchungEntry& entry, bool sending)
{
    const int index = m_queue.lastIndexOf(entry);
    if (index < 0 || m_queue.at(index).sending == sending)
        return;
    m_queue[index].sending = sending;
    const BuchungEntry marked = m_queue.at(index);
    commit([index, marked, sending](QueueJournal& journal,
                                    qint64 serial,
                                    QString* error) { return journal.mark(serial, index, marked, sending, error); },
           false);
}

bool Buchung::isPossiblyDelivered(int index) const
{
    return index >= 0 && index < m_queue.size() && m_queue.at(index).sending;
}

int Buchung::resend(int index, QString& errorText)
{
    if (!m_sercom) {
        errorText = ptxFirst(kPtxBookingNotSet);
        return 1;
    }
    const BuchungEntry entry = entryAt(index);
    if (entry.request.isEmpty() || entry.parameters.isEmpty()) {
        removeAt(index);
        return 0;
    }
    QString replyText;
    const int result = deliver(entry, replyText, true);
    if (!replyText.isEmpty() && replyText != errorText)
        errorText = replyText;
    return result;
}

int Buchung::resendAll(QString& errorText)
{
    if (!m_sercom) {
        errorText = ptxFirst(kPtxBookingNotSet);
        return 1;
    }
    int result = 0;
    for (;;) {
        // Newest first. A booking that may have reached the server already is sent only
        // when the user asks for it, on the offline bookings page.
        int index = m_queue.size() - 1;
        while (index >= 0 && m_queue.at(index).sending)
            --index;
        if (index < 0) {
            saveQueue();
            break;
        }
        // The booking stays queued while it is on its way: the user interface stays
        // alive during the exchange, and a save made meanwhile must still hold it.
        const BuchungEntry entry = m_queue.at(index);
        if (entry.request.isEmpty() || entry.parameters.isEmpty()) {
            remove(index, false);
            continue;
        }
        // Each delivered booking leaves the journal at once, or a restart after an
        // abrupt end would send it again; the store follows after the run.
        result = deliver(entry, errorText, false);
        if (result != 0)
            break;
    }
    return result;
}

bool Buchung::commit(const Step& step, bool storeNow)
{
    ++m_serial;
    if (writeJournal(step)) {
        const bool large = m_queue.size() > kLargeQueue;
        if (storeNow && !large) {
            writeStoreNow();
        } else if (!m_storeTimer.isActive()) {
            m_storeTimer.setInterval(storeDelayMs(m_queue.size()));
            m_storeTimer.start();
        }
        return true;
    }
    // Without the journal the store must hold the change before the call returns, unless
    // another program writes them both.
    if (!m_journal.heldByOther() && writeStoreNow())
        return true;
    if (m_platform)
        m_platform->showMessage(ptxFirst(kPtxFileWriteError).arg(m_journal.path(), m_journalError), 1);
    return false;
}

bool Buchung::writeJournal(const Step& step)
{
    QString error;
    bool written = false;
    // A step only extends a journal that holds the state before it.
    if (step && m_journalSerial == m_serial - 1 && !m_journal.needsRewrite(m_queue.size()))
        written = step(m_journal, m_serial, &error);
    if (!written)
        written = m_journal.rewrite(m_serial, m_queue, &error);
    if (!written) {
        m_journalError = error;
        // A journal refused for the run says so once, at start-up.
        if (!m_journal.refusal().isEmpty())
            return false;
        logLine(
            QStringLiteral("Offline-Buchungen: Sicherungskopie %1 nicht geschrieben: %2").arg(m_journal.path(), error),
            'F');
        return false;
    }
    m_journalSerial = m_serial;
    return true;
}

bool Buchung::writeStoreNow()
{
    m_storeTimer.stop();
    if (m_storeSerial == m_serial)
        return true;
    QString error;
    if (!writeStore(&error)) {
        logLine(QStringLiteral("Offline-Buchungen: %1 nicht in die Einstellungen geschrieben: %2")
                    .arg(SettingsKeys::bookingQueue, error),
                'F');
        return false;
    }
    m_storeSerial = m_serial;
    return true;
}

bool Buchung::writeStore(QString* error)
{
    QSettings settings;
    settings.setValue(SettingsKeys::bookingQueue, QVariant::fromValue(BuchungPersistence{m_queue}));
    settings.setValue(kSerialKey, m_serial);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        *error = settings.status() == QSettings::AccessError ? QStringLiteral("Zugriffsfehler")
                                                             : QStringLiteral("Formatfehler");
        return false;
    }
#ifndef Q_OS_WIN
    // The store reports success even when the disk filled during its final write and
    // left an empty file: look for this write's serial in the file itself. It is written
    // after the queue, so finding it means the queue before it is there whole.
    QFile file(settings.fileName());
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray line = kSerialKey.toLatin1() + '=' + QByteArray::number(m_serial) + '\n';
    const QByteArray text = file.readAll();
    if (!text.startsWith(line) && !text.contains('\n' + line)) {
        *error = QStringLiteral("Datei %1 unvollständig geschrieben").arg(settings.fileName());
        return false;
    }
#endif
    return true;
}

bool Buchung::saveQueue()
{
    if (m_journal.heldByOther()) {
        if (m_platform && m_serial != m_journalSerial)
            m_platform->showMessage(ptxFirst(kPtxFileWriteError).arg(m_journal.path(), m_journal.refusal()), 1);
        return false;
    }
    const bool journaled = m_journalSerial == m_serial || writeJournal(Step());
    const bool stored = writeStoreNow();
    // Kept in memory either way; the next change or save tries again.
    if (!journaled && !stored && m_platform)
        m_platform->showMessage(ptxFirst(kPtxFileWriteError).arg(m_journal.path(), m_journalError), 1);
    return journaled || stored;
}

QString bookingRowText(const QByteArray& request)
{
    const QString text = wire::fromCodePage(request.left(wire::kBookingTimeOffset + wire::kBookingTimeSize));
    const QChar code = text.size() > wire::kBookingCodeOffset ? text.at(wire::kBookingCodeOffset) : QChar();
    QString kind;
    if (code == QLatin1Char('B'))
        kind = ptxFirst(kPtxBeginningEnd);
    else if (code == QLatin1Char('E'))
        kind = ptxSecond(kPtxBeginningEnd, true);
    else if (!code.isNull())
        kind = code;
    const QString digits = text.mid(wire::kBookingTimeOffset, wire::kBookingTimeSize);
    const QDateTime time = QDateTime::fromString(digits, QStringLiteral("yyyyMMddHHmmss"));
    return kind + QStringLiteral(":\t")
        + (time.isValid() ? time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : digits);
}
