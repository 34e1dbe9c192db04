#pragma once

#include <QByteArray>
#include <QString>

// Authenticity of a downloaded program file: an Ed25519 detached signature, kept beside
// the file as FILE.sig. Keys and signatures travel as Base64 text: a public or private
// key is 32 bytes, a signature 64 bytes. White space around the text is ignored.

enum class UpdateSignatureCheck
{
    Valid,
    NoPublicKey, // no key is set: nothing can be trusted
    BadPublicKey, // not Base64 of 32 bytes
    BadSignature, // not Base64 of 64 bytes
    Mismatch // well formed, but not made over this content with this key
};

UpdateSignatureCheck
verifyUpdateSignature(const QByteArray& content, const QByteArray& signatureText, const QString& publicKeyText);

// A short German text for the log.
QString updateSignatureCheckText(UpdateSignatureCheck check);

// The signing side, for the signing tool and the tests. Empty results when the private
// key is not Base64 of 32 bytes.
QByteArray updatePublicKeyFor(const QByteArray& privateKeyText);
QByteArray signUpdate(const QByteArray& content, const QByteArray& privateKeyText);
