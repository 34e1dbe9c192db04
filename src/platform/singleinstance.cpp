/*
 * Makes one process the running program by means of a lock file, and lets later processes ask the
 * lock's holder over a local socket to show its window. claim() loops over both ways: it either
 * gets the lock and starts listening, or sends a request through askRunning() and waits for the
 * answer. In the running program a connection goes through onNewConnection() to onRequestData(),
 * which raises the window and replies; this needs a running event loop. The lock comes before the
 * socket, because listen() deletes a socket file that is already there.
 */
#include "platform/singleinstance.h"

#include "core/protocollog.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

namespace {

// How long a later start tries to reach the running program; it may still be starting.
constexpr int kAskLimitMs = 5000;
// A request is one short line; anything longer is not ours.
constexpr qint64 kRequestLimit = 64;
constexpr int kPeerLimitMs = 2000;

// One permission bit for group or others is enough to refuse the folder: 0700 passes, 0750 does
// not.
bool onlyUserCanReach(const QString& folder)
{
    const QFileInfo info(folder);
    // The link test is separate because isDir() and ownerId() look through a symbolic link at its
    // target.
    if (!info.isDir() || info.isSymLink() || info.ownerId() != ::getuid())
        return false;
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    return (info.permissions() & others) == 0;
}

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{ }

SingleInstance::~SingleInstance()
{
    // Closed here because m_lock is released only after this body. Left to QObject's child
    // clean-up, the server would close after the lock is free and could remove the socket file of
    // the next holder.
    if (m_server)
        m_server->close();
}

QString SingleInstance::runtimeFolder()
{
    // Qt takes $XDG_RUNTIME_DIR, or makes a folder of the user's with mode 0700 when it is
    // not set; it refuses one that belongs to someone else.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return !folder.isEmpty() && onlyUserCanReach(folder) ? folder : QString();
}

QString SingleInstance::baseName()
{
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return QString();
    // The canonical path gives the same names when the home is reached through a symbolic link; it
    // is empty for a folder that does not exist, hence the fallback.
    QString home = QDir(QDir::homePath()).canonicalPath();
    if (home.isEmpty())
        home = QDir::homePath();
    // 16 hex digits are the first 8 bytes of the digest; a short name matters because Unix socket
    // paths have a small length limit.
    const QByteArray hash = QCryptographicHash::hash(home.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return folder + QStringLiteral("/rt750-") + QString::fromLatin1(hash);
}

SingleInstance::Claim SingleInstance::claim()
{
    // A repeated call must stop here: going on would replace m_lock, and destroying the old object
    // releases the lock.
    if (m_lock && m_lock->isLocked())
        return Claim::First;
    const QString base = baseName();
    if (base.isEmpty()) {
        m_problem = QStringLiteral("Einzelstart: kein privater Laufzeitordner, das Programm läuft ohne Sperre");
        return Claim::Unavailable;
    }
    const QString socketPath = base + QStringLiteral(".socket");
    const QString lockPath = base + QStringLiteral(".lock");
    m_lock = std::make_unique<QLockFile>(lockPath);
    // Held for the whole run: only a lock whose process no longer runs is stale.
    m_lock->setStaleLockTime(0);
    QDeadlineTimer deadline(kAskLimitMs);
    for (;;) {
        // Does not wait for the lock; the loop does the waiting, so that each round can try the
        // socket too.
        if (m_lock->tryLock(0)) {
            // A failed listen() still counts as First, since the lock alone keeps others out.
            // Later starts then get no answer and return Other when their time is up.
            if (!listen(socketPath))
                m_problem
                    = QStringLiteral("Einzelstart: %1 nicht geöffnet: %2").arg(socketPath, m_server->errorString());
            return Claim::First;
        }
        // LockFailedError means that another process holds the lock. With other errors, such as a
        // missing write permission, there is nobody to wait for.
        if (m_lock->error() != QLockFile::LockFailedError) {
            m_problem
                = QStringLiteral("Einzelstart: Sperre %1 nicht angelegt (Fehler %2), das Programm läuft ohne Sperre")
                      .arg(lockPath)
                      .arg(int(m_lock->error()));
            m_lock.reset();
            return Claim::Unavailable;
        }
        // At least 100 ms, so that a round begun just before the deadline still gets a real
        // attempt.
        if (askRunning(socketPath, int(qMax<qint64>(100, deadline.remainingTime()))))
            return Claim::Other;
        // Checked after asking, so at least one request is tried. The lock is still held
        // elsewhere, so the result is Other even without an answer.
        if (deadline.hasExpired()) {
            m_problem = QStringLiteral("Einzelstart: RT750 läuft bereits, antwortet aber nicht");
            return Claim::Other;
        }
        // The running program holds the lock but is not listening yet, or it just ended.
        QThread::msleep(50);
    }
}

bool SingleInstance::listen(const QString& socketPath)
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    }
    // We hold the lock: a socket file still there was left by a program that was killed.
    QLocalServer::removeServer(socketPath);
    return m_server->listen(socketPath);
}

bool SingleInstance::askRunning(const QString& socketPath, int timeoutMs)
{
    // One deadline for connecting, writing and reading, so the three waits share timeoutMs instead
    // of each taking it in full.
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(activateRequest());
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() < kRequestLimit) {
        // Waits only when nothing is buffered, because waitForReadyRead() waits for new data. On a
        // timeout or a closed connection the loop ends and the incomplete reply fails the
        // comparison below.
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
        reply += socket.read(kRequestLimit - reply.size());
    }
    return reply == activatedReply();
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // The socket deletes itself once disconnected. It is also the context object of the timer
        // below, so the abort is dropped if the socket is gone by then.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onRequestData(socket); });
        // A peer that says nothing is not kept.
        QTimer::singleShot(kPeerLimitMs, socket, [socket] { socket->abort(); });
    }
}

// A request may arrive in pieces, so the part read so far is kept in the socket's "request"
// property: "acti" is stored, and a following "vate\n" completes it.
void SingleInstance::onRequestData(QLocalSocket* socket)
{
    QByteArray request = socket->property("request").toByteArray();
    // Reads only up to the limit, so the stored part cannot grow past 64 bytes; 64 bytes without a
    // line end abort the connection.
    request += socket->read(kRequestLimit - request.size());
    if (!request.contains('\n')) {
        if (request.size() >= kRequestLimit)
            socket->abort();
        else
            socket->setProperty("request", request);
        return;
    }
    if (request != activateRequest()) {
        logLine(QStringLiteral("Einzelstart: unbekannte Anfrage verworfen"), 'F');
        socket->abort();
        return;
    }
    logLine(QStringLiteral("Einzelstart: ein zweiter Start holt das Fenster nach vorn"), 'D');
    // Done before the reply, so the asking process learns of success only afterwards. Without a
    // window this does nothing and the reply is sent all the same.
    bringWindowForward(m_window);
    socket->write(activatedReply());
    socket->disconnectFromServer();
    emit activationRequested();
}

void bringWindowForward(QWidget* window)
{
    if (!window)
        return;
    // Clears just the minimised bit, so a window that was maximised before comes back maximised.
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}
