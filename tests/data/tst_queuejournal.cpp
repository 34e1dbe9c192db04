#include "data/queuejournal.h"

#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>

#include <zlib.h>

using Entries = QList<BuchungEntry>;
Q_DECLARE_METATYPE(BuchungEntry)

// A journal and what a reader must find of it: the bookings each record adds and removes.
struct Step
{
    int offset = 0;
    int size = 0;
    Entries added;
    Entries removed;
};

namespace {

// Encoded, this entry takes 12 bytes: length 2 and the raw bytes 41 42 for the request, then
// length 2 and the UTF-16 unit 0042 for the parameters.
const BuchungEntry kA{"AB", QStringLiteral("B")};
const BuchungEntry kB{"CD", QStringLiteral("E'x'")};
const BuchungEntry kC{QByteArray(), QStringLiteral("no request")};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failure here returns from this helper, not from the calling test, which is marked as
    // failed but goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

BuchungEntry booking(int n, int size = 40)
{
    QByteArray request = "\x48\0\0\0\0\0\xfe\0"
                         "1 B2024030507"
        + QByteArray::number(1000 + n);
    request.append(QByteArray(size - request.size(), ' '));
    return {request, QStringLiteral("B'%1'").arg(n)};
}

// A snapshot of bookings 0 and 1, then appends of count more, every third followed by the
// removal of the oldest booking, and a sending mark on the newest.
QByteArray buildJournal(int count, int size, QList<Step>* steps)
{
    Entries queue{booking(0, size), booking(1, size)};
    QByteArray file = QueueJournal::fileMagic();
    auto add = [&](const QByteArray& record, const Entries& added, const Entries& removed) {
        steps->append({file.size(), record.size(), added, removed});
        file += record;
    };
    qint64 serial = 1;
    add(QueueJournal::encodeSnapshot(serial, queue), queue, {});
    for (int n = 2; n < count + 2; ++n) {
        const BuchungEntry e = booking(n, size);
        queue.append(e);
        QByteArray entry;
        QDataStream out(&entry, QIODevice::WriteOnly);
        out << e.request << e.parameters;
        add(QueueJournal::encodeRecord('A', ++serial, entry), {e}, {});
        if (n % 3 == 0) {
            const BuchungEntry gone = queue.takeFirst();
            QByteArray payload(8, '\0');
            qToBigEndian(QueueJournal::entryId(gone), payload.data() + 4);
            add(QueueJournal::encodeRecord('R', ++serial, payload), {}, {gone});
        }
    }
    QByteArray mark(9, '\0');
    qToBigEndian(quint32(queue.size() - 1), mark.data());
    qToBigEndian(QueueJournal::entryId(queue.last()), mark.data() + 4);
    mark[8] = 1;
    add(QueueJournal::encodeRecord('M', ++serial, mark), {}, {});
    return file;
}

// What the records that are intact give: added by them and not removed by them.
Entries readable(const QList<Step>& steps, const std::function<bool(const Step&)>& intact)
{
    Entries live;
    for (const Step& step : steps) {
        if (!intact(step))
            continue;
        live += step.added;
        for (const BuchungEntry& e : step.removed)
            live.removeOne(e);
    }
    return live;
}

QByteArray describe(const Entries& entries)
{
    QByteArray text;
    for (const BuchungEntry& e : entries)
        text += e.parameters.toLatin1() + ' ';
    return text;
}

} // namespace

class TestQueueJournal : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("sub/queue.dat")); }

    // Snapshot of A and B (serial 1), C appended (2), position 0 removed (3).
    QByteArray threeSteps()
    {
        QueueJournal journal(path());
        QString error;
        [&] {
            QVERIFY2(journal.rewrite(1, {kA, kB}, &error), qPrintable(error));
            QVERIFY2(journal.append(2, kC, &error), qPrintable(error));
            QVERIFY2(journal.remove(3, 0, kA, &error), qPrintable(error));
        }();
        return fileBytes(path());
    }

