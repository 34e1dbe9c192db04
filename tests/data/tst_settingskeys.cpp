/*
 * Checks the values a deployment can put into the store, and what applies when they are absent or
 * unusable. Each test writes a whole store first and then calls the getters, which have to reflect
 * that store and not an earlier row's.
 */
#include "data/settingskeys.h"
#include "server/wire/cipher.h"
#include "storefixture.h"

using namespace storefixture;

class TestSettingsKeys : public QObject
{
    Q_OBJECT
private slots:
    void builtInDefaults()
    {
        writeStore({});
        QCOMPARE(identitySalt().size(), kIdentitySaltLength);
        // A built-in salt may hold upper case letters, digits and underscores; the message prints
        // the whole salt if another character turns up.
        for (QChar c : identitySalt())
            QVERIFY2(c.isUpper() || c.isDigit() || c == QLatin1Char('_'), qPrintable(identitySalt()));
        QCOMPARE(cipherKeySuffix(), QByteArray(wire::kDefaultKeySuffix));
        QCOMPARE(cipherKeySuffix().size(), kCipherKeySuffixLength);
        QCOMPARE(updatePublicKey(), QString::fromLatin1(kDefaultUpdatePublicKey));
    }

    void deploymentValuesOverrideDefaults_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("suffix");
        // clang-format off
        QTest::newRow("twelve characters") << QByteArray("ABCDEFGHIJKL")   << QByteArray("ABCDEFGHIJKL");
        // The suffix has a fixed length of 12: "abc" is filled up with nine blanks on the right.
        QTest::newRow("shorter, blanks")   << QByteArray("abc")            << QByteArray("abc         ");
        // Of 14 characters the first 12 count, so "MN" is dropped.
        QTest::newRow("longer, cut")       << QByteArray("ABCDEFGHIJKLMN") << QByteArray("ABCDEFGHIJKL");
        // An empty value counts as not set. It is not padded to twelve blanks.
        QTest::newRow("empty, built in")   << QByteArray("")               << QByteArray(wire::kDefaultKeySuffix);
        QTest::newRow("unreadable, built in") << QByteArray("@Variant(\\0\\0\\0\\xb\\x7f\\xff\\xff\\xff)")
                                              << QByteArray(wire::kDefaultKeySuffix);
        // clang-format on
    }
    void deploymentValuesOverrideDefaults()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, suffix);
        writeStore({{"rt750_cipher_key_suffix", stored},
                    {"rt750_identity_salt", "SITE_SALT"},
                    {"rt750_update_public_key", "MCowBQYDK2VwAyEA"}});
        QCOMPARE(cipherKeySuffix(), suffix);
        // The row with the unreadable value checks the suffix alone; the others also check that
        // salt and public key come back unchanged.
        if (!stored.startsWith('@')) {
            QCOMPARE(identitySalt(), QStringLiteral("SITE_SALT"));
            QCOMPARE(updatePublicKey(), QStringLiteral("MCowBQYDK2VwAyEA"));
        }
    }

    void buttonListKeyNamesServerAndPort()
    {
        // The prefix is followed directly by the host, and a colon separates host and port.
        // Changing this format would orphan lists stored under the old key.
        QCOMPARE(buttonListKey(QStringLiteral("tev.example"), 4100),
                 QStringLiteral("rt750_tevak_listtev.example:4100"));
    }
};

RT750_TEST_MAIN(TestSettingsKeys)
#include "tst_settingskeys.moc"
