#pragma once

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QLocalServer;
class QLocalSocket;

// One running program per user and settings store. The first start holds a lock file and
// listens on a local socket beside it, in the user's runtime folder; a later start finds
// the lock held, asks the running one through the socket to bring its window forward and
// ends without touching the log, the settings or the queue. A lock left behind by a
// program that was killed is taken over (the process named in it no longer runs).
// The names carry a hash of the home folder, because the home decides which settings
// store and queue a run uses.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim
    {
        First, // this process runs the program
        Other, // another process runs it and was asked to come forward
        Unavailable, // no private folder or no lock: the program runs without the guard
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Needs the application object and its organisation and application names. Blocks for
    // at most a few seconds when another start holds the lock.
    Claim claim();
    // What claim() could not do, for the log once it runs; empty when nothing failed.
    QString problem() const { return m_problem; }

    // The window a later start brings forward.
    void setWindow(QWidget* window) { m_window = window; }

    // The user's private runtime folder ($XDG_RUNTIME_DIR, or one Qt makes with mode 0700);
    // empty when there is none that only this user can reach.
    static QString runtimeFolder();
    // runtimeFolder() + "/rt750-" + a hash of the home folder; + ".lock" or + ".socket".
    static QString baseName();

    // The request a later start sends, and the running program's answer.
    static QByteArray activateRequest() { return QByteArrayLiteral("activate\n"); }
    static QByteArray activatedReply() { return QByteArrayLiteral("ok\n"); }

signals:
    // A later start asked; the window (if set) has been brought forward.
    void activationRequested();

private:
    bool listen(const QString& socketPath);
    bool askRunning(const QString& socketPath, int timeoutMs);
    void onNewConnection();
    void onRequestData(QLocalSocket* socket);

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QPointer<QWidget> m_window;
    QString m_problem;
};

// Shows the window, un-minimised, on top and active.
void bringWindowForward(QWidget* window);
