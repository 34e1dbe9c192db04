#include "data/buchungpersistence.h"
#include "data/queuejournal.h"
#include "server/buchung.h"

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
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

using storefixture::be32;

// Qt derives the metatype of QList<BuchungEntry> from that of its element, which lets the list
// serve as a test data column.
Q_DECLARE_METATYPE(BuchungEntry)

namespace {

using Entries = QList<BuchungEntry>;

// QString in a data stream: byte length, then UTF-16 big-endian.
QByteArray streamString(const QString& s)
{
    // The length counts bytes, not characters: "B" gives 00000002 0042. A null string comes out as
    // length 0 here, while QDataStream marks it with ffffffff, so the tests spell that marker out
    // in hex.
    QByteArray b = be32(quint32(s.size() * 2));
    for (QChar c : s)
        b += char(c.unicode() >> 8) + QByteArray(1, char(c.unicode() & 0xFF));
    return b;
}

// QByteArray in a data stream: byte length, then the bytes as they are. As with streamString, the
// null marker ffffffff is never produced.
QByteArray streamBytes(const QByteArray& bytes)
{
    return be32(quint32(bytes.size())) + bytes;
}

Entries load(const QByteArray& bytes)
{
    QDataStream in(bytes);
    // Has to be the version that save() sets, or the two helpers would not speak the same format.
    in.setVersion(QDataStream::Qt_4_0);
    BuchungPersistence value;
    in >> value;
    return value.queue;
}

// A journal file that holds entries as one snapshot.
QByteArray journalFile(qint64 serial, const Entries& entries)
{
    return QueueJournal::fileMagic() + QueueJournal::encodeSnapshot(serial, entries);
}

// Encodes through the stream operator, the counterpart of load(). Tests that need an intact store
// value use it, those that need an odd one build the bytes themselves.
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

    // The first request is 28 bytes long: 10 from the hex prefix, 15 of text starting with 'B', 3
    // from the hex suffix. The damaged rows below patch the encoded form at offsets computed from
    // these sizes.
    static Entries kCopy()
    {
        const QByteArray request
            = QByteArray::fromHex("48000000000000fe0031") + "B20250102030405" + QByteArray::fromHex("03040c");
        return {{request, QStringLiteral("B")}, {"E2", QStringLiteral("E'x'")}};
    }

