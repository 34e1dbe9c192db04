// Writes the generated seeds of the fuzz targets: <dir>/<target>/<name>. Seeds follow
// the control bytes each target reads first (see the comment at the top of each target).

#include "fuzzsupport.h"
#include "server/wire/listreply.h"
#include "server/wire/records.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstdio>

namespace {

QString g_root;
bool g_ok = true;

void writeSeed(const char* target, const char* name, const QByteArray& bytes)
{
    const QString folder = g_root + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        g_ok = false;
    }
}

QByteArray attendeesList()
{
    wire::ListReplyWriter writer;
    writer.addFields(QStringLiteral("Anwesende"),
                     {QStringLiteral("Name"), QStringLiteral("Abteilung"), QStringLiteral("Kommt")});
    writer.addRow({QStringLiteral("Berger"), QStringLiteral("Lager"), QStringLiteral("07:02")});
    writer.addRow({QStringLiteral("M\u00fcller"), QStringLiteral("Verwaltung"), QStringLiteral("08:15")});
    writer.addText(QByteArrayLiteral("Stand 08:30"));
    return writer.data();
}

QByteArray bookingList()
{
    wire::ListReplyWriter writer;
    writer.addFields(QStringLiteral("Buchungen"), {QStringLiteral("Datum"), QStringLiteral("Zeit")});
    writer.addRow({QStringLiteral("20240305"), QStringLiteral("07:02")});
    QByteArray data = writer.data();
    data.append('s');
    data.append(QByteArrayLiteral("x"));
    wire::ListReplyWriter tail;
    tail.addError(QByteArrayLiteral("Keine weiteren Buchungen"));
    return data + tail.data();
}

QByteArray control(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

void listSeeds()
{
    const char* t = "fuzz_list_reply";
    writeSeed(t, "attendees", attendeesList());
    writeSeed(t, "bookings-error", bookingList());
    QByteArray row = attendeesList();
    writeSeed(t, "cut-row", row.left(row.size() - 3));
    // A field record whose count is negative, then a row with a negative cell length.
    writeSeed(t, "negative-counts", QByteArray("f\x80", 2) + QByteArray(80, ' ') + QByteArray("i\0\x01\0\xff", 5));
}

void receiverSeeds()
{
    const char* t = "fuzz_reply_receiver";
    const QByteArray reply = wire::buildReplyFrame(0, QByteArrayLiteral("0Buchung angenommen"));
    const QByteArray refused = wire::buildReplyFrame(12, QByteArrayLiteral("Karte gesperrt"));
    const QByteArray empty = wire::buildReplyFrame(0, QByteArray());
    // flags: capacity index 4 (256 bytes); chunks of 3, 5, the rest.
    const QByteArray booking = control({4 << 1, 0, 0, 3, 5, 250, 250});
    writeSeed(t, "split-reply", booking + reply);
    writeSeed(t, "two-in-one", control({4 << 1, 0, 0, 250, 250, 250, 250}) + reply + refused);
    writeSeed(t, "empty-then-reply", booking + empty + reply);
    writeSeed(t, "accept-empty", control({1 | 4 << 1, 0, 0, 8, 250, 250, 250}) + empty + reply);
    // Switch capacity (112): an over-long body, skipped, then the next exchange's reply.
    writeSeed(t,
              "over-long",
              control({3 << 1 | 0x10, 0, 0, 20, 100, 250, 250}) + wire::buildReplyFrame(0, QByteArray(200, 'x'))
                  + reply);
    wire::ReplyInfo hostile;
    hostile.bodyLength = -8;
    writeSeed(t, "negative-length", booking + wire::encodeReplyHeader(hostile) + reply);
    // Own capacity 20 and a time-out (chunk length 0) inside the first body.
    writeSeed(t, "timeout", control({7 << 1, 0, 20, 12, 0, 250, 250}) + reply + reply);
    QByteArray status(kStatusRecordSize, '\0');
    wire::setTextField(status, 0, wire::kRecordTypeSize, QByteArray(wire::kStatusRecordType));
    writeSeed(t, "status-record", control({5 << 1, 0, 0, 200, 100, 250, 250}) + wire::buildReplyFrame(0, status));
}

void unpackSeeds(const wire::PayloadCipher& cipher)
{
    const char* t = "fuzz_unpack_reply";
    const auto packed = [&cipher](const QByteArray& plain) {
        QByteArray data = plain;
        wire::packPayload(cipher, data);
        return data;
    };
    const QByteArray list = attendeesList();
    const QByteArray bookingText = QByteArrayLiteral("0Kommen gebucht   08:02");
    // mode 0: the enciphered body as it arrives; capacity 60000 / 256 / 112.
    writeSeed(t, "list", control({0, 0xEA, 0x60, 0}) + packed(list));
    writeSeed(t, "booking", control({0, 0x01, 0x00, 0}) + packed(bookingText));
    writeSeed(t, "too-small", control({0, 0x00, 0x10, 0}) + packed(list));
    writeSeed(t, "partial-block", control({1, 0x01, 0x00, 5}) + packed(bookingText));
    // mode 8: the zlib stream in clear, enciphered by the target.
    writeSeed(t, "plain-list", control({8, 0xEA, 0x60, 0}) + cipher.decryptBlocks(packed(list)));
    // mode 16: a reply text packed and unpacked again.
    writeSeed(t, "round-trip", control({0x10, 0x01, 0x00, 0}) + bookingText);
    writeSeed(t, "round-trip-tight", control({0x10, 0x00, 0x20, 0}) + QByteArray(32, 'z'));
    // A text that packs far below its own length, against a capacity just under it.
    writeSeed(t, "round-trip-server", control({0x30, 0x03, 0xE7, 0}) + QByteArray(1000, ' '));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    wire::PayloadCipher cipher;
    if (!cipher.setKey(fuzzsupport::keyMaterial()))
        return 1;
    listSeeds();
    receiverSeeds();
    unpackSeeds(cipher);
    return g_ok ? 0 : 1;
}