private slots:
    void init()
    {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    void encodesTheRecordLayout()
    {
        // 'A', serial 5, length 12, request "AB", parameters "B", CRC-32 of all before it.
        QCOMPARE(QueueJournal::encodeRecord('A',
                                            5,
                                            QByteArray::fromHex("00000002414200000002"
                                                                "0042"))
                     .toHex(),
                 QByteArray("41"
                            "0000000000000005"
                            "0000000c"
                            "00000002414200000002"
                            "0042"
                            "1a7e2a78"));
        // An empty snapshot still has a payload, the entry count 0, and takes 21 bytes: type 1,
        // serial 8, length 4, count 4, checksum 4.
        QCOMPARE(QueueJournal::encodeSnapshot(1, {}).toHex(), QByteArray("53000000000000000100000004000000003299e433"));
        QCOMPARE(QueueJournal::fileMagic(), QByteArray("RT750RQ2"));
    }

    // Every kind of step is read back, an entry without request included; the file is
    // the snapshot followed by one record per step.
    void readsWhatTheStepsWrote()
    {
        const QByteArray file = threeSteps();
        QVERIFY(file.startsWith(QueueJournal::fileMagic() + QueueJournal::encodeSnapshot(1, {kA, kB})));
        QByteArray idOfA(4, '\0');
        qToBigEndian(QueueJournal::entryId(kA), idOfA.data());
        QVERIFY(file.endsWith(QueueJournal::encodeRecord('R', 3, QByteArray::fromHex("00000000") + idOfA)));

        QueueJournal journal(path());
        Entries queue;
        qint64 serial = 0;
        QString error;
        QCOMPARE(journal.read(&queue, &serial, &error), QueueJournal::ReadResult::Ok);
        QCOMPARE(queue, (Entries{kB, kC}));
        QCOMPARE(serial, qint64(3));
        QVERIFY(error.isEmpty());
        QVERIFY(!journal.needsRewrite(queue.size()));

        // Steps go on where the file ends; a long journal asks to be rewritten.
        for (int i = 0; i < 40 && !journal.needsRewrite(2); ++i) {
            QVERIFY(journal.append(4 + 2 * i, kA, &error));
            QVERIFY(journal.remove(5 + 2 * i, 2, kA, &error));
        }
        QVERIFY(journal.needsRewrite(2));
        QVERIFY(journal.rewrite(100, {kB, kC}, &error));
        QVERIFY(!journal.needsRewrite(2));
        QCOMPARE(fileBytes(path()), QueueJournal::fileMagic() + QueueJournal::encodeSnapshot(100, {kB, kC}));
        // An empty queue gets a fresh file.
        QVERIFY(journal.remove(101, 0, kB, &error));
        QVERIFY(journal.needsRewrite(1) == false);
        QVERIFY(journal.needsRewrite(0));
    }

    // A record that the program was writing when it ended: the steps before it hold.
    void cutLastRecordIsAnUnfinishedStep_data()
    {
        QTest::addColumn<int>("cut");
        QTest::newRow("one byte of it") << 1;
        QTest::newRow("head only") << 13;
        QTest::newRow("all but the checksum") << 17;
        QTest::newRow("last checksum byte missing") << 24;
    }
    void cutLastRecordIsAnUnfinishedStep()
    {
        QFETCH(int, cut);
        const QByteArray file = threeSteps();
        const int removal = QueueJournal::encodeRecord('R', 3, QByteArray(8, '\0')).size();
        writeFile(path(), file.left(file.size() - removal + cut));
        QueueJournal journal(path());
        Entries queue;
        qint64 serial = 0;
        QString error;
        QCOMPARE(journal.read(&queue, &serial, &error), QueueJournal::ReadResult::Ok);
        QCOMPARE(queue, (Entries{kA, kB, kC}));
        QCOMPARE(serial, qint64(2));
        QVERIFY(!error.isEmpty());
        QVERIFY(journal.needsRewrite(3));
    }

    // Damage is not a cut: every record that still decodes is recovered.
    void recoversFromDamagedFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Entries>("expected");
        QTest::addColumn<bool>("unreadable");
        const QByteArray good = threeSteps();
        const int snapshot = 8 + QueueJournal::encodeSnapshot(1, {kA, kB}).size();
        QByteArray snapshotChanged = good;
        snapshotChanged[snapshot - 6] = 'X';
        QByteArray appendChanged = good;
        appendChanged[snapshot + 14] = 'X';
        const QByteArray magic = "RT750RQ9" + good.mid(8);
        const QByteArray badIndex
            = good.left(snapshot) + QueueJournal::encodeRecord('R', 2, QByteArray::fromHex("00000007"));
        const QByteArray unknownType
            = good.left(snapshot) + QueueJournal::encodeRecord('Z', 2, "x") + good.mid(snapshot);
        const QByteArray hugeCount
            = QueueJournal::fileMagic() + QueueJournal::encodeRecord('S', 1, QByteArray::fromHex("7ffffff0"));
        const QByteArray trailing
            = good.left(snapshot) + QueueJournal::encodeRecord('A', 2, QByteArray("\0\0\0\2AB", 6));
        // clang-format off
        QTest::newRow("empty file")                   << QByteArray()    << Entries{}         << true;
        QTest::newRow("other magic")                  << magic           << Entries{kB, kC}   << false;
        QTest::newRow("snapshot changed, more after") << snapshotChanged << Entries{kC}       << true;
        QTest::newRow("step changed, more after")     << appendChanged   << Entries{kB}       << true;
        QTest::newRow("removal outside the queue")    << badIndex        << Entries{kA, kB}   << true;
        QTest::newRow("unknown record")               << unknownType     << Entries{kB, kC}   << true;
        QTest::newRow("snapshot count beyond it")     << hugeCount       << Entries{}         << true;
        QTest::newRow("entry cut inside its record")  << trailing        << Entries{kA, kB}   << true;
        // clang-format on
    }
    void recoversFromDamagedFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(Entries, expected);
        QFETCH(bool, unreadable);
        const QueueJournal::Contents c = QueueJournal::decodeContents(file);
        QCOMPARE(c.result, QueueJournal::ReadResult::Damaged);
        QVERIFY(!c.error.isEmpty());
        QCOMPARE(c.queue, expected);
        QCOMPARE(c.unreadable > 0, unreadable);
    }

    // Cut at every offset, one bit flipped in every field of every record, a zeroed page,
    // a record written twice, an older record written again: each row names the bookings
    // the intact records hold, and none of them may be missing. Only a cut is a write
    // that did not finish; everything else is damage that the reader reports.
    void damageTable_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Entries>("expected");
        QTest::addColumn<bool>("damage");
        QList<Step> steps;
        const QByteArray good = buildJournal(6, 40, &steps);
        for (int cut = 8; cut < good.size(); ++cut) {
            const Entries expected = readable(steps, [cut](const Step& s) { return s.offset + s.size <= cut; });
            // A cut inside the snapshot is no unfinished step: rewrites are renamed whole.
            QTest::addRow("cut at %d", cut) << good.left(cut) << expected << (cut < steps.first().size + 8);
        }
        struct Field
        {
            const char* name;
            int offset; // from the record's start; negative: from its end
            int bit;
        };
        const Field fields[] = {{"type", 0, 1},
                                {"serial", 8, 0},
                                {"length low bit", 12, 0},
                                {"length high bit", 9, 7},
                                {"payload", 13, 2},
                                {"checksum", -1, 3}};
        for (int i = 0; i < steps.size(); ++i) {
            const Step& step = steps.at(i);
            for (const Field& f : fields) {
                QByteArray file = good;
                const int at = step.offset + (f.offset >= 0 ? f.offset : step.size + f.offset);
                file[at] = char(file.at(at) ^ (1 << f.bit));
                // A last record that now claims more bytes than there are looks like an
                // unfinished write, and nothing after it says otherwise.
                const bool longer = qFromBigEndian<quint32>(file.constData() + step.offset + 9)
                    > qFromBigEndian<quint32>(good.constData() + step.offset + 9);
                const bool torn = i == steps.size() - 1 && longer;
                QTest::addRow("record %d, %s flipped", i, f.name)
                    << file << readable(steps, [&step](const Step& s) { return s.offset != step.offset; }) << !torn;
            }
        }
        QList<Step> bigSteps;
        QByteArray big = buildJournal(40, 260, &bigSteps);
        QVERIFY(big.size() > 3 * 4096);
        big.replace(4096, 4096, QByteArray(4096, '\0'));
        QTest::newRow("zeroed page") << big << readable(bigSteps, [](const Step& s) {
            return s.offset + s.size <= 4096 || s.offset >= 8192;
        }) << true;
        const Entries all = readable(steps, [](const Step&) { return true; });
        for (int i = 1; i < steps.size(); ++i) {
            const Step& step = steps.at(i);
            const QByteArray record = good.mid(step.offset, step.size);
            QTest::addRow("record %d written twice", i)
                << good.left(step.offset + step.size) + record + good.mid(step.offset + step.size) << all << true;
            QTest::addRow("record %d replayed at the end", i) << good + record << all << true;
        }
    }
    void damageTable()
    {
        QFETCH(QByteArray, file);
        QFETCH(Entries, expected);
        QFETCH(bool, damage);
        const QueueJournal::Contents c = QueueJournal::decodeContents(file);
        Entries missing;
        for (const BuchungEntry& e : expected) {
            if (!c.queue.contains(e))
                missing.append(e);
        }
        QVERIFY2(missing.isEmpty(),
                 ("expected " + describe(expected) + "found " + describe(c.queue) + "missing " + describe(missing))
                     .constData());
        // Nothing comes back that an intact record removed, nothing twice.
        QCOMPARE(c.queue.size(), expected.size());
        QCOMPARE(c.result == QueueJournal::ReadResult::Damaged, damage);
    }

    // The copy written before the journal: one serial and the settings store's layout.
    void readsTheEarlierForm()
    {
        // "RT750RQ1", serial 5, length 12, request "AB" and parameters "B", CRC-32.
        const QByteArray earlier = QByteArray("RT750RQ1")
            + QByteArray::fromHex("0000000000000005"
                                  "0000000c"
                                  "00000002414200000002"
                                  "0042");
        const quint32 crc
            = quint32(crc32(0, reinterpret_cast<const uchar*>(earlier.constData()), uint(earlier.size())));
        QByteArray crcBytes(4, '\0');
        qToBigEndian(crc, crcBytes.data());
        writeFile(path(), earlier + crcBytes);
        QueueJournal journal(path());
        Entries queue;
        qint64 serial = 0;
        QString error;
        QCOMPARE(journal.read(&queue, &serial, &error), QueueJournal::ReadResult::Ok);
        QCOMPARE(queue, Entries{kA});
        QCOMPARE(serial, qint64(5));
        // The earlier form has to be replaced by a new file before steps can be added.
        QVERIFY(journal.needsRewrite(1));

        writeFile(path(), earlier + "\0\0\0\0");
        QCOMPARE(journal.read(&queue, &serial, &error), QueueJournal::ReadResult::Damaged);
    }

    // A rewrite that fails leaves the previous file whole, and the next step rewrites.
    void failedRewriteKeepsThePreviousFile()
    {
        const QByteArray before = threeSteps();
        QueueJournal journal(path());
        Entries queue;
        qint64 serial = 0;
        QString error;
        QCOMPARE(journal.read(&queue, &serial, &error), QueueJournal::ReadResult::Ok);
        QVERIFY(QDir().mkpath(path() + QStringLiteral(".tmp"))); // the temporary file cannot be created
        QVERIFY(!journal.rewrite(4, {}, &error));
        QVERIFY(error.contains(QLatin1String("open")));
        QCOMPARE(fileBytes(path()), before);
        QVERIFY(journal.needsRewrite(2));
        // The file still holds B and C, while the failed rewrite was to make the queue empty. If A
        // were appended now, the next read would give B, C and A, so append() has to refuse and
        // write nothing.
        QVERIFY(!journal.append(5, kA, &error));
        QCOMPARE(fileBytes(path()), before);
    }

    void failsWhenTheFolderCannotBeMade()
    {
        // A plain file takes the folder's name, so the folder cannot be created.
        QFile blocker(dir.filePath(QStringLiteral("sub")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QString error;
        QVERIFY(!QueueJournal(path()).rewrite(1, {kA}, &error));
        QVERIFY(!error.isEmpty());
    }

    void damagedFileIsKeptBeside()
    {
        writeFile(path(), "not a journal");
        QueueJournal journal(path());
        // The damaged file is moved away, which frees the path for a new journal. Two calls in
        // quick succession must give different names, or the second would collide with the copy
        // kept first.
        const QString first = journal.keepDamaged();
        writeFile(path(), "again");
        const QString second = journal.keepDamaged();
        QVERIFY(first.startsWith(path() + QStringLiteral(".damaged-")));
        QVERIFY(second.startsWith(path() + QStringLiteral(".damaged-")));
        QVERIFY(first != second);
        QCOMPARE(fileBytes(first), QByteArray("not a journal"));
        QCOMPARE(fileBytes(second), QByteArray("again"));
        QVERIFY(!QFile::exists(path()));
    }

    // One writer: a second journal object on the same file reads it but writes nothing,
    // and the first one goes on, also after a rewrite gave the file a new inode.
    void secondWriterIsRefused()
    {
        QueueJournal first(path());
        QString error;
        QVERIFY(first.lock(&error));
        QVERIFY2(first.rewrite(1, {kA}, &error), qPrintable(error));
        QueueJournal second(path());
        QVERIFY(!second.lock(&error));
        QVERIFY(second.heldByOther());
        QVERIFY(error.contains(QLatin1String("anderen Programm")));
        Entries queue;
        qint64 serial = 0;
        QCOMPARE(second.read(&queue, &serial, &error), QueueJournal::ReadResult::Ok);
        QVERIFY(!second.append(2, kB, &error));
        QVERIFY(!second.rewrite(2, {kB}, &error));
        QVERIFY(first.append(2, kB, &error));
        QVERIFY(first.rewrite(3, {kA, kB, kC}, &error));
        QVERIFY(!QueueJournal(path()).lock(&error));
        QVERIFY(first.append(4, kA, &error));
        QCOMPARE(QueueJournal(path()).read(&queue, &serial, &error), QueueJournal::ReadResult::Ok);
        QCOMPARE(queue, (Entries{kA, kB, kC, kA}));
        // Only for the user: 0600.
        QCOMPARE(int(QFile::permissions(path()) & 0x00ff), 0);
    }

    // A file put in place behind the writer's back is not written over.
    void replacedFileIsNotWritten()
    {
        QueueJournal journal(path());
        QString error;
        QVERIFY(journal.rewrite(1, {kA}, &error));
        writeFile(path() + QStringLiteral(".other"), "someone else's");
        QVERIFY(QFile::remove(path()));
        QVERIFY(QFile::rename(path() + QStringLiteral(".other"), path()));
        QVERIFY(!journal.append(2, kB, &error));
        QVERIFY(!journal.rewrite(2, {kA, kB}, &error));
        QCOMPARE(fileBytes(path()), QByteArray("someone else's"));
    }

    // Links are never written through: a planted temporary link loses nothing it points
    // to, a journal that is a link is neither read nor written.
    void linksAreNotFollowed()
    {
        const QString victim = dir.filePath(QStringLiteral("victim"));
        writeFile(victim, "precious");
        writeFile(path(), QueueJournal::fileMagic() + QueueJournal::encodeSnapshot(1, {kA}));
        QVERIFY(QFile::link(victim, path() + QStringLiteral(".tmp")));
        QString error;
        {
            QueueJournal journal(path());
            QVERIFY(journal.lock(&error));
            QVERIFY2(journal.rewrite(2, {kA, kB}, &error), qPrintable(error));
        }
        QCOMPARE(fileBytes(victim), QByteArray("precious"));
        QVERIFY(!QFileInfo(path()).isSymLink());

        const QString other = dir.filePath(QStringLiteral("other.dat"));
        QVERIFY(QFile::rename(path(), other));
        QVERIFY(QFile::link(other, path()));
        const QByteArray before = fileBytes(other);
        QueueJournal journal(path());
        QVERIFY(!journal.lock(&error));
        QVERIFY(error.contains(QLatin1String("symbolischer Link")));
        Entries queue;
        qint64 serial = 0;
        QCOMPARE(journal.read(&queue, &serial, &error), QueueJournal::ReadResult::Refused);
        QVERIFY(!journal.rewrite(3, {kC}, &error));
        QVERIFY(!journal.append(3, kC, &error));
        QCOMPARE(fileBytes(other), before);
        QVERIFY(QFileInfo(path()).isSymLink());
    }

    void defaultPathIsInTheHomeFolder()
    {
        QCOMPARE(QueueJournal::defaultPath(), rt750test::home().path() + QStringLiteral("/RT750/queue.dat"));
    }
};

RT750_TEST_MAIN(TestQueueJournal)
#include "tst_queuejournal.moc"
