/*
 * Checks update signing against known answers and then against inputs that have to be turned down.
 * The vectors run through deriving the public key, signing and verifying, with outside values to
 * compare at each of the three, so an error shared by signer and verifier can't cancel itself out.
 * One vector is then altered to pin which result the check gives for a missing key, a malformed
 * key, a malformed signature and a well-formed pair that doesn't fit. Keys and signatures travel
 * as base64 text, messages as raw bytes.
 */
#include "platform/updatesignature.h"
#include "support/testhome.h"

#include <QtTest>

// Needed so that the check's result can be stored as a cell of the test data table and fetched
// again.
Q_DECLARE_METATYPE(UpdateSignatureCheck)

namespace {

// The vectors are hex while the functions under test take base64, so 64 hex digits become 32 bytes
// and then 44 characters.
QByteArray base64OfHex(const char* hex)
{
    return QByteArray::fromHex(hex).toBase64();
}

// The first vectors of RFC 8032, section 7.1.
struct Vector
{
    // The name becomes the row name; the other fields are hex, 64 digits for a key, 128 for a
    // signature and possibly none for the message.
    const char* name;
    const char* secret;
    const char* publicKey;
    const char* message;
    const char* signature;
};

// clang-format off
const Vector kVectors[] = {
    {"empty message",
     "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
     "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"one byte",
     "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c",
     "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"two bytes",
     "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025",
     "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};
// clang-format on

} // namespace

class TestUpdateSignature : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswers_data();
    void knownAnswers();
    void rejected_data();
    void rejected();
    void unusablePrivateKeySignsNothing();
};

void TestUpdateSignature::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QByteArray>("publicKey");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("signature");
    for (const Vector& v : kVectors) {
        // The message is decoded but not turned into base64, because the signature covers the
        // file's raw bytes.
        QTest::newRow(v.name) << base64OfHex(v.secret) << base64OfHex(v.publicKey) << QByteArray::fromHex(v.message)
                              << base64OfHex(v.signature);
    }
}

void TestUpdateSignature::knownAnswers()
{
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, publicKey);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, signature);
    // Ed25519 derives the key and the signature without random input, so both can be compared byte
    // for byte.
    QCOMPARE(updatePublicKeyFor(secret), publicKey);
    QCOMPARE(signUpdate(message, secret), signature);
    QCOMPARE(verifyUpdateSignature(message, signature, QString::fromLatin1(publicKey)), UpdateSignatureCheck::Valid);
}

void TestUpdateSignature::rejected_data()
{
    // The message of this vector is the single byte 0x72, "r"; the changed file below is "s", one
    // bit away.
    const Vector& v = kVectors[1];
    const QByteArray message = QByteArray::fromHex(v.message);
    const QByteArray key = base64OfHex(v.publicKey);
    const QByteArray signature = base64OfHex(v.signature);
    QByteArray flippedSignature = QByteArray::fromHex(v.signature);
    // Turns byte 10 from 0x82 into 0x83. The length stays 64, so decoding succeeds and the
    // verification itself has to fail.
    flippedSignature[10] = char(flippedSignature[10] ^ 0x01);

    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArray>("publicKey");
    QTest::addColumn<UpdateSignatureCheck>("expected");
    // clang-format off
    QTest::newRow("file as signed, text line") << message << signature + "\n" << "  " + key + "\n"
                                               << UpdateSignatureCheck::Valid;
    QTest::newRow("no key")               << message << signature << QByteArray()  << UpdateSignatureCheck::NoPublicKey;
    // A key of nothing but white space counts as missing, not as malformed.
    QTest::newRow("blank key")            << message << signature << QByteArray(" \n") << UpdateSignatureCheck::NoPublicKey;
    QTest::newRow("key not base64")       << message << signature << QByteArray("kein Schlüssel!")
                                          << UpdateSignatureCheck::BadPublicKey;
    // Proper base64, but one byte short of a key, so the length has to be checked after decoding.
    QTest::newRow("key of 31 bytes")      << message << signature << QByteArray::fromHex(v.publicKey).left(31).toBase64()
                                          << UpdateSignatureCheck::BadPublicKey;
    QTest::newRow("empty signature")      << message << QByteArray() << key << UpdateSignatureCheck::BadSignature;
    QTest::newRow("signature of 63 bytes") << message << QByteArray::fromHex(v.signature).left(63).toBase64() << key
                                           << UpdateSignatureCheck::BadSignature;
    QTest::newRow("signature of 65 bytes") << message << (QByteArray::fromHex(v.signature) + 'x').toBase64() << key
                                           << UpdateSignatureCheck::BadSignature;
    // Puts a character from outside the base64 alphabet in fifth place; a decoder that skips such
    // characters would hide the damage.
    QTest::newRow("signature not base64") << message << QByteArray(signature).replace(4, 1, "*") << key
                                          << UpdateSignatureCheck::BadSignature;
    QTest::newRow("file changed")         << QByteArray("s") << signature << key << UpdateSignatureCheck::Mismatch;
    // Appends a real zero byte, so a check that treated the message as a C string would miss the
    // change.
    QTest::newRow("file extended")        << message + '\0' << signature << key << UpdateSignatureCheck::Mismatch;
    QTest::newRow("signature flipped")    << message << flippedSignature.toBase64() << key
                                          << UpdateSignatureCheck::Mismatch;
    // The key is well formed but belongs to another vector, hence Mismatch and not BadPublicKey.
    QTest::newRow("other key")            << message << signature << base64OfHex(kVectors[0].publicKey)
                                          << UpdateSignatureCheck::Mismatch;
    // clang-format on
}

void TestUpdateSignature::rejected()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, publicKey);
    QFETCH(UpdateSignatureCheck, expected);
    // Read as UTF-8 because one of the keys holds an umlaut.
    QCOMPARE(verifyUpdateSignature(message, signature, QString::fromUtf8(publicKey)), expected);
}

void TestUpdateSignature::unusablePrivateKeySignsNothing()
{
    // Failure shows as an empty array. The three inputs are an empty key, a key of 31 bytes and
    // text that isn't base64.
    QCOMPARE(signUpdate("x", QByteArray()), QByteArray());
    QCOMPARE(signUpdate("x", QByteArray(31, 'a').toBase64()), QByteArray());
    QCOMPARE(updatePublicKeyFor("no key"), QByteArray());
}

// The .moc include below has to stay: the Q_OBJECT class is defined in this source file, so its
// meta-object code must be compiled here.
RT750_TEST_MAIN(TestUpdateSignature)
#include "tst_updatesignature.moc"
