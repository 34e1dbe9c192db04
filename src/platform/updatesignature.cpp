/*
 * Checks and makes Ed25519 signatures over a file's content with nettle. Key and signature texts
 * pass through decodeExactly() first, because nettle takes bare pointers and reads a fixed number
 * of bytes from them. The functions share no state, and an empty array stands for failure on the
 * decoding and signing side.
 */
#include "platform/updatesignature.h"

#include <nettle/eddsa.h>

namespace {

// Strict Base64 of exactly size bytes; empty otherwise.
QByteArray decodeExactly(const QByteArray& text, int size)
{
    // Without the abort flag Qt skips characters outside the alphabet, and a damaged text could
    // still decode. trimmed() lets a final line break pass.
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return QByteArray();
    return decoded.decoded;
}

// The pointer is valid only while data lives and is not changed.
const uint8_t* bytes(const QByteArray& data)
{
    return reinterpret_cast<const uint8_t*>(data.constData());
}

} // namespace

// The checks run from key to signature to content, so the result names the first thing that
// failed.
UpdateSignatureCheck
verifyUpdateSignature(const QByteArray& content, const QByteArray& signatureText, const QString& publicKeyText)
{
    if (publicKeyText.trimmed().isEmpty())
        return UpdateSignatureCheck::NoPublicKey;
    // toLatin1() turns characters outside Latin-1 into '?', which is not Base64, so such a key
    // ends as BadPublicKey.
    const QByteArray key = decodeExactly(publicKeyText.toLatin1(), ED25519_KEY_SIZE);
    if (key.isEmpty())
        return UpdateSignatureCheck::BadPublicKey;
    const QByteArray signature = decodeExactly(signatureText, ED25519_SIGNATURE_SIZE);
    if (signature.isEmpty())
        return UpdateSignatureCheck::BadSignature;
    // nettle returns 1 for a valid signature and 0 otherwise.
    if (ed25519_sha512_verify(bytes(key), size_t(content.size()), bytes(content), bytes(signature)) != 1)
        return UpdateSignatureCheck::Mismatch;
    return UpdateSignatureCheck::Valid;
}

QString updateSignatureCheckText(UpdateSignatureCheck check)
{
    // Without a default branch the compiler can warn when a new enumerator has no text here.
    switch (check) {
    case UpdateSignatureCheck::Valid:
        return QStringLiteral("Signatur gültig");
    case UpdateSignatureCheck::NoPublicKey:
        return QStringLiteral("kein öffentlicher Schlüssel für Updates eingestellt");
    case UpdateSignatureCheck::BadPublicKey:
        return QStringLiteral("öffentlicher Schlüssel für Updates unbrauchbar");
    case UpdateSignatureCheck::BadSignature:
        return QStringLiteral("Signatur unlesbar");
    case UpdateSignatureCheck::Mismatch:
        return QStringLiteral("Signatur passt nicht zur Datei");
    }
    return QString();
}

QByteArray updatePublicKeyFor(const QByteArray& privateKeyText)
{
    const QByteArray privateKey = decodeExactly(privateKeyText, ED25519_KEY_SIZE);
    if (privateKey.isEmpty())
        return QByteArray();
    // Must have its full size beforehand: nettle writes 32 bytes through the pointer.
    QByteArray publicKey(ED25519_KEY_SIZE, '\0');
    ed25519_sha512_public_key(reinterpret_cast<uint8_t*>(publicKey.data()), bytes(privateKey));
    return publicKey.toBase64();
}

QByteArray signUpdate(const QByteArray& content, const QByteArray& privateKeyText)
{
    const QByteArray privateKey = decodeExactly(privateKeyText, ED25519_KEY_SIZE);
    if (privateKey.isEmpty())
        return QByteArray();
    // Signing takes both keys; deriving the public one here rules out a pair that does not belong
    // together.
    QByteArray publicKey(ED25519_KEY_SIZE, '\0');
    ed25519_sha512_public_key(reinterpret_cast<uint8_t*>(publicKey.data()), bytes(privateKey));
    QByteArray signature(ED25519_SIGNATURE_SIZE, '\0');
    ed25519_sha512_sign(bytes(publicKey),
                        bytes(privateKey),
                        size_t(content.size()),
                        bytes(content),
                        reinterpret_cast<uint8_t*>(signature.data()));
    return signature.toBase64();
}
