#pragma once

#include <QPointer>

class QEventLoop;

// Blocks its caller while the event loop keeps running (painting, timers, posted events,
// socket signals), until finish() is called, the time limit has passed, or the
// application was told to quit.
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

    // limitMs <= 0 still lets pending events run once before it times out.
    Result run(int limitMs);
    // Ends a running wait (from a slot or event handler that runs during it), or makes
    // the next run() return at once.
    void finish();
    bool isRunning() const { return m_loop != nullptr; }

    // True once a wait in this thread ended because the application is quitting, until
    // the application's own event loop has returned. Later waits end at once.
    static bool applicationQuitting();

private:
    QEventLoop* m_loop = nullptr;
    bool m_finished = false;
};
