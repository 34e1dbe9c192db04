#include "data/buchung.h"
#include "data/buchungpersistence.h"
#include "data/queuejournal.h"

#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "data/settingspersistence.h"
#include "storefixture.h"
#include "support/testhome.h"
#include "support/testplatform.h"

#include <QDataStream>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using storefixture::be32;

Q_DECLARE_METATYPE(BuchungEntry)

namespace {

using Entries = QList<BuchungEntry>;

// QString in a data stream: byte length, then UTF-16 big-endian.
QByteArray streamString(const QString& s)
{
    QByteArray b = be32(quint32(s.size() * 2));
    for (QChar c : s)
        b += char(c.unicode() >> 8) + QByteArray(1, char(c.unicode() & 0xFF));
    return b;
}

QByteArray streamBytes(const QByteArray& bytes)
{
    return be32(quint32(bytes.size())) + bytes;
}

Entries load(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_0);
    BuchungPersistence value;
    in >> value;
    return value.queue;
}

QByteArray save(const Entries& entries)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << BuchungPersistence{entries};
    return bytes;
}

} // namespace

class TestBuchungPersistence : public QObject
{
    Q_OBJECT

private:
    rt750test::TestPlatform platform;

    // The queue as the store file on disk holds it, read through a copy of the file so
    // that no cached state of this process answers.
    Entries queueOnDisk()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("store.ini"));
        if (!QFile::copy(rt750test::home().settingsFile(), copy))
            return {};
        QSettings settings(copy, QSettings::IniFormat);
        return settings.value(QStringLiteral("rt750_buchung_rq")).value<BuchungPersistence>().queue;
    }

    void writeQueueToStore(const QByteArray& payload, const QByteArray& serialLine = QByteArray())
    {
        storefixture::Entries lines{{"rt750_buchung_rq", storefixture::customVariant("BuchungPersistence", payload)}};
        if (!serialLine.isEmpty())
            lines.append({"rt750_buchung_rq_serial", serialLine});
        storefixture::writeStore(lines);
    }

