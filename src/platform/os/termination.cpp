/*
 * Turns termination signals into a normal event loop exit by way of a pipe. The signal handler
 * writes one byte, and a notifier on the read end wakes the event loop, which sets the flag and
 * exits with code 0.
 */
#include "platform/os/termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
bool terminationRequested = false;

void onSignal(int)
{
    // Only async-signal-safe work here: the event loop picks the byte up.
    const char byte = 1;
    ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
}

} // namespace

void osQuitOnTerminationSignals()
{
    // A second call would replace the pipe that the first notifier watches.
    if (signalPipe[0] >= 0 || !QCoreApplication::instance())
        return;
    if (::pipe(signalPipe) != 0)
        return;
    // Non-blocking matters at both ends: the handler cannot hang on a full pipe, and the draining
    // loop below ends once the pipe is empty. Close-on-exec keeps the pipe out of programs started
    // from here.
    for (int fd : signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), []() {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) { }
        terminationRequested = true;
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Lets interrupted system calls that support it resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
}

bool osTerminationRequested()
{
    return terminationRequested;
}
