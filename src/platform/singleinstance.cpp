#include "platform/singleinstance.h"

#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "platform/os/launchfeedback.h"
#include "platform/os/privatefiles.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <sys/un.h>
#include <unistd.h>

namespace {

// How long a later start tries to reach the running program; it may still be starting.
constexpr int kAskLimitMs = 5000;
// A request is one line, a launcher's id at most; anything longer is not ours.
constexpr qint64 kRequestLimit = 512;
constexpr int kPeerLimitMs = 2000;

bool onlyUserCanReach(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink() || info.ownerId() != ::geteuid())
        return false;
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    return (info.permissions() & others) == 0;
}

QString shortHash(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString canonicalHome()
{
    const QString home = QDir(QDir::homePath()).canonicalPath();
    return home.isEmpty() ? QDir::homePath() : home;
}

bool fitsSocket(const QString& path)
{
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

// The launch id of an activation request, empty for a plain one; false when the line is
// no activation request.
bool activationLaunchId(const QByteArray& request, QByteArray* launchId)
{
    const QByteArray prefix = QByteArrayLiteral("activate ");
    if (request == SingleInstance::activateRequest()) {
        launchId->clear();
        return true;
    }
    if (!request.startsWith(prefix) || !request.endsWith('\n') || request.count('\n') != 1)
        return false;
    *launchId = request.mid(prefix.size(), request.size() - prefix.size() - 1);
    return osIsLaunchId(*launchId);
}

} // namespace

QByteArray SingleInstance::activateRequest(const QByteArray& launchId)
{
    if (launchId.isEmpty())
        return QByteArrayLiteral("activate\n");
    return QByteArrayLiteral("activate ") + launchId + '\n';
}

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{ }

SingleInstance::~SingleInstance()
{
    for (QLocalServer* server : qAsConst(m_servers))
        server->close();
}

QString SingleInstance::runtimeFolder()
{
    // Qt takes $XDG_RUNTIME_DIR, or makes a folder of the user's with mode 0700 when it is
    // not set; it refuses one that belongs to someone else.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return !folder.isEmpty() && onlyUserCanReach(folder) ? folder : QString();
}

QString SingleInstance::lockPath()
{
    return QDir::homePath() + QStringLiteral("/RT750/rt750.lock");
}

QStringList SingleInstance::socketPaths()
{
    QStringList paths;
    const QString runtime = runtimeFolder();
    if (!runtime.isEmpty())
        paths << runtime + QStringLiteral("/rt750-") + shortHash(canonicalHome()) + QStringLiteral(".socket");
    paths << QDir::homePath() + QStringLiteral("/RT750/rt750-") + shortHash(QSysInfo::machineHostName())
            + QStringLiteral(".socket");
    QStringList usable;
    for (const QString& path : qAsConst(paths)) {
        if (fitsSocket(path))
            usable << path;
    }
    return usable;
}

SingleInstance::Claim SingleInstance::refuse(const QString& problem, const QString& userMessage)
{
    m_problem = problem;
    m_userMessage = userMessage;
    m_lock.reset();
    return Claim::Refused;
}

SingleInstance::Claim SingleInstance::claim()
{
    if (m_lock && m_lock->isLocked())
        return Claim::First;
    m_problem.clear();
    m_userMessage.clear();
    const QString path = lockPath();
    QString folderError;
    if (!osMakePrivateFolder(QFileInfo(path).path(), nullptr, &folderError))
        return refuse(QStringLiteral("Einzelstart: Ordner %1 nicht angelegt (%2), RT750 startet nicht")
                          .arg(QFileInfo(path).path(), folderError),
                      xtxFirst(kXtxLockUnavailable).arg(path, folderError));

    m_lock = std::make_unique<QLockFile>(path);
    // Held for the whole run: only a lock whose process no longer runs is stale.
    m_lock->setStaleLockTime(0);
    QDeadlineTimer deadline(kAskLimitMs);
    bool tookOver = false;
    for (;;) {
        if (m_lock->tryLock(0)) {
            QString error;
            osMakePrivateFile(path, nullptr, &error);
            listenAll();
            return Claim::First;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            const QString reason = m_lock->error() == QLockFile::PermissionError
                ? QStringLiteral("keine Schreibrechte")
                : QStringLiteral("Fehler %1").arg(int(m_lock->error()));
            return refuse(
                QStringLiteral("Einzelstart: Sperre %1 nicht angelegt (%2), RT750 startet nicht").arg(path, reason),
                xtxFirst(kXtxLockUnavailable).arg(path, reason));
        }
        qint64 pid = 0;
        QString host;
        QString application;
        if (m_lock->getLockInfo(&pid, &host, &application) && !host.isEmpty() && host != QSysInfo::machineHostName())
            return refuse(
                QStringLiteral("Einzelstart: RT750 läuft auf %1 mit diesem Benutzerordner (Sperre %2)").arg(host, path),
                xtxSecond(kXtxLockUnavailable).arg(host, path));
        if (askRunning(int(qBound<qint64>(100, deadline.remainingTime(), 1000))))
            return Claim::Other;
        // Nothing answers: what the lock names is not a running program of ours, unless
        // one is still starting or too busy to answer; those hold the lock file's file lock.
        if (!tookOver && takeOver()) {
            tookOver = true;
            logLine(QStringLiteral("Einzelstart: Sperre %1 übernommen, niemand antwortete").arg(path), 'D');
            continue;
        }
        if (deadline.hasExpired())
            return refuse(
                QStringLiteral("Einzelstart: RT750 läuft bereits, antwortet aber nicht (Sperre %1)").arg(path),
                xtxSecond(kXtxStartRefused).arg(path));
        QThread::msleep(50);
    }
}

bool SingleInstance::takeOver()
{
    // Two starts taking over at once: the second must not remove the first one's new lock.
    QLockFile removal(lockPath() + QStringLiteral(".rmlock"));
    removal.setStaleLockTime(0);
    return removal.tryLock(1000) && m_lock->removeStaleLockFile();
}

void SingleInstance::listenAll()
{
    QStringList failed;
    for (const QString& socketPath : socketPaths()) {
        auto* server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        // We hold the lock: a socket file still there was left by a program that was killed.
        QLocalServer::removeServer(socketPath);
        if (!server->listen(socketPath)) {
            failed << QStringLiteral("%1: %2").arg(socketPath, server->errorString());
            delete server;
            continue;
        }
        connect(server, &QLocalServer::newConnection, this, [this, server] { onNewConnection(server); });
        m_servers << server;
    }
    if (!failed.isEmpty())
        m_problem = QStringLiteral("Einzelstart: nicht geöffnet: %1").arg(failed.join(QStringLiteral("; ")));
}

bool SingleInstance::askRunning(int timeoutMs)
{
    const QStringList paths = socketPaths();
    const QByteArray launchId = osLaunchId();
    for (const QString& socketPath : paths) {
        const int share = timeoutMs / qMax(1, int(paths.size()));
        // A program started before an update knows only the plain request.
        if (askOne(socketPath, share, launchId) || (!launchId.isEmpty() && askOne(socketPath, share, QByteArray())))
            return true;
    }
    return false;
}

bool SingleInstance::askOne(const QString& socketPath, int timeoutMs, const QByteArray& launchId)
{
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(activateRequest(launchId));
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() < kRequestLimit) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
        reply += socket.read(kRequestLimit - reply.size());
    }
    return reply == activatedReply();
}

