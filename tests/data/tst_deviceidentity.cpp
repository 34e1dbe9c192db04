/*
 * Checks how a device identity is made: salt, personnel number and PIN are hashed together with
 * SHA3-256, and eight bytes of the digest become 16 hex digits. Fixed vectors pin the result, so a
 * change to the hash, the text encoding or the chosen bytes makes a test fail. The functions share
 * one settings store, from which computeDeviceId() takes the salt when none is passed and into
 * which generateAndStoreDeviceId() saves what it returns.
 */
#include "data/deviceidentity.h"
#include "data/settingskeys.h"
#include "storefixture.h"

#include <QCryptographicHash>
#include <QTextCodec>

using namespace storefixture;

class TestDeviceIdentity : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and each data row, so a salt or identity
    // stored by one is gone for the next.
    void init() { writeStore({}); }

    // The vectors below rest on standard SHA3-256. The Keccak variant from before the standard
    // pads its input differently and gives other digests.
    void sha3IsFips202()
    {
        QCOMPARE(QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha3_256).toHex(),
                 QByteArray("a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"));
    }

    void identityIsDigestBytesFourToEleven_data()
    {
        QTest::addColumn<QString>("personnelNumber");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QString>("expected");
        // SHA3-256("RT750_TEV_ONLINE_DEVICE_IDENTITY_SALT_2019" "4711" "1234") =
        //   7bac5b2f 0c2e6cd6cadb6249 2474c57b052aae71ae58485e1cffb5d5ac83e149
        // SHA3-256("OTHER_SALT" "4711" "1234") =
        //   60b1961c f2dc4230bf79f826 b4ad3a08d7556997418c45d62a45b5ab2698a54a
        // clang-format off
        QTest::newRow("built-in salt") << "4711" << "1234" << QByteArray(kDefaultIdentitySalt) << "0c2e6cd6cadb6249";
        QTest::newRow("other salt")    << "4711" << "1234" << QByteArray("OTHER_SALT")        << "f2dc4230bf79f826";
        QTest::newRow("empty pin")     << "4711" << ""     << QByteArray(kDefaultIdentitySalt) << "0000000000000000";
        QTest::newRow("empty number")  << ""     << "1234" << QByteArray(kDefaultIdentitySalt) << "0000000000000000";
        // clang-format on
    }
    void identityIsDigestBytesFourToEleven()
    {
        QFETCH(QString, personnelNumber);
        QFETCH(QString, pin);
        QFETCH(QByteArray, salt);
        QFETCH(QString, expected);
        QCOMPARE(computeDeviceId(personnelNumber, pin, salt), expected);
    }

    // The store is empty here, so the two-argument call uses the built-in salt and must agree with
    // the first row above.
    void oneCharacterChangesTheIdentity()
    {
        const QString id = computeDeviceId(QStringLiteral("4711"), QStringLiteral("1234"));
        QCOMPARE(id, QStringLiteral("0c2e6cd6cadb6249"));
        QVERIFY(computeDeviceId(QStringLiteral("4712"), QStringLiteral("1234")) != id);
        QVERIFY(computeDeviceId(QStringLiteral("4711"), QStringLiteral("1235")) != id);
        // No separator: moving a digit from the number to the PIN keeps the hashed bytes.
        QCOMPARE(computeDeviceId(QStringLiteral("471"), QStringLiteral("11234")), id);
    }

    // Both rows expect the same identities, so the locale codec must not decide the bytes: the
    // umlaut has to be hashed as the single byte 0xFC even where the locale would make two bytes
    // of it.
    void hashesTheCodePageBytes_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::newRow("UTF-8 locale") << QByteArray("UTF-8");
        QTest::newRow("Latin-1 locale") << QByteArray("ISO-8859-1");
    }
    void hashesTheCodePageBytes()
    {
        QFETCH(QByteArray, locale);
        QTextCodec* previous = QTextCodec::codecForLocale();
        QTextCodec::setCodecForLocale(QTextCodec::codecForName(locale));
        const QString umlaut = computeDeviceId(QStringLiteral("M\u00fcller"), QStringLiteral("0815"));
        const QString euro = computeDeviceId(QStringLiteral("\u20ac1"), QStringLiteral("0815"));
        const QString snowman = computeDeviceId(QStringLiteral("\u26031"), QStringLiteral("0815"));
        const QString question = computeDeviceId(QStringLiteral("?1"), QStringLiteral("0815"));
        // Restored before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the changed codec to later tests.
        QTextCodec::setCodecForLocale(previous);
        // SHA3-256(salt "M\xfcller" "0815") = 9cde3e25 f459797d91262162 ...
        QCOMPARE(umlaut, QStringLiteral("f459797d91262162"));
        // SHA3-256(salt "\x80" "1" "0815"): the euro sign is 0x80 in Windows-1252.
        QCOMPARE(euro, QStringLiteral("071bc671a62991ff"));
        // A character the code page cannot hold is hashed as '?', like the text "?1".
        QCOMPARE(snowman, QStringLiteral("a9a371f82fda75b8"));
        QCOMPARE(question, snowman);
    }

    void storesUnderItsKey()
    {
        QVERIFY(!hasStoredDeviceId());
        QCOMPARE(storedDeviceId(), QString());
        QCOMPARE(generateAndStoreDeviceId(QStringLiteral("4711"), QStringLiteral("1234")),
                 QStringLiteral("0c2e6cd6cadb6249"));
        QVERIFY(hasStoredDeviceId());
        QVERIFY(storeText().contains("rt750_device_id=0c2e6cd6cadb6249"));
        // An empty PIN does not keep the earlier identity: the zero identity is returned and
        // overwrites it.
        QCOMPARE(generateAndStoreDeviceId(QStringLiteral("4711"), QString()), kZeroDeviceId);
        QCOMPARE(storedDeviceId(), QStringLiteral("0000000000000000"));
    }

    void saltComesFromTheStore()
    {
        writeStore({{"rt750_identity_salt", "OTHER_SALT"}});
        QCOMPARE(computeDeviceId(QStringLiteral("4711"), QStringLiteral("1234")), QStringLiteral("f2dc4230bf79f826"));
    }
};

RT750_TEST_MAIN(TestDeviceIdentity)
#include "tst_deviceidentity.moc"
