/*
 * Pins the byte layout of stored profiles and the behaviour of the list that holds them. Profiles
 * go from a ProfileData through ProfileDataPersistence and a QDataStream into the settings store,
 * and come back when the next ProfileData is constructed. Destroying a ProfileData writes its list
 * and current index, so a test that saves keeps the writing one in an inner block and reads with a
 * second one afterwards. touchStore() in between makes the second one load from disk instead of
 * QSettings' cache.
 */
#include "data/profiledata.h"
#include "data/profiledatapersistence.h"
#include "data/settingspersistence.h"
#include "storefixture.h"

using namespace storefixture;

namespace {

// clang-format off
// kind 's', option1 7, flagA, !flagB, options 2..9 with port 4100 in between, host "h1",
// name "A", ownName "Zoë", time types "x" and "".
const QByteArray kProfileA = QByteArray::fromHex(
    "00000073" "00000007" "01" "00"
    "0000000b" "00001004" "00000003" "00000004" "00000005" "00000006" "fffffff9" "00000008" "00000009"
    "00000004" "00680031"
    "00000002" "0041"
    "00000006" "005a006f00eb"
    "00000002" "00000002" "0078" "00000000");
// A default profile named "B" with host "b" and no time types.
const QByteArray kProfileB = QByteArray::fromHex(
    "00000066" "00000001" "00" "00"
    "0000000a" "00000000" "00000000" "00000000" "00000000" "00000001" "00000000" "00000000" "00000000"
    "00000002" "0062"
    "00000002" "0042"
    "ffffffff"
    "00000000");
// clang-format on

Profile profileA()
{
    // Matches kProfileA field by field. Numbers are big-endian, so port 4100 is 00001004 and
    // option7 is fffffff9 for -7. Strings are a length in bytes followed by UTF-16, so the three
    // characters of ownName have length 6.
    Profile p;
    p.kind = 's';
    p.option1 = 7;
    p.flagA = true;
    p.flagB = false;
    p.option2 = 11;
    p.port = 4100;
    p.option3 = 3;
    p.option4 = 4;
    p.option5 = 5;
    p.option6 = 6;
    p.option7 = -7;
    p.option8 = 8;
    p.option9 = 9;
    p.host = QStringLiteral("h1");
    p.name = QStringLiteral("A");
    p.ownName = QStringLiteral("Zo\u00eb");
    p.timeTypes = QStringList{QStringLiteral("x"), QStringLiteral("")};
    return p;
}

Profile profileB()
{
    Profile p;
    p.host = QStringLiteral("b");
    p.name = QStringLiteral("B");
    // A new Profile starts with three time types, while kProfileB ends in a count of 0. ownName
    // stays null, which QDataStream writes as length ffffffff; an empty string that is not null,
    // like the second time type of profile A, has length 0.
    p.timeTypes.clear();
    return p;
}

Profile named(const QString& name)
{
    Profile p;
    p.name = name;
    return p;
}

QStringList describe(const QList<Profile>& profiles)
{
    // Comparing text lets QCOMPARE print the first entry that differs.
    QStringList out;
    for (const Profile& p : profiles)
        out << toString(p);
    return out;
}

QStringList describe(const ProfileDataPersistence& value)
{
    QList<Profile> profiles;
    for (const auto& p : value.profiles)
        profiles << *p;
    return describe(profiles);
}

QStringList describe(const ProfileData& store)
{
    QList<Profile> profiles;
    for (int i = 0; i < store.count(); ++i)
        profiles << *store.at(i);
    return describe(profiles);
}

QByteArray storedList(const QByteArray& payload)
{
    return customVariant("ProfileDataPersistence", payload);
}

QList<Profile> roundTripProfiles()
{
    Profile empty = named(QStringLiteral("no time types"));
    empty.timeTypes.clear();
    // The loop below adds to the three default time types, so 43 are stored. Port 70000 does not
    // fit in 16 bits, so it shows that the whole number survives.
    Profile many = named(QStringLiteral("many"));
    many.kind = 'e';
    many.host = QStringLiteral("server.example");
    many.port = 70000;
    for (int i = 0; i < 40; ++i)
        many.timeTypes << QStringLiteral("Zeitart %1 \u00df").arg(i);
    return {profileA(), empty, many};
}

} // namespace

// The test data table passes its columns by metatype, so the list type is declared before the
// class that uses it as a column.
Q_DECLARE_METATYPE(QList<Profile>)

