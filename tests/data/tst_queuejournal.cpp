/*
 * Pins the on-disk format of a queue journal and what happens when the file is incomplete, damaged
 * or cannot be written. The file is a magic, one snapshot of the queue and then a record for each
 * later step; reading replays them into a list and returns the last serial. The tests share a
 * temporary folder that init() empties, and threeSteps() writes the journal that several of them
 * read, cut or alter. A journal object goes through read() or rewrite() before steps are added to
 * it.
 */
#include "data/queuejournal.h"

#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

using Entries = QList<BuchungEntry>;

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
        // QVERIFY2 contains a plain return, which does not compile in a function returning
        // QByteArray, so the steps run in a lambda without a result.
        [&] {
            QVERIFY2(journal.rewrite(1, {kA, kB}, &error), qPrintable(error));
            QVERIFY2(journal.append(2, kC, &error), qPrintable(error));
            QVERIFY2(journal.remove(3, 0, &error), qPrintable(error));
        }();
        // The journal object is still alive here, so each step must have reached the file by the
        // time its call returned.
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
        QVERIFY(file.endsWith(QueueJournal::encodeRecord('R', 3, QByteArray::fromHex("00000000"))));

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
            // The queue holds two entries, so the new one lands at position 2 and is removed
            // again. The file grows by two records per turn, with serials 4 and 5, then 6 and 7,
            // while the queue keeps its size. The limit of 40 ends the loop if needsRewrite()
            // stays false.
            QVERIFY(journal.append(4 + 2 * i, kA, &error));
            QVERIFY(journal.remove(5 + 2 * i, 2, &error));
        }
        QVERIFY(journal.needsRewrite(2));
        QVERIFY(journal.rewrite(100, {kB, kC}, &error));
        QVERIFY(!journal.needsRewrite(2));
        QCOMPARE(fileBytes(path()), QueueJournal::fileMagic() + QueueJournal::encodeSnapshot(100, {kB, kC}));
        // An empty queue gets a fresh file.
        QVERIFY(journal.remove(101, 0, &error));
        QVERIFY(journal.needsRewrite(1) == false);
        QVERIFY(journal.needsRewrite(0));
    }

    // A record that the program was writing when it ended: the steps before it hold.
    void cutLastRecordIsAnUnfinishedStep_data()
    {
        QTest::addColumn<int>("cut");
        // A removal record has 21 bytes: the head (13), the position (4) and the checksum (4).
        QTest::newRow("one byte of it") << 1;
        QTest::newRow("head only") << 13;
        QTest::newRow("all but the checksum") << 17;
        QTest::newRow("last checksum byte missing") << 20;
    }
    void cutLastRecordIsAnUnfinishedStep()
    {
        QFETCH(int, cut);
        const QByteArray file = threeSteps();
        const int removal = QueueJournal::encodeRecord('R', 3, QByteArray(4, '\0')).size();
        writeFile(path(), file.left(file.size() - removal + cut));
        QueueJournal journal(path());
        Entries queue;
        qint64 serial = 0;
        QString error;
        QCOMPARE(journal.read(&queue, &serial, &error), QueueJournal::ReadResult::Ok);
        QCOMPARE(queue, (Entries{kA, kB, kC}));
        QCOMPARE(serial, qint64(2));
        // The result is Ok, but the message still reports the unfinished step. A rewrite is due
        // because a record added behind the leftover bytes would not begin where reading expects
        // one.
        QVERIFY(!error.isEmpty());
        QVERIFY(journal.needsRewrite(3));
    }

    void rejectsDamagedFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("partial");
        // Kept in memory, because init() empties the folder again before each row.
        const QByteArray good = threeSteps();
        // Offset just past the snapshot record, counting the 8 bytes of magic. Six bytes before it
        // lies payload, in front of the 4-byte checksum; 14 bytes after it lies the payload of the
        // next record, behind its 13-byte head. Changing either byte breaks that record's
        // checksum.
        const int snapshot = 8 + QueueJournal::encodeSnapshot(1, {kA, kB}).size();
        QByteArray snapshotChanged = good;
        snapshotChanged[snapshot - 6] = 'X';
        QByteArray appendChanged = good;
        appendChanged[snapshot + 14] = 'X';
        const QByteArray magic = "RT750RQ9" + good.mid(8);
        // From here on the checksums are right and the content is wrong: a removal at position 7
        // from a queue of two, an unknown type, a huge count with no entries behind it, and an
        // entry that ends after its request.
        const QByteArray badIndex
            = good.left(snapshot) + QueueJournal::encodeRecord('R', 2, QByteArray::fromHex("00000007"));
        const QByteArray unknownType
            = good.left(snapshot) + QueueJournal::encodeRecord('Z', 2, "x") + good.mid(snapshot);
        const QByteArray hugeCount
            = QueueJournal::fileMagic() + QueueJournal::encodeRecord('S', 1, QByteArray::fromHex("7ffffff0"));
        const QByteArray trailing
            = good.left(snapshot) + QueueJournal::encodeRecord('A', 2, QByteArray("\0\0\0\2AB", 6));
        // clang-format off
        QTest::newRow("empty file")                   << QByteArray()       << 0;
        QTest::newRow("other magic")                  << magic              << 0;
        QTest::newRow("snapshot changed, more after") << snapshotChanged    << 0;
        // The snapshot was read before the damage, so its two entries are still handed out; rows
        // with 0 fail before or inside the snapshot.
        QTest::newRow("step changed, more after")     << appendChanged      << 2;
        QTest::newRow("removal outside the queue")    << badIndex           << 2;
        QTest::newRow("unknown record")               << unknownType        << 2;
        QTest::newRow("snapshot count beyond it")     << hugeCount          << 0;
        QTest::newRow("entry cut inside its record")  << trailing           << 2;
        // clang-format on
    }
    void rejectsDamagedFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, partial);
        writeFile(path(), file);
        Entries queue;
        qint64 serial = -1;
        QString error;
        QCOMPARE(QueueJournal(path()).read(&queue, &serial, &error), QueueJournal::ReadResult::Damaged);
        QVERIFY(!error.isEmpty());
        QCOMPARE(queue.size(), partial);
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

    void defaultPathIsInTheHomeFolder()
    {
        QCOMPARE(QueueJournal::defaultPath(), rt750test::home().path() + QStringLiteral("/RT750/queue.dat"));
    }
};

RT750_TEST_MAIN(TestQueueJournal)
#include "tst_queuejournal.moc"
