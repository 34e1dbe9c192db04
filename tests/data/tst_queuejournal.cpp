#include "data/queuejournal.h"

#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestQueueJournal : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("sub/queue.dat")); }

    static QByteArray sample()
    {
        // "RT750RQ1", serial 5, length 2, "xy", CRC-32 of everything before it
        return QByteArray("RT750RQ1", 8)
            + QByteArray::fromHex("0000000000000005"
                                  "00000002")
            + "xy" + QByteArray::fromHex("392ebd5c");
    }

private slots:
    void init()
    {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    void encodesTheFileLayout()
    {
        QCOMPARE(QueueJournal::encode(5, "xy"), sample());
        QCOMPARE(QueueJournal::encode(0, QByteArray()),
                 QByteArray("RT750RQ1", 8)
                     + QByteArray::fromHex("0000000000000000"
                                           "00000000"
                                           "4f7c9bb4"));
    }

    void rejectsDamagedFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        const QByteArray good = sample();
        QByteArray payloadFlipped = good;
        payloadFlipped[20] = 'X';
        QByteArray crcFlipped = good;
        crcFlipped[crcFlipped.size() - 1] = char(crcFlipped.at(crcFlipped.size() - 1) ^ 1);
        QByteArray longer = good;
        longer[19] = 3; // claims three payload bytes
        QByteArray magic = good;
        magic[0] = 'X';
        // clang-format off
        QTest::newRow("empty")             << QByteArray();
        QTest::newRow("head only")         << good.left(20);
        QTest::newRow("cut in the payload") << good.left(21);
        QTest::newRow("crc missing")       << good.left(good.size() - 4);
        QTest::newRow("trailing byte")     << good + 'z';
        QTest::newRow("payload changed")   << payloadFlipped;
        QTest::newRow("crc changed")       << crcFlipped;
        QTest::newRow("length too large")  << longer;
        QTest::newRow("other magic")       << magic;
        // clang-format on
    }

    void rejectsDamagedFiles()
    {
        QFETCH(QByteArray, file);
        qint64 serial = -1;
        QByteArray payload = "untouched";
        QString error;
        QCOMPARE(QueueJournal::decode(file, &serial, &payload, &error), QueueJournal::ReadResult::Damaged);
        QVERIFY(!error.isEmpty());
        QCOMPARE(serial, qint64(-1));
        QCOMPARE(payload, QByteArray("untouched"));
    }

    void writesAndReadsTheFile()
    {
        QueueJournal journal(path());
        qint64 serial = 0;
        QByteArray payload;
        QString error;
        QCOMPARE(journal.read(&serial, &payload, &error), QueueJournal::ReadResult::Absent);

        QVERIFY2(journal.write(5, "xy", &error), qPrintable(error));
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), sample());
        file.close();

        QVERIFY(journal.write(6, QByteArray(3000, 'q'), &error));
        QCOMPARE(journal.read(&serial, &payload, &error), QueueJournal::ReadResult::Ok);
        QCOMPARE(serial, qint64(6));
        QCOMPARE(payload, QByteArray(3000, 'q'));
        QCOMPARE(QDir(QFileInfo(path()).path()).entryList(QDir::Files), QStringList{QStringLiteral("queue.dat")});
    }

    // A write that fails leaves the previous copy whole.
    void failedWriteKeepsThePreviousCopy()
    {
        QueueJournal journal(path());
        QString error;
        QVERIFY(journal.write(5, "xy", &error));
        QVERIFY(QDir().mkpath(path() + QStringLiteral(".tmp"))); // the temporary file cannot be created
        QVERIFY(!journal.write(6, "changed", &error));
        QVERIFY(error.contains(QLatin1String("open")));
        qint64 serial = 0;
        QByteArray payload;
        QCOMPARE(journal.read(&serial, &payload, &error), QueueJournal::ReadResult::Ok);
        QCOMPARE(serial, qint64(5));
        QCOMPARE(payload, QByteArray("xy"));
    }

    void failsWhenTheFolderCannotBeMade()
    {
        QFile blocker(dir.filePath(QStringLiteral("sub")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QString error;
        QVERIFY(!QueueJournal(path()).write(1, "xy", &error));
        QVERIFY(!error.isEmpty());
    }

    void defaultPathIsInTheHomeFolder()
    {
        QCOMPARE(QueueJournal::defaultPath(), rt750test::home().path() + QStringLiteral("/RT750/queue.dat"));
    }
};

RT750_TEST_MAIN(TestQueueJournal)
#include "tst_queuejournal.moc"