class TestProfileData : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // QSettings stores a custom type as a QVariant, which needs the type's stream operators
        // registered; without them the list could be neither saved nor loaded.
        registerPersistenceTypes();
        startLog();
    }
    void cleanupTestCase() { stopLog(); }

    void defaultProfile()
    {
        const Profile p;
        QCOMPARE(p.kind, 102);
        QCOMPARE(p.option1, 1);
        QCOMPARE(p.option2, 10);
        QCOMPARE(p.option6, 1);
        QCOMPARE(p.port, 0);
        QCOMPARE(p.name, QStringLiteral("Default"));
        QVERIFY(p.host.isEmpty() && p.ownName.isEmpty());
        QCOMPARE(
            p.timeTypes,
            QStringList(
                {QStringLiteral("Testzeitart A"), QStringLiteral("Testzeitart B"), QStringLiteral("Testzeitart C")}));
    }

    void kindNames()
    {
        QCOMPARE(profileKindCatalogId('f'), 183);
        QCOMPARE(profileKindCatalogId('s'), 184);
        QCOMPARE(profileKindCatalogId('e'), 185);
        // An unknown kind has no catalogue id, yet loading keeps it as it is; see "unknown kind
        // kept as stored" below.
        QCOMPARE(profileKindCatalogId('x'), -1);
        QVERIFY(!isKnownProfileKind(0));
    }

    // No count goes in front of the profiles: the bytes are profile A followed at once by profile
    // B, and the unnamed one between them leaves no trace. A reader finds the end of the list by
    // running out of data.
    void saveWritesLayoutAndSkipsUnnamed()
    {
        ProfileDataPersistence value;
        value.profiles << QSharedPointer<Profile>::create(profileA())
                       << QSharedPointer<Profile>::create(named(QString()))
                       << QSharedPointer<Profile>::create(profileB());
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_0);
        out << value;
        QCOMPARE(bytes.toHex(), (kProfileA + kProfileB).toHex());
    }

    void loadReadsProfiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<Profile>>("expected");

        Profile unknownKind = profileB();
        unknownKind.kind = 'x';
        QByteArray unknownKindBytes = kProfileB;
        // Byte 3 is the low byte of the big-endian kind, 0x66 before the change.
        unknownKindBytes[3] = 'x';

        Profile noTimeTypes = profileA();
        noTimeTypes.timeTypes.clear();
        QByteArray hugeCount = kProfileA;
        // The last 14 bytes of profile A are its time types: the count (4), "x" (4 + 2) and the
        // empty string (4). The count is replaced by the largest 32-bit value, so reading has to
        // stop where the data ends.
        hugeCount.replace(hugeCount.size() - 14, 4, QByteArray::fromHex("ffffffff"));

        QByteArray unnamedFirst = kProfileB;
        // The last 14 bytes of profile B are the name (4 + 2), ownName (4) and the time type count
        // (4). The name's six bytes become a bare length of 0, so the fields after it are still
        // read correctly.
        unnamedFirst.replace(unnamedFirst.size() - 14, 6, QByteArray::fromHex("00000000"));

        QByteArray oddHost = kProfileB;
        oddHost.replace(oddHost.size() - 16, 4, QByteArray::fromHex("00000001"));

        // clang-format off
        QTest::newRow("one profile") << kProfileA << QList<Profile>{profileA()};
        // One byte is too short for another kind number, so no second profile comes of it.
        QTest::newRow("closing byte of the store after it") << kProfileA + ')' << QList<Profile>{profileA()};
        QTest::newRow("two profiles") << kProfileB + kProfileA << QList<Profile>{profileB(), profileA()};
        QTest::newRow("nothing") << QByteArray() << QList<Profile>{};
        QTest::newRow("unknown kind kept as stored") << unknownKindBytes << QList<Profile>{unknownKind};
        // A cut inside the time types loses all of them, even the complete "x", but keeps the
        // profile. A cut in an earlier field, as in the name below, drops the whole profile.
        QTest::newRow("cut in the time types") << kProfileA.left(kProfileA.size() - 4) << QList<Profile>{noTimeTypes};
        QTest::newRow("time type count beyond the data") << hugeCount << QList<Profile>{noTimeTypes};
        // The 56 bytes are the fixed fields (46), the host (6) and the length of the name (4): two
        // bytes of name are announced and none follow.
        QTest::newRow("cut in the name") << kProfileA + kProfileB.left(56) << QList<Profile>{profileA()};
        QTest::newRow("unnamed profile dropped") << unnamedFirst + kProfileA << QList<Profile>{profileA()};
        QTest::newRow("odd string length ends the list") << kProfileA + oddHost + kProfileA << QList<Profile>{profileA()};
        // clang-format on
    }
    void loadReadsProfiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<Profile>, expected);
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_4_0);
        ProfileDataPersistence value;
        in >> value;
        QCOMPARE(describe(value), describe(expected));
    }

    void storeLoadsIndex_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("current");
        const QByteArray three = storedList(kProfileA + kProfileB + kProfileA);
        // clang-format off
        QTest::newRow("nothing stored") << Entries{} << 0 << -1 << QString();
        QTest::newRow("index without list") << Entries{{"ProfileDataPersistenceIndex", "2"}} << 0 << -1 << QString();
        QTest::newRow("index stored") << Entries{{"ProfileDataPersistence", three}, {"ProfileDataPersistenceIndex", "1"}}
                                      << 3 << 1 << "B";
        // A missing or unreadable index selects the first profile, provided the list has one.
        QTest::newRow("index missing") << Entries{{"ProfileDataPersistence", three}} << 3 << 0 << "A";
        QTest::newRow("index not a number") << Entries{{"ProfileDataPersistence", three}, {"ProfileDataPersistenceIndex", "abc"}}
                                            << 3 << 0 << "A";
        // An index beyond the list is not clamped: 7 stays 7 with three profiles, and current()
        // returns null.
        QTest::newRow("index past the end") << Entries{{"ProfileDataPersistence", three}, {"ProfileDataPersistenceIndex", "7"}}
                                            << 3 << 7 << QString();
        QTest::newRow("empty list, index missing") << Entries{{"ProfileDataPersistence", storedList({})}} << 0 << -1 << QString();
        // clang-format on
    }
    void storeLoadsIndex()
    {
        QFETCH(Entries, entries);
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(QString, current);
        writeStore(entries);
        auto* store = new ProfileData(nullptr);
        QCOMPARE(store->count(), count);
        QCOMPARE(store->currentIndex(), index);
        QCOMPARE(store->current() ? store->current()->name : QString(), current);
        // Destroying the store saves it; keep the fixture's file out of the next row.
        delete store;
    }

    void storeRoundTrip()
    {
        writeStore({});
        {
            ProfileData store(nullptr);
            for (const Profile& p : roundTripProfiles())
                store.append(new Profile(p));
            store.setCurrentIndex(2);
        }
        touchStore();
        ProfileData again(nullptr);
        QCOMPARE(describe(again), describe(roundTripProfiles()));
        QCOMPARE(again.currentIndex(), 2);
    }

    void storeIsReadByNextRun()
    {
        writeStore({});
        {
            ProfileData store(nullptr);
            for (const Profile& p : roundTripProfiles())
                store.append(new Profile(p));
            store.setCurrentIndex(1);
        }
        QString output;
        // The new process has no QSettings cache, so the list must be readable from the file
        // alone. A skipped test also ends with exit code 0, so the output is searched for the PASS
        // line to prove that the comparison ran.
        QCOMPARE(runInFreshProcess(QStringLiteral("readStoreOfEarlierRun"), &output), 0);
        QVERIFY2(output.contains(QLatin1String("PASS   : TestProfileData::readStoreOfEarlierRun")), qPrintable(output));
    }
    void readStoreOfEarlierRun()
    {
        if (!takeStoreOfEarlierRun())
            QSKIP("runs only in the process that storeIsReadByNextRun starts");
        // No writeStore() comes before this, since it would replace the list that the earlier
        // process left.
        ProfileData store(nullptr);
        QCOMPARE(describe(store), describe(roundTripProfiles()));
        QCOMPARE(store.currentIndex(), 1);
    }

    // QSettings keeps the saved value and writes it again with every later change of the
    // store, long after the profile records it was made from are gone.
    void savedListOutlivesTheStore()
    {
        writeStore({});
        {
            ProfileData store(nullptr);
            store.append(new Profile(profileA()));
        }
        {
            QSettings settings;
            settings.setValue(QStringLiteral("rt750_device_id"), QStringLiteral("0123456789abcdef"));
        }
        touchStore();
        ProfileData again(nullptr);
        QCOMPARE(describe(again), describe(QList<Profile>{profileA()}));
    }

    // A profile whose name was emptied is not stored; the stored index still names the
    // current profile, for a later store of this run (which reads QSettings' cache) and
    // for the next run.
    void emptiedNameKeepsTheCurrentProfile_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("emptied");
        QTest::addColumn<QString>("currentAfter");
        // Profiles p0 to p2.
        // clang-format off
        QTest::newRow("before the current one") << 2 << 0 << "p2";
        QTest::newRow("after the current one")  << 0 << 1 << "p0";
        // Unlike removeAt(), where the next profile takes the place, this leaves no current
        // profile.
        QTest::newRow("the current one")        << 1 << 1 << QString();
        QTest::newRow("no current profile")     << 3 << 2 << QString();
        // clang-format on
    }
    void emptiedNameKeepsTheCurrentProfile()
    {
        QFETCH(int, current);
        QFETCH(int, emptied);
        QFETCH(QString, currentAfter);
        writeStore({});
        {
            ProfileData store(nullptr);
            for (int i = 0; i < 3; ++i)
                store.append(new Profile(named(QStringLiteral("p%1").arg(i))));
            store.setCurrentIndex(current);
            store.at(emptied)->name.clear();
        }
        // The first pass reads the cache, the second the file. The store of the first pass saves
        // again when it goes out of scope, so the second pass also shows that a list already
        // reduced to two keeps its current profile.
        for (const bool fromDisk : {false, true}) {
            if (fromDisk)
                touchStore();
            ProfileData again(nullptr);
            QCOMPARE(again.count(), 2);
            for (int i = 0; i < again.count(); ++i)
                QVERIFY(!again.at(i)->name.isEmpty());
            QCOMPARE(again.current() ? again.current()->name : QString(), currentAfter);
        }
    }

    void setCurrentIndexBounds()
    {
        writeStore({});
        ProfileData store(nullptr);
        store.append(new Profile(named(QStringLiteral("one"))));
        store.append(new Profile(named(QStringLiteral("two"))));
        QCOMPARE(store.currentIndex(), -1);
        store.setCurrentIndex(1);
        QCOMPARE(store.current()->name, QStringLiteral("two"));
        // Indexes from 0 to count() are accepted. With two profiles, 3 and -1 are ignored and the
        // index stays 1, while 2 is taken and means no current profile; the next append() fills
        // that position and so becomes current.
        store.setCurrentIndex(3);
        store.setCurrentIndex(-1);
        QCOMPARE(store.currentIndex(), 1);
        store.setCurrentIndex(2);
        QCOMPARE(store.currentIndex(), 2);
        QVERIFY(!store.current());
        QVERIFY(!store.at(-1) && !store.at(2));
        store.append(new Profile(named(QStringLiteral("three"))));
        QCOMPARE(store.currentIndex(), 2);
        QCOMPARE(store.current()->name, QStringLiteral("three"));
    }

    void removeAtKeepsCurrentProfile_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        // Profiles p0 to p3.
        // clang-format off
        QTest::newRow("before the current one")     << 2 << 0 << 1 << "p2";
        QTest::newRow("just before the current one") << 2 << 1 << 1 << "p2";
        QTest::newRow("the current one")            << 1 << 1 << 1 << "p2";
        QTest::newRow("after the current one")      << 1 << 3 << 1 << "p1";
        // No profile moves up behind the last one, so index 3 now equals the count and current()
        // is null.
        QTest::newRow("the current last one")       << 3 << 3 << 3 << QString();
        QTest::newRow("index past the end")         << 1 << 4 << 1 << "p1";
        QTest::newRow("negative index")             << 1 << -1 << 1 << "p1";
        // 4 equals the count and means no current profile; it falls to 3 together with the count
        // and keeps that meaning.
        QTest::newRow("no current profile")         << 4 << 0 << 3 << QString();
        // clang-format on
    }
    void removeAtKeepsCurrentProfile()
    {
        QFETCH(int, current);
        QFETCH(int, removed);
        QFETCH(int, index);
        QFETCH(QString, name);
        writeStore({});
        ProfileData store(nullptr);
        for (int i = 0; i < 4; ++i)
            store.append(new Profile(named(QStringLiteral("p%1").arg(i))));
        store.setCurrentIndex(current);
        // Fetched first, because removeAt() shifts the positions. at() returns null outside the
        // list, so the pointer also tells whether the count should change. It is read again after
        // the removal, so removeAt() must leave the Profile alive.
        Profile* taken = store.at(removed);
        store.removeAt(removed);
        QCOMPARE(store.count(), taken ? 3 : 4);
        QCOMPARE(store.currentIndex(), index);
        QCOMPARE(store.current() ? store.current()->name : QString(), name);
        if (taken)
            QCOMPARE(taken->name, QStringLiteral("p%1").arg(removed));
    }
};

RT750_TEST_MAIN(TestProfileData)
#include "tst_profiledata.moc"
