/*
 * Packs payloads by compressing and then enciphering them, and unpacks them in the reverse order.
 * A PayloadCipher needs a successful setKey, normally with the result of buildKeyMaterial, before
 * the pack and unpack functions accept it. The first setKey also triggers the known-answer tests.
 * Cipher failures reach one process-wide hook guarded by a mutex, while results travel back as
 * integer codes with 0 for success. The zlib streams are kept per thread, so threads do not share
 * compression state.
 */
#include "cipher.h"

#include <QMutex>
#include <QMutexLocker>
#include <cstring>
#include <zlib.h>

namespace wire {

namespace {

// A local static is built on first use, so the mutex exists even if a static initialiser elsewhere
// reports an error or sets the hook.
QMutex& hookMutex()
{
    static QMutex mutex;
    return mutex;
}

CipherErrorHook& hookSlot()
{
    static CipherErrorHook hook;
    return hook;
}

void reportCipherError(const char* message)
{
    CipherErrorHook hook;
    {
        // The hook is copied under the lock and called after its release. The mutex is not
        // recursive, so a hook that calls setCipherErrorHook would otherwise deadlock.
        QMutexLocker locker(&hookMutex());
        hook = hookSlot();
    }
    if (hook)
        hook(QString::fromLatin1(message));
}

struct KnownAnswer
{
    int keyLength;
    const char* key;
    const char* cipherText; // of an all-zero plaintext
    const char* sequence; // after 49 chained steps from an all-zero key and plaintext
};

// The Twofish paper's known-answer values.
const KnownAnswer kKnownAnswers[] = {
    {16, "00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A", "5D9D4EEFFA9151575524F115815A12E0"},
    {24,
     "0123456789ABCDEFFEDCBA98765432100011223344556677",
     "CFD1D2E5A9BE9CDF501F13B892BD2248",
     "E75449212BEEF9F4A390BD860A640941"},
    {32,
     "0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF",
     "37527BE0052334B89F0CFCCAE87CFA20",
     "37FE26FF1CF66175F5DDF4C33B97A205"},
};

// A failed check is reported and the run goes on with the next key length, so one run can name
// several failures.
bool runKnownAnswerTests()
{
    bool ok = true;
    for (const KnownAnswer& answer : kKnownAnswers) {
        const QByteArray key = QByteArray::fromHex(answer.key);
        const QByteArray expected = QByteArray::fromHex(answer.cipherText);
        const QByteArray zero(kCipherBlockSize, '\0');
        twofish_ctx ctx;
        twofish_set_key(&ctx, size_t(answer.keyLength), reinterpret_cast<const uint8_t*>(key.constData()));
        uint8_t block[kCipherBlockSize];
        twofish_encrypt(&ctx, kCipherBlockSize, block, reinterpret_cast<const uint8_t*>(zero.constData()));
        if (std::memcmp(block, expected.constData(), kCipherBlockSize) != 0) {
            reportCipherError("Twofish encryption failure");
            ok = false;
        }
        // Deciphers the expected text, not the block computed above, so this check does not depend
        // on encryption having worked.
        twofish_decrypt(&ctx, kCipherBlockSize, block, reinterpret_cast<const uint8_t*>(expected.constData()));
        if (std::memcmp(block, zero.constData(), kCipherBlockSize) != 0) {
            reportCipherError("Twofish decryption failure");
            ok = false;
        }

        // Each step enciphers the previous cipher text under a key made of the previous
        // plaintext and the front of the previous key.
        uint8_t chainKey[32] = {};
        uint8_t plain[kCipherBlockSize] = {};
        uint8_t cipher[kCipherBlockSize] = {};
        for (int step = 0; step < 49; ++step) {
            twofish_set_key(&ctx, size_t(answer.keyLength), chainKey);
            twofish_encrypt(&ctx, kCipherBlockSize, cipher, plain);
            uint8_t back[kCipherBlockSize];
            twofish_decrypt(&ctx, kCipherBlockSize, back, cipher);
            if (std::memcmp(back, plain, kCipherBlockSize) != 0) {
                reportCipherError("Twofish decryption failure in sequence");
                ok = false;
                break;
            }
            // The order of these three copies matters. The front of the key moves back by 0, 8 or
            // 16 bytes for key lengths 16, 24 and 32, then the old plaintext takes the front, and
            // only then may the cipher text replace the plaintext.
            std::memmove(chainKey + kCipherBlockSize, chainKey, size_t(answer.keyLength - kCipherBlockSize));
            std::memcpy(chainKey, plain, kCipherBlockSize);
            std::memcpy(plain, cipher, kCipherBlockSize);
        }
        if (std::memcmp(cipher, QByteArray::fromHex(answer.sequence).constData(), kCipherBlockSize) != 0) {
            reportCipherError("Twofish encryption failure in sequence");
            ok = false;
        }
    }
    return ok;
}

} // namespace

void setCipherErrorHook(CipherErrorHook hook)
{
    QMutexLocker locker(&hookMutex());
    hookSlot() = std::move(hook);
}

bool cipherSelfTest()
{
    // Initialisation of a local static makes concurrent first callers wait for the one run. A hook
    // called during that run must not call cipherSelfTest or setKey, since re-entering the
    // initialisation is undefined behaviour.
    static const bool result = runKnownAnswerTests();
    return result;
}

QByteArray buildKeyMaterial(const QByteArray& connectionField, const QByteArray& keySuffix)
{
    // Bytes after the first zero do not take part in the key: a field "Aent12", a zero and
    // leftovers gives the same key as "Aent12" alone. Both sides therefore agree whether or not
    // the field arrives padded.
    QByteArray key = connectionField.left(20);
    int zero = key.indexOf('\0');
    if (zero >= 0)
        key.truncate(zero);
    key.append(20 - key.size(), '\0');
    QByteArray suffix = keySuffix.left(kKeySuffixSize);
    suffix.append(kKeySuffixSize - suffix.size(), ' ');
    return key + suffix;
}

bool PayloadCipher::setKey(const QByteArray& keyMaterial)
{
    // The result goes to the hook only; whether the cipher becomes ready depends on the key length
    // alone.
    cipherSelfTest();
    // Cleared before the length check, so a rejected key cannot leave the previous one in use.
    m_ready = false;
    if (keyMaterial.size() != kKeyMaterialSize) {
        reportCipherError("Twofish_prepare_key: illegal key length");
        return false;
    }
    twofish256_set_key(&m_ctx, reinterpret_cast<const uint8_t*>(keyMaterial.constData()));
    m_ready = true;
    return true;
}

QByteArray PayloadCipher::encryptBlocks(const QByteArray& data) const
{
    return processBlocks(data, true);
}

QByteArray PayloadCipher::decryptBlocks(const QByteArray& data) const
{
    return processBlocks(data, false);
}

QByteArray PayloadCipher::processBlocks(const QByteArray& data, bool encrypt) const
{
    if (!m_ready) {
        reportCipherError("Twofish implementation was not initialised.");
        return QByteArray();
    }
    // The copy shares its bytes until data() or append() detaches it, so the caller's array stays
    // unchanged while the blocks are processed in place.
    QByteArray work = data;
    // The outer remainder turns a fill of 16 into 0: 20 bytes get 12 zeros, 32 bytes get none, and
    // empty input stays empty.
    work.append((kCipherBlockSize - work.size() % kCipherBlockSize) % kCipherBlockSize, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(work.data());
    for (int offset = 0; offset < work.size(); offset += kCipherBlockSize) {
        if (encrypt)
            twofish_encrypt(&m_ctx, kCipherBlockSize, p + offset, p + offset);
        else
            twofish_decrypt(&m_ctx, kCipherBlockSize, p + offset, p + offset);
    }
    return work;
}

namespace {

// zlib format, default level; out holds exactly the compressed bytes.
// compress() and uncompress() build and free their stream state (about 256 KB for
// deflate) on every call, and the allocator hands it back to the system each time, so
// each request paid for faulting it in again. One stream per thread, reset per call,
// gives the same bytes.
struct DeflateStream
{
    // z must be declared before init, because members are initialised in that order and
    // deflateInit works on z. Zeroed fields select zlib's default allocator. The kept code tells
    // the user of the stream and the destructor whether there is a state at all.
    z_stream z{};
    int init = deflateInit(&z, Z_DEFAULT_COMPRESSION);
    ~DeflateStream()
    {
        if (init == Z_OK)
            deflateEnd(&z);
    }
};

struct InflateStream
{
    // Same member order as in DeflateStream; inflateInit also looks at the input fields, which are
    // zero here.
    z_stream z{};
    int init = inflateInit(&z);
    ~InflateStream()
    {
        if (init == Z_OK)
            inflateEnd(&z);
    }
};

int compressPayload(const QByteArray& data, QByteArray* out)
{
    thread_local DeflateStream stream;
    if (stream.init != Z_OK)
        return stream.init;
    z_stream& z = stream.z;
    // Drops whatever the previous call on this thread left, including a failed one, and sets
    // total_out back to 0 for the truncation below.
    deflateReset(&z);
    // deflateBound is the worst case for this length, so a single deflate call with Z_FINISH has
    // room to end the stream.
    QByteArray compressed(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(compressed.data());
    z.avail_out = uInt(compressed.size());
    const int code = deflate(&z, Z_FINISH);
    // Z_OK here means the output filled up before the end. Passing it on would look like success,
    // as its value is 0.
    if (code != Z_STREAM_END)
        return code == Z_OK ? Z_BUF_ERROR : code;
    compressed.truncate(int(z.total_out));
    *out = compressed;
    return 0;
}

// The result codes of uncompress(): Z_BUF_ERROR when the output is full, Z_DATA_ERROR
// when the input ends before the stream does. Bytes after the end of the stream (the
// block fill) are ignored.
int uncompressInto(const QByteArray& data, QByteArray& plain)
{
    thread_local InflateStream stream;
    if (stream.init != Z_OK)
        return stream.init;
    z_stream& z = stream.z;
    inflateReset(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(plain.data());
    z.avail_out = uInt(plain.size());
    const int code = inflate(&z, Z_FINISH);
    if (code == Z_STREAM_END) {
        plain.truncate(int(z.total_out));
        return Z_OK;
    }
    if (code == Z_NEED_DICT)
        return Z_DATA_ERROR;
    // Room left in the output means the input ran out first; no room means the data is larger than
    // plain.
    if (code == Z_BUF_ERROR || code == Z_OK)
        return z.avail_out > 0 ? Z_DATA_ERROR : Z_BUF_ERROR;
    return code;
}

} // namespace

int packPayload(const PayloadCipher& cipher, QByteArray& payload)
{
    if (!cipher.isReady())
        return kPackCipherNotReady;
    const int n = payload.size();
    QByteArray compressed;
    const int code = compressPayload(payload, &compressed);
    if (code != 0)
        return code;
    // The block count follows from the uncompressed length, so the enciphered payload
    // is always longer than the plain one; the server sizes its buffer on that.
    const int blocks = qMax(n / kCipherBlockSize + 1, (compressed.size() + kCipherBlockSize - 1) / kCipherBlockSize);
    // For n = 100 the rule gives 100 / 16 + 1 = 7 blocks, so 40 compressed bytes are filled with
    // 72 zeros to 112. encryptBlocks then has nothing to add.
    compressed.append(blocks * kCipherBlockSize - compressed.size(), '\0');
    payload = cipher.encryptBlocks(compressed);
    return 0;
}

int packReply(const PayloadCipher& cipher, QByteArray& body)
{
    if (!cipher.isReady())
        return kPackCipherNotReady;
    QByteArray compressed;
    const int code = compressPayload(body, &compressed);
    if (code != 0)
        return code;
    // encryptBlocks does the filling here, so 40 compressed bytes become 48.
    body = cipher.encryptBlocks(compressed);
    return 0;
}

namespace {

// Common part of both unpackers. The output is written only on success, which lets the callers
// promise unchanged data on failure.
int decipherAndUncompress(const PayloadCipher& cipher, const QByteArray& data, int capacity, QByteArray* out)
{
    if (!cipher.isReady())
        return kPackCipherNotReady;
    if (data.isEmpty() || capacity <= 0)
        return kPackBadInput;
    const QByteArray work = cipher.decryptBlocks(data);
    QByteArray plain(capacity, '\0');
    const int code = uncompressInto(work, plain);
    if (code != Z_OK)
        return code;
    *out = plain;
    return 0;
}

} // namespace

int unpackReply(const PayloadCipher& cipher, QByteArray& body, ReplyInfo& info, int capacity)
{
    if (info.bodyLength == 0)
        return 0;
    // The length comes from the reply header, so it is checked before use. Capacity limits the
    // packed length here and, further down, the unpacked length too.
    if (info.bodyLength < 0 || info.bodyLength > body.size() || info.bodyLength > capacity)
        return kPackBadInput;
    QByteArray plain;
    const int code = decipherAndUncompress(cipher, body.left(info.bodyLength), capacity, &plain);
    if (code != 0)
        return code;
    body = plain;
    info.bodyLength = plain.size();
    return 0;
}

int unpackRequest(const PayloadCipher& cipher, const QByteArray& payload, QByteArray* plain)
{
    if (!plain)
        return kPackBadInput;
    // The packed length serves as the capacity because packPayload makes (n / 16 + 1) * 16 bytes
    // or more, which exceeds n: 100 plain bytes arrive as at least 112. Data packed by another
    // rule may end in Z_BUF_ERROR.
    return decipherAndUncompress(cipher, payload, payload.size(), plain);
}

QString packingErrorArgument(int code)
{
    // The codes kPackCipherNotReady and kPackBadInput are positive and so get the text.
    if (code >= -6 && code <= -1)
        return QString::number(code);
    return QStringLiteral("Unbekannter Fehler");
}

} // namespace wire
