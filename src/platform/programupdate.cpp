#include "platform/programupdate.h"

#include "core/appevents.h"
#include "core/catalogids.h"
#include "core/datecodes.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "data/settingskeys.h"
#include "platform/os/programfile.h"
#include "platform/riplatform.h"
#include "platform/updatesignature.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// Values of the reply property "RequestID".
constexpr int kRequestUpdateCheck = 0;
constexpr int kRequestDownload = 1;
constexpr int kRequestSignature = 2;
// "FileID" of the program update.
constexpr int kProgramFileId = 0;
// A Base64 signature is 88 characters; anything much longer is not one.
constexpr qint64 kMaxSignatureText = 1024;

const char* const kRequestIdProperty = "RequestID";
const char* const kFileIdProperty = "FileID";
const char* const kUpdateFileProperty = "UpdateFile";

} // namespace

ProgramUpdate::ProgramUpdate(RiPlatform& platform)
    : m_platform(platform)
    , m_localFileTime(QDateTime::fromMSecsSinceEpoch(0))
    , m_serverFileTime(QDateTime::fromMSecsSinceEpoch(0))
{ }

bool ProgramUpdate::finish(QNetworkReply* reply)
{
    bool known = false;
    const int requestId = reply->property(kRequestIdProperty).toInt(&known);
    if (known && requestId == kRequestUpdateCheck)
        finishCheck(reply);
    else if (known && requestId == kRequestDownload)
        finishDownload(reply);
    else if (known && requestId == kRequestSignature)
        finishSignature(reply);
    else
        return false;
    return true;
}

void ProgramUpdate::check()
{
    // Only the Last-Modified time is compared, so the file itself is not fetched.
    QNetworkReply* reply
        = m_platform.networkAccessManager()->head(QNetworkRequest(QUrl(m_updateUrl, QUrl::TolerantMode)));
    reply->setProperty(kRequestIdProperty, kRequestUpdateCheck);
}

void ProgramUpdate::download()
{
    startDownload(QUrl::fromUserInput(m_updateUrl), kProgramFileId);
}

void ProgramUpdate::startDownload(const QUrl& address, int fileId)
{
    QNetworkReply* reply = m_platform.networkAccessManager()->get(QNetworkRequest(address));
    reply->setProperty(kRequestIdProperty, kRequestDownload);
    reply->setProperty(kFileIdProperty, fileId);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &m_platform, &RiPlatform::onDownloadProgress);
    QObject::connect(reply, &QNetworkReply::errorOccurred, &m_platform, &RiPlatform::onReplyError);
    QObject::connect(&m_platform, &RiPlatform::abortNetworkRequest, reply, &QNetworkReply::abort);
    QCoreApplication::postEvent(&m_platform,
                                new EventData(address.toString().toLocal8Bit(), EventTypes::DownloadStarted));
}

bool ProgramUpdate::serverFileIsNewer() const
{
    const qint64 server = m_serverFileTime.toSecsSinceEpoch();
    return m_localFileTime.toSecsSinceEpoch() < server - ((server % 60) + 60) % 60;
}

void ProgramUpdate::finishCheck(QNetworkReply* reply)
{
    // An error page may carry a Last-Modified time of its own, which says nothing about
    // the program file.
    if (reply->error() != QNetworkReply::NoError)
        return;
    const QDateTime serverTime = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
    if (!serverTime.isValid())
        return;
    qint64 fileSeconds = 0;
    if (!osProgramFileTime(osProgramFilePath(), &fileSeconds))
        return;
    const QByteArray localText = formatMinutes(3, localMinutes(fileSeconds));
    const QDateTime localTime = QDateTime::fromString(QString::fromLatin1(localText), QStringLiteral("yyyyMMddhhmmss"));
    if (!localTime.isValid())
        return;
    m_localFileTime = localTime;
    setServerFileTime(serverTime);
    // A server file from the same minute as the local one does not count as newer.
    if (serverFileIsNewer())
        QCoreApplication::postEvent(&m_platform, new QEvent(QEvent::Type(EventTypes::UpdateAvailable)));
}