    // The queue as the store file on disk holds it, read through a copy of the file so
    // that no cached state of this process answers.
    Entries queueOnDisk()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("store.ini"));
        // A store that cannot be copied gives an empty queue. The callers expect at least one
        // entry, so a missing file still fails their comparison.
        if (!QFile::copy(rt750test::home().settingsFile(), copy))
            return {};
        QSettings settings(copy, QSettings::IniFormat);
        return settings.value(QStringLiteral("rt750_buchung_rq")).value<BuchungPersistence>().queue;
    }

    // Puts payload into the store as a BuchungPersistence variant. An empty serialLine leaves the
    // serial key out altogether instead of writing an empty value, which is how the rows for a
    // store without serial are made.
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
        loadCatalogs();
        startLog();
    }

    void init()
    {
        // Both files have to go: a journal with serial 7 left by one test would win over a store
        // that the next test writes without a serial.
        QFile::remove(rt750test::home().settingsFile());
        QFile::remove(QueueJournal::defaultPath());
        storefixture::writeStore({});
    }

    void savesEntriesWithoutCountOrTags()
    {
        // The second entry has an empty request and is skipped although it has parameters. The
        // last two show that null parameters are written as ffffffff and empty ones as 00000000.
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
        // The plain encoder and the stream operator must agree byte for byte.
        QCOMPARE(encodeBuchungQueue(entries), expected);
        // An empty queue is no bytes at all, not a count of zero.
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
        // The closing bracket of the variant text can reach the loader. One byte is too short for
        // a length field, so it must not become an entry.
        QTest::newRow("stray byte only")         << QByteArray(")") << Entries();
        QTest::newRow("two entries, stray byte") << a + b + ')'   << Entries{ea, eb};
        QTest::newRow("two entries")             << a + b         << Entries{ea, eb};
        // Zero-length request and null parameters: only an entry with both parts empty is dropped,
        // and reading goes on to the entry behind it.
        QTest::newRow("both empty dropped")      << a + QByteArray::fromHex("00000000ffffffff") + b + ')'
                                                 << Entries{ea, eb};
        QTest::newRow("null request, parameters kept")
            << QByteArray::fromHex("ffffffff") + streamString(QStringLiteral("B")) + ')'
            << Entries{{QByteArray(), QStringLiteral("B")}};
        QTest::newRow("request without parameters kept")
            << streamBytes("AB") + QByteArray::fromHex("ffffffff") << Entries{{"AB", QString()}};
        // The length claims about 2 GB where four bytes follow. The broken entry is dropped and
        // the one read before it stays.
        QTest::newRow("length beyond the end")   << a + QByteArray::fromHex("7ffffff0") + "xyz" + ')' << Entries{ea};
        // Here the request was read whole and only the string length, 0x100000, runs past the end,
        // so the entry stays with empty parameters.
        QTest::newRow("string beyond the end")   << a + streamBytes("CD") + QByteArray::fromHex("00100000") + ')'
                                                 << Entries{ea, {"CD", QString()}};
        // UTF-16 needs an even byte count. With 3 the entry is dropped whole, and so is the intact
        // one behind it, as its start can no longer be found reliably.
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
        // An index equal to the count or below zero gives a default entry.
        QCOMPARE(buchung.entryAt(2), BuchungEntry());
        QCOMPARE(buchung.entryAt(-1), BuchungEntry());
    }

    // Kept in memory and in the journal, but the next write of the store leaves it out.
    void entryWithEmptyRequestIsLostOnTheNextSave()
    {
        writeQueueToStore(QByteArray::fromHex("ffffffff") + streamString(QStringLiteral("B")) + streamBytes("E2")
                          + streamString(QStringLiteral("E")) + streamBytes("X3") + streamString(QStringLiteral("X")));
        Buchung buchung(&platform, nullptr);
        QCOMPARE(buchung.queueCount(), 3);
        // Dropping X3 is the change that makes the store be written; no separate saveQueue() is
        // needed for it to reach the disk.
        buchung.removeAt(2);
        QCOMPARE(queueOnDisk(), (Entries{{"E2", QStringLiteral("E")}}));
        // In memory the entry without a request is still counted next to E2, while the store now
        // holds E2 alone.
        QCOMPARE(buchung.queueCount(), 2);
    }

    void valueOfAnotherTypeGivesAnEmptyQueue()
    {
        storefixture::writeStore({{"rt750_buchung_rq", "just text"}});
        // Only lines logged after this point count, so errors from earlier tests cannot satisfy
        // the check.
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
            // The inner scope ends this Buchung before the files are examined, so its destruction
            // is covered too.
            Buchung buchung(&platform, nullptr);
            buchung.removeAt(0);
            QVERIFY(buchung.saveQueue());
        }
        QCOMPARE(queueOnDisk(), Entries{entries.at(1)});
        qint64 serial = 0;
        Entries copy;
        QString error;
        QCOMPARE(QueueJournal().read(&copy, &serial, &error), QueueJournal::ReadResult::Ok);
        QCOMPARE(copy, Entries{entries.at(1)});
        // The store was written without a serial, so the save itself has to have assigned one.
        QVERIFY(serial >= 1);
    }

    // A save with nothing changed writes neither copy.
    void saveWithoutChangeWritesNothing()
    {
        // Store and journal agree in serial and content, so the start has nothing to bring into
        // line and any write would show up as a fault.
        writeQueueToStore(save({{"AB", QStringLiteral("B")}}), "3");
        QDir().mkpath(QFileInfo(QueueJournal::defaultPath()).path());
        QFile copy(QueueJournal::defaultPath());
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(journalFile(3, {{"AB", QStringLiteral("B")}}));
        // Far in the past, so any write shows, however coarse the file system's clock.
        const QDateTime copyTime = QDateTime::fromSecsSinceEpoch(1600000000);
        // Flushed before the time is set: bytes still buffered would be written by close() and
        // move the modification time to the present.
        QVERIFY(copy.flush());
        QVERIFY(copy.setFileTime(copyTime, QFileDevice::FileModificationTime));
        copy.close();
        const QByteArray storeBefore = storefixture::storeText();
        {
            Buchung buchung(&platform, nullptr);
            QCOMPARE(buchung.queueCount(), 1);
            QVERIFY(buchung.saveQueue());
        }
        QCOMPARE(storefixture::storeText(), storeBefore);
        QCOMPARE(QFileInfo(QueueJournal::defaultPath()).lastModified(), copyTime);
    }

    // Which of store and copy the queue is taken from at start-up.
    void startUpTakesTheNewerQueue_data()
    {
        QTest::addColumn<bool>("inStore");
        QTest::addColumn<QByteArray>("storeSerial");
        QTest::addColumn<QByteArray>("copyFile");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("logged");
        const Entries store{{"S", QStringLiteral("store")}};
        const Entries copy{{"C", QStringLiteral("copy")}};
        // The form written before the journal: one serial and the store's layout.
        QByteArray earlier
            = "RT750RQ1" + QByteArray::fromHex("0000000000000007") + be32(quint32(save(copy).size())) + save(copy);
        QByteArray crc(4, '\0');
        qToBigEndian(quint32(crc32(0, reinterpret_cast<const uchar*>(earlier.constData()), uint(earlier.size()))),
                     crc.data());
        earlier += crc;
        // clang-format off
        QTest::newRow("store only")             << true  << QByteArray("4") << QByteArray()                        << "store" << false;
        QTest::newRow("store lost")             << false << QByteArray()    << journalFile(7, copy)                << "copy"  << true;
        QTest::newRow("copy newer")             << true  << QByteArray("6") << journalFile(7, copy)                << "copy"  << true;
        QTest::newRow("store newer")            << true  << QByteArray("8") << journalFile(7, copy)                << "store" << false;
        QTest::newRow("same serial, same queue") << true << QByteArray("7") << journalFile(7, store)               << "store" << false;
        // Two different queues under one serial: the checksummed one holds.
        QTest::newRow("same serial, different") << true  << QByteArray("7") << journalFile(7, copy)                << "copy"  << true;
        QTest::newRow("store without serial")   << true  << QByteArray()    << journalFile(7, copy)                << "copy"  << true;
        QTest::newRow("earlier copy form")      << true  << QByteArray("6") << earlier                             << "copy"  << true;
        // A rewrite is renamed into place whole: a cut first step is damage, not an unfinished write.
        QTest::newRow("copy cut in its first step") << true << QByteArray("1") << journalFile(7, copy).left(30)    << "store" << true;
        // What the damaged copy still holds joins the store's queue.
        QTest::newRow("copy damaged")           << true  << QByteArray("1") << "RT750RQ9" + journalFile(7, copy).mid(8) << "store+copy" << true;
        QTest::newRow("neither")                << false << QByteArray()    << QByteArray()                        << ""      << false;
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
        const QStringList names = expected.split(QLatin1Char('+'), Qt::SkipEmptyParts);
        QCOMPARE(buchung.queueCount(), names.size());
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(buchung.entryAt(i).parameters, names.at(i));
        QCOMPARE(storefixture::hasErrorLine(storefixture::logLinesSince(before), QStringLiteral("Sicherungskopie")),
                 logged);
        // A recovered queue is back in the store at once.
        if (expected == QLatin1String("copy"))
            QCOMPARE(queueOnDisk(), (Entries{{"C", QStringLiteral("copy")}}));
        // A damaged copy is kept beside the new one.
        const QStringList kept = QFileInfo(QueueJournal::defaultPath())
                                     .dir()
                                     .entryList({QStringLiteral("queue.dat.damaged-*")}, QDir::Files);
        const bool damaged = QTest::currentDataTag() == QLatin1String("copy damaged")
            || QTest::currentDataTag() == QLatin1String("copy cut in its first step");
        QCOMPARE(kept.size(), damaged ? 1 : 0);
        for (const QString& name : kept) {
            QFile file(QFileInfo(QueueJournal::defaultPath()).dir().filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), copyFile);
            QVERIFY(file.remove());
        }
    }

    // The store's value counts only when it decoded exactly; otherwise the intact copy holds,
    // and the next save does not write the short queue over it.
    void damagedStoreValueLosesToTheIntactCopy_data()
    {
        QTest::addColumn<QByteArray>("storeValue");
        QTest::addColumn<QByteArray>("storeSerial");
        const QByteArray good = save(kCopy());
        // Offset of the second entry: (4 + 28) + (4 + 2) = 38. Its request length is at 38 and,
        // after the two bytes of "E2", its string length at 38 + 4 + 2 = 44.
        const int second = streamBytes(kCopy().at(0).request).size() + streamString(kCopy().at(0).parameters).size();
        QByteArray huge = good;
        huge.replace(second, 4, QByteArray::fromHex("7ffffff0"));
        QByteArray odd = good;
        odd.replace(second + 4 + kCopy().at(1).request.size(), 4, QByteArray::fromHex("00000003"));
        QByteArray digit = good;
        // Skips the 4-byte length and 12 request bytes, so 2025 in the request turns into 2925.
        // The value still decodes without error, and only the comparison with the journal can show
        // the change.
        digit[4 + 12] = '9';
        // The journal has serial 7. With 7 in the store the content decides, with 6 the journal is
        // also the newer one.
        for (const char* serial : {"7", "6"}) {
            const QByteArray s(serial);
            const QByteArray tag = s == "7" ? " (same serial)" : " (lower serial)";
            QTest::newRow(QByteArray("truncated" + tag).constData()) << good.left(good.size() - 3) << s;
            QTest::newRow(QByteArray("huge length" + tag).constData()) << huge << s;
            QTest::newRow(QByteArray("odd length" + tag).constData()) << odd << s;
            QTest::newRow(QByteArray("changed digit" + tag).constData()) << digit << s;
        }
    }
    void damagedStoreValueLosesToTheIntactCopy()
    {
        QFETCH(QByteArray, storeValue);
        QFETCH(QByteArray, storeSerial);
        writeQueueToStore(storeValue, storeSerial);
        QDir().mkpath(QFileInfo(QueueJournal::defaultPath()).path());
        QFile copy(QueueJournal::defaultPath());
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(journalFile(7, kCopy()));
        copy.close();
        const qint64 before = storefixture::logSize();
        {
            Buchung buchung(&platform, nullptr);
            QCOMPARE(buchung.queuedEntries(), kCopy());
            // Has to write the recovered queue or leave it alone, never the shortened or altered
            // one from the store.
            QVERIFY(buchung.saveQueue());
        }
        QVERIFY(storefixture::hasErrorLine(storefixture::logLinesSince(before), QStringLiteral("Sicherungskopie")));
        QCOMPARE(queueOnDisk(), kCopy());
        storefixture::touchStore();
        // A second start must find the same queue, which shows that the recovery lasts beyond the
        // first Buchung.
        Buchung again(&platform, nullptr);
        QCOMPARE(again.queuedEntries(), kCopy());
    }
};

RT750_TEST_MAIN(TestBuchungPersistence)
#include "tst_buchungpersistence.moc"
