#pragma once

#include "server/wire/cipher.h"
#include "server/wire/frame.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

// A broken promise of the library ends the run, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

namespace fuzzsupport {

// The parser's debug lines would cost more time than the parsing itself.
inline void quietMessages(QtMsgType, const QMessageLogContext&, const QString&) { }

// The key every target and every generated seed uses: a fixed device identity and
// the built-in suffix, as after a login.
inline QByteArray keyMaterial()
{
    return wire::buildKeyMaterial(wire::connectionUserField(QByteArrayLiteral("1a2b3c4d5e6f7081")),
                                  QByteArray(wire::kDefaultKeySuffix));
}

// Capacities a request of the client asks for, chosen by a 3-bit index; index 7 takes
// the caller's own value.
inline qint32 capacityFor(int index, qint32 own)
{
    static const qint32 kCapacities[] = {0,
                                         1,
                                         wire::kLoginRecordSize,
                                         wire::kSwitchReplyCapacity,
                                         wire::kBookingReplyCapacity,
                                         1280,
                                         wire::kListReplyCapacity};
    return index >= 0 && index < 7 ? kCapacities[index] : own;
}

} // namespace fuzzsupport