void ProgramUpdate::finishDownload(QNetworkReply* reply)
{
    // The error has been logged by onReplyError.
    if (reply->error() != QNetworkReply::NoError)
        return;
    const QString address = reply->url().toString();
    const QString name = reply->url().fileName(QUrl::FullyDecoded);
    // An encoded separator would otherwise lead the file out of the downloads folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\'))) {
        logLine(QStringLiteral("Download %1 hat keinen brauchbaren Dateinamen").arg(address), 'F');
        return;
    }
    const QString target = QFileInfo(m_platform.homeFolder() + QStringLiteral("/files/") + name).absoluteFilePath();
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logLine(QStringLiteral("Datei %1 kann nicht geöffnet werden: %2").arg(target, file.errorString()), 'F');
        return;
    }
    const QByteArray data = reply->readAll();
    if (file.write(data) != data.size() || !file.flush()) {
        // An incomplete program file must not look like a finished download.
        logLine(QStringLiteral("Datei %1 unvollständig geschrieben: %2").arg(target, file.errorString()), 'F');
        file.close();
        file.remove();
        return;
    }
    file.close();
    QCoreApplication::postEvent(&m_platform, new EventData(target.toLocal8Bit(), EventTypes::DownloadFinished));
    if (reply->property(kFileIdProperty).toInt() != kProgramFileId)
        return;
    if (updatePublicKey().trimmed().isEmpty()) {
        logLine(QStringLiteral("Update %1 nicht installiert: %2")
                    .arg(target, updateSignatureCheckText(UpdateSignatureCheck::NoPublicKey)),
                'F');
        return;
    }
    QUrl signatureAddress = reply->url();
    signatureAddress.setPath(signatureAddress.path(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::TolerantMode);
    QNetworkReply* signatureReply = m_platform.networkAccessManager()->get(QNetworkRequest(signatureAddress));
    signatureReply->setProperty(kRequestIdProperty, kRequestSignature);
    signatureReply->setProperty(kUpdateFileProperty, target);
}

void ProgramUpdate::finishSignature(QNetworkReply* reply)
{
    const QString target = reply->property(kUpdateFileProperty).toString();
    if (reply->error() != QNetworkReply::NoError) {
        logLine(QStringLiteral("Update %1 nicht installiert: Signatur fehlt (%2: %3)")
                    .arg(target, reply->url().toString(), reply->errorString()),
                'F');
        return;
    }
    QByteArray signature = reply->read(kMaxSignatureText);
    if (reply->bytesAvailable() > 0)
        signature.clear();
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(QStringLiteral("Update %1 nicht installiert: %2").arg(target, file.errorString()), 'F');
        return;
    }
    const QByteArray content = file.readAll();
    file.close();
    const UpdateSignatureCheck check = verifyUpdateSignature(content, signature, updatePublicKey());
    if (check != UpdateSignatureCheck::Valid) {
        logLine(QStringLiteral("Update %1 nicht installiert: %2").arg(target, updateSignatureCheckText(check)), 'F');
        return;
    }
    m_platform.replaceExecutable(target);
}

void ProgramUpdate::install(const QString& downloadedFile)
{
    const QString program = osProgramFilePath();
    const QString moved = program + QStringLiteral("_old");
    if (!osRenameFile(program, moved)) {
        logLine(QStringLiteral("Update %1 nicht installiert: %2 kann nicht nach %3 umbenannt werden")
                    .arg(downloadedFile, program, moved),
                'F');
        return;
    }
    // A download carries no execute permission; the new file gets the program file's.
    QFile::setPermissions(downloadedFile, QFile::permissions(moved));
    if (!osRenameFile(downloadedFile, program)) {
        logLine(QStringLiteral("Update %1 nicht installiert: %1 kann nicht nach %2 umbenannt werden")
                    .arg(downloadedFile, program),
                'F');
        // Without this the next start would find no program file at all.
        if (!osRenameFile(moved, program))
            logLine(QStringLiteral("Programmdatei %1 kann nicht zurück nach %2 umbenannt werden").arg(moved, program),
                    'F');
        return;
    }
    logLine(QStringLiteral("Update %1 installiert als %2").arg(downloadedFile, program), 'F');
}
