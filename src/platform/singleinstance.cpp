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
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include <sys/un.h>
#include <unistd.h>

namespace {

// How long a later start tries to reach the running program; it may still be starting.
constexpr int kAskLimitMs = 5000;
// A request is one line, a launcher's id at most; anything longer is not ours.
constexpr qint64 kRequestLimit = 512;
constexpr int kPeerLimitMs = 2000;
// How long a program started for a booking may take until it answers: the identity
// dialog of a first start does not hold this up, the socket is open before it.
constexpr int kStartLimitMs = 30000;
const char kPeerLimitName[] = "rt750-peer-limit";
const char kBookPrefix[] = "book ";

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

bool isButtonName(const QString& name)
{
    if (name.trimmed().isEmpty() || name.size() > SingleInstance::kButtonNameLimit)
        return false;
    for (const QChar c : name) {
        if (!c.isPrint())
            return false;
    }
    return true;
}

// The button a booking request names; false when the line is no booking request.
bool bookingButton(const QByteArray& request, QString* button)
{
    const QByteArray prefix(kBookPrefix);
    if (!request.startsWith(prefix) || !request.endsWith('\n') || request.count('\n') != 1)
        return false;
    const QByteArray name = request.mid(prefix.size(), request.size() - prefix.size() - 1);
    *button = QString::fromUtf8(name);
    return button->toUtf8() == name && isButtonName(*button);
}

// One line of the peer's, up to its line end; empty when none came in time or the
// connection ended first.
QByteArray readLine(QLocalSocket& socket, const QDeadlineTimer& deadline)
{
    QByteArray line;
    while (!line.contains('\n') && line.size() < kRequestLimit) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
        line += socket.read(kRequestLimit - line.size());
    }
    return line.contains('\n') ? line.left(line.indexOf('\n') + 1) : QByteArray();
}

QByteArray bookingReply(const SingleInstance::Booking& booking)
{
    QString text = booking.text.simplified();
    QByteArray line = QByteArray::number(booking.status) + ' ' + text.toUtf8();
    // Cut at a character's start, and leave room for the line end.
    while (line.size() >= kRequestLimit) {
        text.chop(1);
        line = QByteArray::number(booking.status) + ' ' + text.toUtf8();
    }
    return line + '\n';
}

SingleInstance::Booking refusedBooking(const QString& text, int status = SingleInstance::Booking::Refused)
{
    SingleInstance::Booking booking;
    booking.status = status;
    booking.text = text;
    return booking;
}

// True when a booking request was taken by the program at socketPath; *answer is then
// its answer (NoAnswer when none came in its time). After the program took it this start
// never asks again: it may have booked.
bool askBooking(const QString& socketPath, const QByteArray& request, SingleInstance::Booking* answer)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(1000))
        return false;
    const QByteArray taken = readLine(socket, QDeadlineTimer(kStartLimitMs));
    bool validWait = false;
    const int waitMs = taken.startsWith("ok ") ? taken.mid(3).trimmed().toInt(&validWait) : 0;
    if (!validWait || waitMs <= 0)
        return false;
    const QByteArray reply = readLine(socket, QDeadlineTimer(waitMs));
    bool validStatus = false;
    const int status = reply.left(1).toInt(&validStatus);
    if (reply.size() < 3 || reply.at(1) != ' ' || !validStatus || status < SingleInstance::Booking::Booked
        || status > SingleInstance::Booking::Refused) {
        *answer = refusedBooking(xtxFirst(kXtxBookingNoAnswer), SingleInstance::Booking::NoAnswer);
        return true;
    }
    *answer = refusedBooking(QString::fromUtf8(reply.mid(2).trimmed()), status);
    return true;
}

// A program holds the lock (running, starting or ending); false when none does.
bool programHoldsLock()
{
    QLockFile lock(SingleInstance::lockPath());
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) {
        lock.unlock();
        return false;
    }
    return lock.error() == QLockFile::LockFailedError;
}

