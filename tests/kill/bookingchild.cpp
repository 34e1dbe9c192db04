// The smallest program that books through the program's library: the real booking
// object, journal, settings store and server connection in a home folder of its own.
// The kill test starts it and ends it with SIGKILL at random moments.
//
//   rt750-bookingchild queue HOME FIRST COUNT   books FIRST..FIRST+COUNT-1 offline
//   rt750-bookingchild resend HOME PORT         logs in and sends the queue
//   rt750-bookingchild report HOME              the queue a start finds
//
// Each booking's parameter text is "B" followed by "n" and its number, so that the
// number travels in the request. "ack N" is printed once booking N was stored (the
// user read "saved offline"); "queue N..." and "doubt N..." list the queue.

#include "support/bookingchild.h"
#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "data/deviceidentity.h"
#include "data/settingspersistence.h"
#include "server/buchung.h"
#include "server/sercom.h"
#include "support/testhome.h"

#include <QApplication>
#include <QRegularExpression>

#include <cstdio>

namespace {

void say(const QByteArray& line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

QByteArray numberOf(const BuchungEntry& entry)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("n(\\d+)")).match(entry.parameters);
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray("?");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const QByteArray mode = argv[1];
    const QByteArray home = argv[2];
    bookingtest::useHome(home);
    QApplication app(argc, argv);
    bookingtest::ChildProgram program;
    bookingtest::ClockPlatform& platform = program.platform;
    Sercom& sercom = program.sercom;
    Buchung& buchung = program.buchung;
    platform.clearScript();
    QString text;

    if (mode == "queue" && argc > 4) {
        const int first = QByteArray(argv[3]).toInt();
        const int count = QByteArray(argv[4]).toInt();
        say("ready");
        for (int n = first; n < first + count; ++n) {
            platform.clearScript();
            buchung.book(QStringLiteral("Bn%1").arg(n), text);
            if (platform.messages().contains(ptxFirst(kPtxBookingSavedOffline)))
                say("ack " + QByteArray::number(n));
        }
        say("done");
        return 0;
    }
    if (mode == "resend" && argc > 3) {
        if (!bookingtest::logIn(sercom, quint16(QByteArray(argv[3]).toUInt()))) {
            say("no login");
            return 1;
        }
        say("sending");
        const int result = buchung.resendAll(text);
        say("sent " + QByteArray::number(result));
        return 0;
    }
    if (mode == "report") {
        QByteArray queue = "queue";
        QByteArray doubt = "doubt";
        const QList<BuchungEntry> entries = buchung.queuedEntries();
        for (int i = 0; i < entries.size(); ++i)
            (buchung.isPossiblyDelivered(i) ? doubt : queue) += ' ' + numberOf(entries.at(i));
        say(queue);
        say(doubt);
        return 0;
    }
    say("unknown mode");
    return 2;
}
