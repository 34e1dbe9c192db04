#include "data/buchung.h"

#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "data/settingskeys.h"
#include "data/storedvalue.h"
#include "platform/riplatform.h"
#include "server/sercom.h"
#include "server/wire/booking.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>

namespace {

// Reply buffer of the booking exchange.
constexpr int kBookingReplySize = 256;
// A larger clock difference (seconds) asks whether the network time is to be used.
constexpr qint64 kClockTolerance = 300;
// Written with the queue in the same store write; the durable copy carries the same
// number, so the newer of the two is known at start-up.
const QString& kSerialKey = SettingsKeys::bookingQueueSerial;
constexpr int kCatalogDeveloperForgot = 57;
constexpr int kCatalogFileWriteError = 25;
constexpr int kCatalogClockQuestion = 211;

} // namespace

Buchung::Buchung(RiPlatform* platform, Sercom* sercom)
    : platform(platform)
    , sercom(sercom)
{
    registerBuchungPersistence();
    loadQueue();
}

Buchung::~Buchung()
{
    saveQueue();
}

void Buchung::loadQueue()
{
    queue.clear();
    QSettings settings;
    bool storeHolds = false;
    QList<BuchungEntry> stored;
    qint64 storedSerial = 0;
    if (containsStoredValue(settings, SettingsKeys::bookingQueue)) {
        const QVariant value = readStoredValue(settings, SettingsKeys::bookingQueue, qMetaTypeId<BuchungPersistence>());
        if (value.isValid()) {
            stored = value.value<BuchungPersistence>().queue;
            storeHolds = true;
        }
        storedSerial = readStoredValue(settings, kSerialKey).toLongLong();
    }

    qint64 copySerial = 0;
    QByteArray payload;
    QString error;
    QList<BuchungEntry> copy;
    bool copyHolds = false;
    switch (journal.read(&copySerial, &payload, &error)) {
    case QueueJournal::ReadResult::Absent:
        break;
    case QueueJournal::ReadResult::Damaged:
        logLine(QStringLiteral("Offline-Buchungen: Sicherungskopie %1 unbrauchbar (%2)").arg(journal.path(), error),
                'F');
        copySerial = 0;
        break;
    case QueueJournal::ReadResult::Ok:
        copyHolds = decodeBuchungQueue(payload, copy);
        if (!copyHolds) {
            logLine(QStringLiteral("Offline-Buchungen: Sicherungskopie %1 nicht lesbar").arg(journal.path()), 'F');
            copySerial = 0;
        }
        break;
    }

    serial = qMax(storedSerial, copySerial);
    if (copyHolds && (!storeHolds || copySerial > storedSerial)) {
        queue = copy;
        if (!storeHolds || copy != stored) {
            logLine(QStringLiteral("Offline-Buchungen: %1 Einträge aus der Sicherungskopie %2 wiederhergestellt")
                        .arg(copy.size())
                        .arg(journal.path()),
                    'F');
            saveQueue();
        }
    } else if (storeHolds) {
        queue = stored;
    }
}

int Buchung::book(QString parameters, QString& resultText)
{
    if (!sercom) {
        resultText = ptxFirst(kCatalogDeveloperForgot);
        logLine(resultText, 'F');
        return 1;
    }
    const QChar code = parameters.isEmpty() ? QChar() : parameters.at(0);

    // The local clock is read after the query, which may block for a while.
    QDateTime time = platform ? platform->networkTime() : QDateTime();
    const QDateTime now = QDateTime::currentDateTime();
    if (!time.isValid())
        time = now;
    if (qAbs(time.toSecsSinceEpoch() - now.toSecsSinceEpoch()) > kClockTolerance) {
        const QString question = ptxFirst(kCatalogClockQuestion).arg(time.toString());
        if (!platform || !platform->askQuestion(question, QStringLiteral("Ok"), QStringLiteral("Abbruch")))
            return 0;
    }

    QByteArray request = wire::buildBookingHead(code, time);
    QByteArray reply(kBookingReplySize, '\0');
    wire::ReplyInfo replyInfo;
    const int result = sercom->sendBooking(request, parameters, reply, replyInfo, resultText);
    if (result != 0) {
        wire::setOfflineMark(request);
        queue.append({request, parameters});
        saveQueue();
    }
    return result;
}