void SingleInstance::onNewConnection(QLocalServer* server)
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onRequestData(socket); });
        // A peer that says nothing is not kept.
        QTimer::singleShot(kPeerLimitMs, socket, [socket] { socket->abort(); });
    }
}
void SingleInstance::onRequestData(QLocalSocket* socket)
{
    QByteArray request = socket->property("request").toByteArray();
    request += socket->read(kRequestLimit - request.size());
    if (!request.contains('\n')) {
        if (request.size() >= kRequestLimit)
            socket->abort();
        else
            socket->setProperty("request", request);
        return;
    }
    QByteArray launchId;
    if (!activationLaunchId(request, &launchId)) {
        logLine(QStringLiteral("Einzelstart: unbekannte Anfrage verworfen"), 'F');
        socket->abort();
        return;
    }
    logLine(QStringLiteral("Einzelstart: ein zweiter Start holt das Fenster nach vorn%1")
                .arg(launchId.isEmpty() ? QString()
                                        : QStringLiteral(" (Start-Kennung %1)").arg(QString::fromLatin1(launchId))),
            'D');
    bringWindowForward(m_window, launchId);
    socket->write(activatedReply());
    socket->disconnectFromServer();
    emit activationRequested();
}

namespace {

void showForward(QWidget* window, const QByteArray& launchId)
{
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
    osActivateForLaunch(launchId, window);
}

} // namespace

void bringWindowForward(QWidget* window, const QByteArray& launchId)
{
    if (window)
        showForward(window, launchId);
    // A dialog waiting for an answer (the identity dialog at the first start) may have
    // been minimised on its own; it is what the user has to see.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != window)
        showForward(modal, launchId);
    // Whatever came of it, this start is over for the launcher.
    osEndLaunchFeedback(launchId);
}
