/*
 * Runs the reference server as a command-line process that tests can start with a scenario and a
 * chosen set of faults. The option values are checked first and gathered into one Faults value; a
 * value rejected here ends the run with exit code 2 before a port is opened. The server is then
 * fully configured and the signal handlers are installed before it starts listening; a failed
 * start gives exit code 1. From there on the Qt event loop does the work, and SIGINT or SIGTERM
 * reaches it as a byte on a socket pair, so that the shutdown runs as ordinary code.
 */
#include "refserver.h"
#include "scenario.h"

#include "server/wire/cipher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to element 1 and the notifier in main watches element 0. It is global because
// a signal handler is given nothing but the signal number.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    // Only async-signal-safe work here; the event loop picks the byte up.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// False if any step fails. On success the handlers stay in place for the rest of the process.
bool installSignalHandlers()
{
    // The pair has to exist before the handlers are set, or an early signal would write to
    // descriptor -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // System calls that a signal interrupts are resumed where the platform allows it, instead of
    // failing with EINTR in code that does not expect it.
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

// Returns the exit code, so that main can report and leave in one statement.
int fail(const QString& message)
{
    std::fprintf(stderr, "rt750-refserver: %s\n", qPrintable(message));
    return 2;
}

// Accepts whole numbers from 0 up and leaves *value alone on failure: "12" gives 12, while "-5",
// "12x" and an empty text are refused. 0 is allowed and means the same as leaving the fault out.
bool parseCount(const QString& text, int* value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 0)
        return false;
    *value = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rt750-refserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reference time server for RT750 tests and demos."));
    parser.addHelpOption();
    const QCommandLineOption listenOption(QStringLiteral("listen"),
                                          QStringLiteral("Address to listen on."),
                                          QStringLiteral("ADDR"),
                                          QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Port; 0 takes a free one."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dbOption(
        QStringLiteral("db"), QStringLiteral("SQLite file; in memory when not given."), QStringLiteral("FILE"));
    const QCommandLineOption scenarioOption(QStringLiteral("scenario"),
                                            QStringLiteral("Scenario JSON file; the built-in demo when not given."),
                                            QStringLiteral("FILE"));
    const QCommandLineOption suffixOption(QStringLiteral("key-suffix"),
                                          QStringLiteral("Cipher key suffix, at most 12 characters."),
                                          QStringLiteral("TEXT"),
                                          QString::fromLatin1(wire::kDefaultKeySuffix));
    const QCommandLineOption quietOption(QStringLiteral("quiet"), QStringLiteral("No log lines on standard error."));
    const QCommandLineOption noLoginOption(QStringLiteral("fault-no-login-reply"),
                                           QStringLiteral("Never answer a login."));
    const QCommandLineOption lockedOption(QStringLiteral("fault-locked"),
                                          QStringLiteral("Report this card locked (\"*\" every card); repeatable."),
                                          QStringLiteral("CARD"));
    const QCommandLineOption closeOption(QStringLiteral("fault-close-after"),
                                         QStringLiteral("Close each connection after N requests."),
                                         QStringLiteral("N"));
    const QCommandLineOption delayOption(
        QStringLiteral("fault-delay"), QStringLiteral("Delay every reply by MS milliseconds."), QStringLiteral("MS"));
    const QCommandLineOption piecesOption(
        QStringLiteral("fault-pieces"), QStringLiteral("Send replies in pieces of N bytes."), QStringLiteral("N"));
    const QCommandLineOption twoOption(QStringLiteral("fault-two-replies"),
                                       QStringLiteral("Send every reply twice in one segment."));
    const QCommandLineOption overlongOption(QStringLiteral("fault-overlong"),
                                            QStringLiteral("Send bodies longer than the request's capacity."));
    const QCommandLineOption emptyOption(QStringLiteral("fault-empty-header"),
                                         QStringLiteral("An empty reply header instead of or before the reply."),
                                         QStringLiteral("instead|before"));
    const QCommandLineOption badBodyOption(QStringLiteral("fault-bad-body"),
                                           QStringLiteral("Packed bodies that do not decipher to zlib data."));
    const QCommandLineOption onlyOption(
        QStringLiteral("fault-only"),
        QStringLiteral("Reply faults only for these targets (login,DMSD,DMSH,DMSL,DMSM,z004)."),
        QStringLiteral("LIST"));
    parser.addOptions({listenOption,
                       portOption,
                       dbOption,
                       scenarioOption,
                       suffixOption,
                       quietOption,
                       noLoginOption,
                       lockedOption,
                       closeOption,
                       delayOption,
                       piecesOption,
                       twoOption,
                       overlongOption,
                       emptyOption,
                       badBodyOption,
                       onlyOption});
    // Handles --help and unknown options itself by ending the process, so the code below sees only
    // options that were declared above.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    QHostAddress address;
    // Only literal IPv4 or IPv6 addresses pass, since setAddress does no name lookup; a host name
    // is refused.
    if (!address.setAddress(parser.value(listenOption)))
        return fail(QStringLiteral("--listen: %1 is no address").arg(parser.value(listenOption)));
    bool portOk = false;
    // The upper bound keeps the later cast to quint16 lossless; without it 70000 would silently
    // become port 4464.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535)
        return fail(QStringLiteral("--port: %1 is no port").arg(parser.value(portOption)));
    // The round trip through Latin-1 detects characters that have no single-byte form: a euro sign
    // comes back as something else and the comparison fails. The size check therefore counts bytes
    // as well as characters, and toLatin1() below loses nothing.
    const QString suffix = parser.value(suffixOption);
    if (suffix.size() > wire::kKeySuffixSize || suffix != QString::fromLatin1(suffix.toLatin1()))
        return fail(QStringLiteral("--key-suffix: at most %1 Latin-1 characters").arg(wire::kKeySuffixSize));

    // loginStatus, announcedLength and cutMidway have no option here and keep their defaults; they
    // can only be set from code.
    refserver::Faults faults;
    faults.noLoginReply = parser.isSet(noLoginOption);
    // Lower case is what locksCard() compares with, so "0A1B" has to be stored as "0a1b" to match.
    for (const QString& card : parser.values(lockedOption))
        faults.lockedCards.append(card.toLower());
    // The isSet() guards matter for the counts: an option that was not given yields an empty text,
    // which parseCount would refuse. Skipping it keeps the default of 0, which is off.
    if (parser.isSet(closeOption) && !parseCount(parser.value(closeOption), &faults.closeAfterExchanges))
        return fail(QStringLiteral("--fault-close-after needs a count"));
    if (parser.isSet(delayOption) && !parseCount(parser.value(delayOption), &faults.delayMs))
        return fail(QStringLiteral("--fault-delay needs milliseconds"));
    if (parser.isSet(piecesOption) && !parseCount(parser.value(piecesOption), &faults.pieceSize))
        return fail(QStringLiteral("--fault-pieces needs a byte count"));
    faults.twoReplies = parser.isSet(twoOption);
    faults.overlongBody = parser.isSet(overlongOption);
    faults.badBody = parser.isSet(badBodyOption);
    if (parser.isSet(emptyOption)) {
        const QString mode = parser.value(emptyOption);
        if (mode == QLatin1String("instead"))
            faults.emptyHeader = refserver::Faults::EmptyHeader::Instead;
        else if (mode == QLatin1String("before"))
            faults.emptyHeader = refserver::Faults::EmptyHeader::Before;
        else
            return fail(QStringLiteral("--fault-empty-header: instead or before"));
    }
    // Empty parts are dropped, so "login,,DMSH" names two targets. The names are not checked here
    // and are compared with their case, so "dmsh" matches no "DMSH" reply. Withheld logins, locked
    // cards and closing after N requests ignore this list.
    if (parser.isSet(onlyOption))
        faults.targets = parser.value(onlyOption).split(QLatin1Char(','), Qt::SkipEmptyParts);

    refserver::RefServer server;
    if (parser.isSet(scenarioOption)) {
        refserver::Scenario scenario;
        QString error;
        if (!refserver::loadScenarioFile(parser.value(scenarioOption), scenario, error))
            return fail(error);
        server.setScenario(scenario);
    }
    server.setDatabasePath(parser.value(dbOption));
    server.setKeySuffix(suffix.toLatin1());
    server.setEchoLog(!parser.isSet(quietOption));
    server.setFaults(faults);

    // Done before start(), so that a signal during start-up is not lost: its byte waits in the
    // socket pair until the event loop runs. The notifier comes after this because it needs the
    // valid descriptor.
    if (!installSignalHandlers())
        return fail(QStringLiteral("cannot install the signal handlers"));
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&server] {
        char c;
        // The byte must be taken out, or the notifier would fire again for the same signal. Its
        // value does not matter.
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
        server.log(QStringLiteral("signal received, stopping"));
        // Stopped while the event loop is still running; quit() then makes exec() return 0, which
        // becomes the exit code.
        server.stop();
        QCoreApplication::quit();
    });

    QString error;
    if (!server.start(address, static_cast<quint16>(port), &error)) {
        std::fprintf(stderr, "rt750-refserver: %s\n", qPrintable(error));
        return 1;
    }
    // Printed only after a successful start, because with --port 0 the real port is not known
    // earlier. The flush is needed when stdout is a pipe: the line would otherwise sit in the
    // buffer while the parent process waits for it.
    std::printf("listening on %s:%u\n", qPrintable(server.serverAddress().toString()), unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