// Starts the program as a launcher would, handing on this start's launch id (Qt took it
// out of our environment), so that its window may come forward.
bool startProgram(const QString& program)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QByteArray launchId = osLaunchId();
    if (launchId.startsWith("x11 "))
        env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QString::fromUtf8(launchId.mid(4)));
    else if (launchId.startsWith("wayland "))
        env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QString::fromUtf8(launchId.mid(8)));
    QProcess process;
    process.setProgram(program);
    process.setProcessEnvironment(env);
    // It outlives this start: a caller reading this start's output must not wait for it.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace

QByteArray SingleInstance::bookRequest(const QString& button)
{
    return QByteArray(kBookPrefix) + button.toUtf8() + '\n';
}

SingleInstance::Booking SingleInstance::bookThroughRunning(const QString& button, const QString& program)
{
    if (!isButtonName(button))
        return refusedBooking(xtxFirst(kXtxBookingRefused).arg(button.left(kButtonNameLimit).simplified()));
    const QByteArray request = bookRequest(button);
    QDeadlineTimer deadline(kAskLimitMs);
    bool started = false;
    Booking answer;
    for (;;) {
        for (const QString& socketPath : socketPaths()) {
            if (askBooking(socketPath, request, &answer))
                return answer;
        }
        if (!started && !programHoldsLock()) {
            if (!startProgram(program))
                return refusedBooking(xtxSecond(kXtxBookingNotTaken));
            started = true;
            deadline.setRemainingTime(kStartLimitMs);
        } else if (deadline.hasExpired()) {
            return refusedBooking(xtxSecond(kXtxBookingNotTaken));
        }
        QThread::msleep(100);
    }
}

int bookFromCommandLine(const QString& button)
{
    const SingleInstance::Booking booking
        = SingleInstance::bookThroughRunning(button, QCoreApplication::applicationFilePath());
    // This start shows no window of its own: the launcher's feedback ends with it (a
    // program it started was handed the id to come forward with).
    osEndLaunchFeedback(osLaunchId());
    std::fprintf(stdout, "%s\n", booking.text.simplified().toLocal8Bit().constData());
    std::fflush(stdout);
    return booking.status;
}

void SingleInstance::setBookingHandler(std::function<int()> waitMs,
                                       std::function<void(const QString&, const BookingAnswer&)> book)
{
    m_bookingWaitMs = std::move(waitMs);
    m_book = std::move(book);
    if (!m_pendingBookings.isEmpty())
        QTimer::singleShot(0, this, &SingleInstance::takePendingBookings);
}

void SingleInstance::takePendingBookings()
{
    const auto pending = m_pendingBookings;
    m_pendingBookings.clear();
    for (const auto& request : pending) {
        if (request.first)
            takeBooking(request.first, request.second);
    }
}

void SingleInstance::takeBooking(QLocalSocket* socket, const QString& button)
{
    // A booking takes longer than a peer is otherwise given.
    if (auto* limit = socket->findChild<QTimer*>(QLatin1String(kPeerLimitName)))
        limit->stop();
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (!m_book || !m_bookingWaitMs) {
        m_pendingBookings.append({QPointer<QLocalSocket>(socket), button});
        return;
    }
    QPointer<QLocalSocket> peer(socket);
    socket->write("ok " + QByteArray::number(qMax(1, m_bookingWaitMs())) + '\n');
    socket->flush();
    logLine(QStringLiteral("Einzelstart: ein zweiter Start bucht \"%1\"").arg(button), 'D');
    m_book(button, [peer](const Booking& booking) {
        if (!peer || peer->state() != QLocalSocket::ConnectedState) {
            logLine(QStringLiteral("Einzelstart: der zweite Start wartet nicht mehr auf das Ergebnis"), 'D');
            return;
        }
        peer->write(bookingReply(booking));
        peer->disconnectFromServer();
    });
}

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
    return readLine(socket, deadline) == activatedReply();
}

void SingleInstance::onNewConnection(QLocalServer* server)
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onRequestData(socket); });
        // A peer that says nothing is not kept.
        auto* limit = new QTimer(socket);
        limit->setObjectName(QLatin1String(kPeerLimitName));
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, &QLocalSocket::abort);
        limit->start(kPeerLimitMs);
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
    QString button;
    if (bookingButton(request, &button)) {
        takeBooking(socket, button);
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