private slots:
    void initTestCase()
    {
        registerPersistenceTypes();
        loadPtx(QStringLiteral(":pts/rt750.pts1"));
        startLog();
    }

    void init()
    {
        QFile::remove(rt750test::home().settingsFile());
        QFile::remove(QueueJournal::defaultPath());
        storefixture::writeStore({});
    }

    void savesEntriesWithoutCountOrTags()
    {
        const Entries entries{{QByteArray("AB"), QStringLiteral("B")},
                              {QByteArray(), QStringLiteral("not written")},
                              {QByteArray::fromHex("00ff"), QString()},
                              {QByteArray("C"), QStringLiteral("")}};
        const QByteArray expected = QByteArray::fromHex("00000002") + "AB"
            + QByteArray::fromHex("00000002"
                                  "0042")
            + QByteArray::fromHex("00000002"
                                  "00ff"
                                  "ffffffff")
            + QByteArray::fromHex("00000001") + "C" + QByteArray::fromHex("00000000");
        QCOMPARE(save(entries), expected);
        QCOMPARE(encodeBuchungQueue(entries), expected);
        QCOMPARE(save({}), QByteArray());
    }

    void loadsWhatTheStoreHandsOver_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Entries>("expected");
        const QByteArray a = streamBytes("AB") + streamString(QStringLiteral("B'x'"));
        const QByteArray b = streamBytes("CD") + streamString(QStringLiteral("E"));
        const BuchungEntry ea{"AB", QStringLiteral("B'x'")};
        const BuchungEntry eb{"CD", QStringLiteral("E")};
        // clang-format off
        QTest::newRow("nothing")                 << QByteArray()  << Entries();
        QTest::newRow("stray byte only")         << QByteArray(")") << Entries();
        QTest::newRow("two entries, stray byte") << a + b + ')'   << Entries{ea, eb};
        QTest::newRow("two entries")             << a + b         << Entries{ea, eb};
        QTest::newRow("both empty dropped")      << a + QByteArray::fromHex("00000000ffffffff") + b + ')'
                                                 << Entries{ea, eb};
        QTest::newRow("null request, parameters kept")
            << QByteArray::fromHex("ffffffff") + streamString(QStringLiteral("B")) + ')'
            << Entries{{QByteArray(), QStringLiteral("B")}};
        QTest::newRow("request without parameters kept")
            << streamBytes("AB") + QByteArray::fromHex("ffffffff") << Entries{{"AB", QString()}};
        QTest::newRow("length beyond the end")   << a + QByteArray::fromHex("7ffffff0") + "xyz" + ')' << Entries{ea};
        QTest::newRow("string beyond the end")   << a + streamBytes("CD") + QByteArray::fromHex("00100000") + ')'
                                                 << Entries{ea, {"CD", QString()}};
        QTest::newRow("odd string length")       << a + streamBytes("CD") + QByteArray::fromHex("00000003") + "xyz" + b
                                                 << Entries{ea};
        // clang-format on
    }

    void loadsWhatTheStoreHandsOver()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Entries, expected);
        QCOMPARE(load(bytes), expected);
    }

    // A value written by hand into the store is read through Qt's variant decoding, which
    // hands the loader the closing bracket as well.
    void readsAQueueFromTheStoreFile()
    {
        const QByteArray request
            = QByteArray::fromHex("48000000000000fe0020") + "B20250102030405" + QByteArray::fromHex("03040c");
        writeQueueToStore(streamBytes(request) + streamString(QStringLiteral("B")) + streamBytes("E2")
                          + streamString(QStringLiteral("E")));
        Buchung buchung(&platform, nullptr);
        QCOMPARE(buchung.queueCount(), 2);
        QCOMPARE(buchung.entryAt(0), (BuchungEntry{request, QStringLiteral("B")}));
        QCOMPARE(buchung.entryAt(1), (BuchungEntry{"E2", QStringLiteral("E")}));
        QCOMPARE(buchung.entryAt(2), BuchungEntry());
        QCOMPARE(buchung.entryAt(-1), BuchungEntry());
    }

    void entryWithEmptyRequestIsLostOnTheNextSave()
    {
        writeQueueToStore(QByteArray::fromHex("ffffffff") + streamString(QStringLiteral("B")) + streamBytes("E2")
                          + streamString(QStringLiteral("E")));
        Buchung buchung(&platform, nullptr);
        QCOMPARE(buchung.queueCount(), 2);
        QVERIFY(buchung.saveQueue());
        QCOMPARE(queueOnDisk(), (Entries{{"E2", QStringLiteral("E")}}));
    }

    void valueOfAnotherTypeGivesAnEmptyQueue()
    {
        storefixture::writeStore({{"rt750_buchung_rq", "just text"}});
        const qint64 before = storefixture::logSize();
        Buchung buchung(&platform, nullptr);
        QCOMPARE(buchung.queueCount(), 0);
        QVERIFY(storefixture::hasErrorLine(storefixture::logLinesSince(before), QStringLiteral("rt750_buchung_rq")));
    }

    void saveWritesStoreAndCopy()
    {
        const Entries entries{{"AB", QStringLiteral("B")}, {"CD", QStringLiteral("E")}};
        writeQueueToStore(save(entries));
        {
            Buchung buchung(&platform, nullptr);
            buchung.removeAt(0);
            QVERIFY(buchung.saveQueue());
        }
        QCOMPARE(queueOnDisk(), Entries{entries.at(1)});
        qint64 serial = 0;
        QByteArray payload;
        QString error;
        QCOMPARE(QueueJournal().read(&serial, &payload, &error), QueueJournal::ReadResult::Ok);
        QCOMPARE(payload, save({entries.at(1)}));
        QVERIFY(serial >= 1);
    }

    // Which of store and copy the queue is taken from at start-up.
    void startUpTakesTheNewerQueue_data()
    {
        QTest::addColumn<bool>("inStore");
        QTest::addColumn<QByteArray>("storeSerial");
        QTest::addColumn<QByteArray>("copyFile");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("logged");
        const QByteArray store = save({{"S", QStringLiteral("store")}});
        const QByteArray copy = save({{"C", QStringLiteral("copy")}});
        // clang-format off
        QTest::newRow("store only")            << true  << QByteArray("4") << QByteArray()                        << "store" << false;
        QTest::newRow("store lost")            << false << QByteArray()    << QueueJournal::encode(7, copy)       << "copy"  << true;
        QTest::newRow("copy newer")            << true  << QByteArray("6") << QueueJournal::encode(7, copy)       << "copy"  << true;
        QTest::newRow("store newer")           << true  << QByteArray("8") << QueueJournal::encode(7, copy)       << "store" << false;
        QTest::newRow("same serial")           << true  << QByteArray("7") << QueueJournal::encode(7, copy)       << "store" << false;
        QTest::newRow("store without serial")  << true  << QByteArray()    << QueueJournal::encode(7, copy)       << "copy"  << true;
        QTest::newRow("copy damaged")          << true  << QByteArray("1") << QueueJournal::encode(7, copy).left(30) << "store" << true;
        QTest::newRow("neither")               << false << QByteArray()    << QByteArray()                        << ""      << false;
        // clang-format on
    }

    void startUpTakesTheNewerQueue()
    {
        QFETCH(bool, inStore);
        QFETCH(QByteArray, storeSerial);
        QFETCH(QByteArray, copyFile);
        QFETCH(QString, expected);
        QFETCH(bool, logged);
        if (inStore)
            writeQueueToStore(save({{"S", QStringLiteral("store")}}), storeSerial);
        if (!copyFile.isEmpty()) {
            QDir().mkpath(QFileInfo(QueueJournal::defaultPath()).path());
            QFile file(QueueJournal::defaultPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(copyFile);
        }
        const qint64 before = storefixture::logSize();
        Buchung buchung(&platform, nullptr);
        QCOMPARE(buchung.entryAt(0).parameters, expected);
        QCOMPARE(buchung.queueCount(), expected.isEmpty() ? 0 : 1);
        QCOMPARE(storefixture::hasErrorLine(storefixture::logLinesSince(before), QStringLiteral("Sicherungskopie")),
                 logged);
        // A recovered queue is back in the store at once.
        if (expected == QLatin1String("copy"))
            QCOMPARE(queueOnDisk(), (Entries{{"C", QStringLiteral("copy")}}));
    }
};

RT750_TEST_MAIN(TestBuchungPersistence)
#include "tst_buchungpersistence.moc"
