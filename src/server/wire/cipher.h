#pragma once

#include "frame.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <nettle/twofish.h>

// Payload packing: zlib compression, then Twofish with a 256-bit key, each 16-byte
// block on its own. The key is the connection user field of the login (20 bytes)
// followed by a 12-character suffix that client and server share.
namespace wire {

constexpr int kKeyMaterialSize = 32;
constexpr int kKeySuffixSize = 12;
constexpr int kCipherBlockSize = 16;
// Built-in value of the key suffix; deployments override it through a setting.
constexpr char kDefaultKeySuffix[] = "TEVOnline750";

// Receives the cipher's fatal-error messages ("Twofish encryption failure", ...). The
// client writes "Twofish:" followed by the message to its protocol log.
using CipherErrorHook = std::function<void(const QString& message)>;
void setCipherErrorHook(CipherErrorHook hook);

// Known-answer tests for 128-, 192- and 256-bit keys (single blocks and the 49-step
// sequences). Runs once per process; later calls return the first result. Failures
// go to the hook.
bool cipherSelfTest();

// Bytes 0-19: the connection user field, zero-filled; bytes 20-31: the suffix, cut
// to 12 characters or filled with blanks.
QByteArray buildKeyMaterial(const QByteArray& connectionField, const QByteArray& keySuffix);

class PayloadCipher
{
public:
    // Prepares the key schedule from 32 bytes of key material, replacing the previous
    // one. Runs the self-test on first use. False (and the hook called) for any other
    // length; the cipher is then not ready.
    bool setKey(const QByteArray& keyMaterial);
    bool isReady() const { return m_ready; }

    // A last partial block is completed with zero bytes, so the result is a whole
    // number of blocks. Empty when the cipher is not ready.
    QByteArray encryptBlocks(const QByteArray& data) const;
    QByteArray decryptBlocks(const QByteArray& data) const;

private:
    // Each 16-byte block on its own; a last partial block is completed with zero bytes.
    QByteArray processBlocks(const QByteArray& data, bool encrypt) const;

    twofish_ctx m_ctx{};
    bool m_ready = false;
};

// Result codes beside zlib's own (which are -1 to -6).
constexpr int kPackCipherNotReady = 1;
constexpr int kPackBadInput = 2;

// Compresses and enciphers payload in place: n / 16 + 1 blocks, or more when the
// compressed data needs them. Returns 0, or a non-zero code with payload unchanged.
int packPayload(const PayloadCipher& cipher, QByteArray& payload);

// Server side of a reply: compresses and enciphers body in place, taking only the
// blocks the compressed data needs (the last one completed with zero bytes). The
// request rule would make a full 1280-byte status record longer than its capacity.
// Returns 0, or a non-zero code with body unchanged.
int packReply(const PayloadCipher& cipher, QByteArray& body);

// Deciphers info.bodyLength bytes of body ((m + 15) / 16 blocks, a partial last
// block completed with zeros) and uncompresses them into at most capacity bytes.
// On success body holds the data and info.bodyLength its length. bodyLength 0 does
// nothing and returns 0. On failure body and info are unchanged.
int unpackReply(const PayloadCipher& cipher, QByteArray& body, ReplyInfo& info, int capacity);

// Server side of a packed request: the payload deciphers to less than its own length.
// Returns 0 and the plain payload, or a non-zero code.
int unpackRequest(const PayloadCipher& cipher, const QByteArray& payload, QByteArray* plain);

// The %1 of "Unpacking/packing failed:%1": the zlib code -1 to -6 in decimal, any
// other code "Unbekannter Fehler".
QString packingErrorArgument(int code);

} // namespace wire
