#pragma once

#include <QPointer>

class QEventLoop;

// Blocks its caller while the event loop keeps running (painting, timers, posted events,
// socket signals), until finish() is called or the time limit has passed.
//
// When the application is told to quit during a wait, the wait goes on for what is left
// of its limit, but all waits together for at most quitGraceMs() after the quit: a request
// already on its way gets its reply, so that its outcome is known (a booking the server
// stored and the program queued would be booked twice). After that waits end at once.
//
// A plain QEventLoop::exec() is not enough for this: once QCoreApplication::exit() has
// been called, every further exec() returns at once without processing anything, so a
// "loop until done" turns into a busy loop whose deadline timer never fires.
class NestedWait
{
public:
    enum class Result
    {
        Finished,
        TimedOut,
        Quitting,
    };

    NestedWait() = default;
    NestedWait(const NestedWait&) = delete;
    NestedWait& operator=(const NestedWait&) = delete;

    // limitMs <= 0 still lets pending events run once before it times out. Quitting:
    // the application is ending and the grace after its quit has run out.
    Result run(int limitMs);
    // Ends a running wait (from a slot or event handler that runs during it), or makes
    // the next run() return at once.
    void finish();
    bool isRunning() const { return m_loop != nullptr || m_quitting; }

    // True once a wait in this thread saw the application quitting, until the
    // application's own event loop has returned. No new request should be sent then.
    static bool applicationQuitting();
    static constexpr int quitGraceMs() { return 5000; }

private:
    Result waitWhileQuitting(qint64 limitMs, qint64 elapsedMs);

    QEventLoop* m_loop = nullptr;
    bool m_finished = false;
    bool m_quitting = false;
};
