#pragma once

#include <QList>
#include <QLockFile>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

// One running program per home. The settings store and the queue belong to the home, so
// the lock file lives there too (home + "/RT750/rt750.lock"), whatever runtime folder a
// start is given and on whichever machine the home is mounted: without it no start
// writes. The running program listens on a local socket in the user's runtime folder and
// in the home's private folder; a later start finds the lock held, asks through the socket
// to bring the window forward (handing over the launcher's id of this start, so
// that the desktop's busy feedback ends and the window may come forward) and ends without touching the log, the
// settings or the queue. A start with `--book <button>` hands a booking over the same way
// and waits for its outcome.
//
// Whether the holder of the lock is a running program of ours is told by the socket's
// answer, not by the process the lock names (its number may belong to another process by
// now). When nothing answers, the lock is taken over, unless a live process still holds it
// (the lock file's own file lock, which goes with the process); then, and when the lock
// names another machine, the start is refused.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim
    {
        First, // this process runs the program
        Other, // another process runs it and was asked to come forward
        Refused, // no lock could be had: the program must not start (userMessage() says why)
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Needs the application object and its organisation and application names; the
    // catalog additions for userMessage(). Blocks for at most a few seconds when another
    // start holds the lock.
    Claim claim();
    // What went wrong, for standard error and the log; empty when nothing did. With
    // First it is a matter for the log only (for instance no socket).
    QString problem() const { return m_problem; }
    // With Refused: the text for the user.
    QString userMessage() const { return m_userMessage; }

    // The window a later start brings forward.
    void setWindow(QWidget* window) { m_window = window; }

    // The user's private runtime folder ($XDG_RUNTIME_DIR, or one Qt makes with mode 0700);
    // empty when there is none that only this user can reach.
    static QString runtimeFolder();
    // home + "/RT750/rt750.lock".
    static QString lockPath();
    // Where the running program listens and a later start asks: in the runtime folder (named
    // by a hash of the home) and in the home's private folder (named by a hash of the
    // machine's name, for a home that several machines share). Paths too long for a socket
    // are left out.
    static QStringList socketPaths();

    // The request a later start sends, with the launch id the desktop gave it (see
    // osLaunchId) when there is one, and the running program's answer.
    static QByteArray activateRequest(const QByteArray& launchId = QByteArray());
    static QByteArray activatedReply() { return QByteArrayLiteral("ok\n"); }

    // A booking handed over by a later start (`rt750 --book <button>`), and its outcome;
    // the status is that start's exit code.
    struct Booking
    {
        enum Status
        {
            Booked = 0,
            Queued = 1, // kept in the offline queue
            Refused = 2, // nothing booked: no such button, not logged in, another action ran
            NoAnswer = 3, // the running program did not answer in time: the outcome is unknown
        };
        int status = Refused;
        QString text; // one line for the user
    };
    // The request: the button's name, printable, at most kButtonNameLimit characters.
    static constexpr int kButtonNameLimit = 120;
    static QByteArray bookRequest(const QString& button);
    // The running program's side. waitMs: how long a booking may take at most (the later
    // start waits that long for the answer); book: books the named button, now or later,
    // and then calls answer (once). Requests that came before are taken afterwards.
    using BookingAnswer = std::function<void(const Booking& booking)>;
    void setBookingHandler(std::function<int()> waitMs,
                           std::function<void(const QString& button, const BookingAnswer& answer)> book);
    // The later start's side: hands the booking to the running program and returns its
    // answer; when none runs, starts program (as a launcher would, without arguments) and
    // hands it over once that one listens.
    static Booking bookThroughRunning(const QString& button, const QString& program);

signals:
    // A later start asked; the window (if set) has been brought forward.
    void activationRequested();

private:
    Claim refuse(const QString& problem, const QString& userMessage);
    bool takeOver();
    void listenAll();
    bool askRunning(int timeoutMs);
    bool askOne(const QString& socketPath, int timeoutMs, const QByteArray& launchId);
    void onNewConnection(QLocalServer* server);
    void onRequestData(QLocalSocket* socket);
    void takeBooking(QLocalSocket* socket, const QString& button);
    void takePendingBookings();

    std::unique_ptr<QLockFile> m_lock;
    QList<QLocalServer*> m_servers;
    QPointer<QWidget> m_window;
    QString m_problem;
    QString m_userMessage;
    std::function<int()> m_bookingWaitMs;
    std::function<void(const QString&, const BookingAnswer&)> m_book;
    QList<QPair<QPointer<QLocalSocket>, QString>> m_pendingBookings;
};

// `rt750 --book <button>`: books through the running program (see bookThroughRunning),
// prints the outcome as one line on standard output and returns the exit code.
int bookFromCommandLine(const QString& button);

// Shows the window, un-minimised, on top and active, and the dialog that waits for an
// answer over it (the identity dialog, say) too. With a launch id it uses what the
// desktop offers for it and ends the launcher's feedback.
void bringWindowForward(QWidget* window, const QByteArray& launchId = QByteArray());
