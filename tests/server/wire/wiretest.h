#pragma once

#include <QByteArray>
#include <nettle/twofish.h>

// Helpers for the protocol tests: expected bytes come from hex written by hand, and
// cipher text from nettle called directly, never from the code under test.
namespace wiretest {

// Hex digits with blanks, line breaks or '|' between them for readability.
inline QByteArray hex(const char* digits)
{
    return QByteArray::fromHex(QByteArray(digits));
}

inline QByteArray twofishEcb(const QByteArray& key, const QByteArray& data, bool encrypt)
{
    twofish_ctx ctx;
    twofish_set_key(&ctx, size_t(key.size()), reinterpret_cast<const uint8_t*>(key.constData()));
    QByteArray out = data;
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    for (int i = 0; i + 16 <= out.size(); i += 16) {
        if (encrypt)
            twofish_encrypt(&ctx, 16, p + i, p + i);
        else
            twofish_decrypt(&ctx, 16, p + i, p + i);
    }
    return out;
}

// Key material for device identity 0123456789abcdef and suffix "TEVOnline750".
inline QByteArray sampleKey()
{
    return QByteArray("Aent0123456789abcdef") + QByteArray("TEVOnline750");
}

} // namespace wiretest