int Buchung::queueCount() const
{
    return queue.size();
}

QList<BuchungEntry> Buchung::queuedEntries() const
{
    return queue;
}

BuchungEntry Buchung::entryAt(int index) const
{
    return index >= 0 && index < queue.size() ? queue.at(index) : BuchungEntry();
}

void Buchung::removeAt(int index)
{
    if (index >= 0 && index < queue.size())
        queue.removeAt(index);
}

void Buchung::removeAll()
{
    queue.clear();
    saveQueue();
}

int Buchung::deliver(const BuchungEntry& entry, QString& text)
{
    QByteArray reply(kBookingReplySize, '\0');
    wire::ReplyInfo replyInfo;
    return sercom->resendBooking(entry.request, reply, replyInfo, text);
}

int Buchung::resend(int index, QString& errorText)
{
    if (!sercom) {
        errorText = ptxFirst(kCatalogDeveloperForgot);
        return 1;
    }
    const BuchungEntry entry = entryAt(index);
    if (entry.request.isEmpty() || entry.parameters.isEmpty()) {
        removeAt(index);
        return 0;
    }
    QString replyText;
    const int result = deliver(entry, replyText);
    if (result == 0) {
        // The user interface stays alive during the exchange; the queue may have
        // changed meanwhile, so the delivered booking is looked up again.
        const int at = entryAt(index) == entry ? index : queue.indexOf(entry);
        removeAt(at);
    }
    if (!replyText.isEmpty() && replyText != errorText)
        errorText = replyText;
    if (result == 0)
        saveQueue();
    return result;
}

int Buchung::resendAll(QString& errorText)
{
    if (!sercom) {
        errorText = ptxFirst(kCatalogDeveloperForgot);
        return 1;
    }
    int result = 0;
    for (;;) {
        if (queue.isEmpty()) {
            saveQueue();
            break;
        }
        // The booking stays queued while it is on its way: the user interface stays
        // alive during the exchange, and a save made meanwhile must still hold it.
        const BuchungEntry entry = queue.last();
        if (entry.request.isEmpty() || entry.parameters.isEmpty()) {
            queue.removeLast();
            continue;
        }
        result = deliver(entry, errorText);
        if (result != 0)
            break;
        queue.removeAt(queue.lastIndexOf(entry));
        // Each delivered booking leaves the stored queue at once, or a restart after
        // an abrupt end would send it again.
        saveQueue();
    }
    return result;
}

bool Buchung::writeStore(QString* error)
{
    QSettings settings;
    settings.setValue(SettingsKeys::bookingQueue, QVariant::fromValue(BuchungPersistence{queue}));
    settings.setValue(kSerialKey, serial);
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
    const QByteArray line = kSerialKey.toLatin1() + '=' + QByteArray::number(serial) + '\n';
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
    ++serial;
    const QByteArray payload = encodeBuchungQueue(queue);
    QString copyError;
    const bool copyWritten = journal.write(serial, payload, &copyError);
    if (!copyWritten)
        logLine(QStringLiteral("Offline-Buchungen: Sicherungskopie %1 nicht geschrieben: %2")
                    .arg(journal.path(), copyError),
                'F');
    QString storeError;
    const bool storeWritten = writeStore(&storeError);
    if (!storeWritten)
        logLine(QStringLiteral("Offline-Buchungen: %1 nicht in die Einstellungen geschrieben: %2")
                    .arg(SettingsKeys::bookingQueue, storeError),
                'F');

    // Kept in memory either way; the next save tries again.
    const bool saved = copyWritten || storeWritten;
    if (!saved && platform)
        platform->showMessage(ptxFirst(kCatalogFileWriteError).arg(journal.path(), copyError), 1);
    return saved;
}
