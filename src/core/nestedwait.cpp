#include "core/nestedwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

// exec() of a nested loop returns without our own quit only when the application asked
// every loop to end; remembered so that the waits that follow do not start again.
bool quitSeen = false;
// Runs from the first quit a wait saw: all waits after it share the grace.
QElapsedTimer quitClock;

void noteQuit()
{
    quitSeen = true;
    if (!quitClock.isValid())
        quitClock.start();
}

} // namespace

bool NestedWait::applicationQuitting()
{
    if (!quitSeen)
        return false;
    // The application's own loop has returned (shutdown): waits work again, for instance
    // the logout of the server connection's destructor.
    QEventLoop probe;
    QTimer::singleShot(0, &probe, &QEventLoop::quit);
    if (probe.exec() == 0) {
        quitSeen = false;
        quitClock.invalidate();
    }
    return quitSeen;
}

NestedWait::Result NestedWait::run(int limitMs)
{
    if (m_finished) {
        m_finished = false;
        return Result::Finished;
    }
    if (!QCoreApplication::instance())
        return Result::TimedOut;

    QElapsedTimer clock;
    clock.start();
    bool processedOnce = false;
    while (!m_finished) {
        const qint64 left = qint64(limitMs) - clock.elapsed();
        if (left <= 0 && processedOnce)
            return Result::TimedOut;
        if (quitSeen && applicationQuitting())
            return waitWhileQuitting(limitMs, clock.elapsed());

        QEventLoop loop;
        bool ownQuit = false;
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
            ownQuit = true;
            loop.quit();
        });
        deadline.start(int(qBound<qint64>(0, left, INT_MAX)));
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
        processedOnce = true;
        if (!m_finished && !ownQuit) {
            noteQuit();
            return waitWhileQuitting(limitMs, clock.elapsed());
        }
    }
    m_finished = false;
    return Result::Finished;
}

NestedWait::Result NestedWait::waitWhileQuitting(qint64 limitMs, qint64 elapsedMs)
{
    // exec() of any loop returns at once now; processEvents() still waits for and handles
    // events, the socket's included. The timer only wakes it at the end.
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    m_quitting = true;
    Result result = Result::Finished;
    while (!m_finished) {
        const qint64 ownLeft = limitMs - elapsedMs - clock.elapsed();
        const qint64 graceLeft = quitGraceMs() - quitClock.elapsed();
        if (ownLeft <= 0 || graceLeft <= 0) {
            result = ownLeft <= 0 ? Result::TimedOut : Result::Quitting;
            break;
        }
        wake.start(int(qMin(ownLeft, graceLeft)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    m_quitting = false;
    m_finished = false;
    return result;
}

void NestedWait::finish()
{
    m_finished = true;
    if (m_loop)
        m_loop->quit();
}
