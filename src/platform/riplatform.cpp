#include "platform/riplatform.h"
#include "core/catalogids.h"

#include "core/appevents.h"
#include "core/datecodes.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "data/deviceidentity.h"
#include "data/settingskeys.h"
#include "data/settingspersistence.h"
#include "data/storedvalue.h"
#include "platform/gpsmanager.h"
#include "platform/networktime.h"
#include "platform/os/clipboard.h"
#include "platform/os/keypress.h"
#include "platform/os/phoneclient.h"
#include "platform/os/programfile.h"
#include "platform/os/theme.h"
#include "platform/updatesignature.h"
#include "widgets/riinputdialog.h"
#include "widgets/rilogindialog.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>
#include <QWidget>

#include <utility>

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

RiPlatform::RiPlatform()
    : QObject(nullptr)
    , m_localFileTime(QDateTime::fromMSecsSinceEpoch(0))
    , m_serverFileTime(QDateTime::fromMSecsSinceEpoch(0))
    , m_ntpPort(kNtpPort)
    , m_ntpConnectTimeoutMs(kNtpConnectTimeoutMs)
    , m_ntpReplyTimeoutMs(kNtpReplyTimeoutMs)
    , m_networkManager(new QNetworkAccessManager(this))
    , m_ntpSocket(new QUdpSocket(this))
    , m_ntp(m_ntpSocket)
    , m_gps(GPSManager::instance())
{
    installEventFilter(this);
    // A plain QObject never receives a palette change event; a new application palette
    // is announced by the application instead.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::paletteChanged, this, [this]() { applyThemeStyleSheet(); });
    // A new desktop colour scheme becomes a new application palette, which brings the
    // matching style sheet.
    osWatchThemeChanges(this, [this]() { QApplication::setPalette(themePalette()); });
    m_gps->positionState = 0;
    connect(m_networkManager, &QNetworkAccessManager::finished, this, &RiPlatform::onNetworkMgrFinished);
}

RiPlatform::~RiPlatform() = default;

void RiPlatform::initialize()
{
    QApplication::setPalette(themePalette());
    applyThemeStyleSheet();
    m_homeFolder = QDir::homePath() + QStringLiteral("/RT750");
#ifdef Q_OS_WIN
    m_updateUrl = ptxFirst(kPtxWindowsProgramUrl);
#else
    m_updateUrl = ptxFirst(kPtxProgramFileUrl);
#endif
    const QString filesFolder = m_homeFolder + QStringLiteral("/files");
    if (!QDir(filesFolder).exists() && !QDir().mkpath(filesFolder))
        logLine(QStringLiteral("Ordner kann nicht angelegt werden: ") + filesFolder, 'F');
    readOsVersion();
}

void RiPlatform::readOsVersion()
{
    appearanceReadOsVersion();
}

bool RiPlatform::isDarkTheme()
{
    return appearanceIsDarkTheme();
}

void RiPlatform::applyStyleSheet(const QString& name)
{
    appearanceApplyStyleSheet(name);
}

QString RiPlatform::styleSheetText(const QString& name)
{
    return appearanceStyleSheetText(name, m_styleSheetCache);
}

QPalette RiPlatform::themePalette()
{
    return appearancePalette(isDarkTheme());
}

void RiPlatform::applyThemeStyleSheet()
{
    applyStyleSheet(themeStyleSheetName(isDarkTheme()));
}

QString RiPlatform::iconPath(const QString& name)
{
    return appearanceIconPath(name);
}

void RiPlatform::setNtpTarget(quint16 port, int connectTimeoutMs, int replyTimeoutMs)
{
    m_ntpPort = port;
    m_ntpConnectTimeoutMs = connectTimeoutMs;
    m_ntpReplyTimeoutMs = replyTimeoutMs;
}

QDateTime RiPlatform::networkTime()
{
    NtpOptions options;
    options.port = m_ntpPort;
    options.connectTimeoutMs = m_ntpConnectTimeoutMs;
    options.replyTimeoutMs = m_ntpReplyTimeoutMs;
    options.byteSwap = m_byteSwap != 0;
    return m_ntp.query(settingsRecord().ntpServer, defaultNtpServer(), options);
}

void RiPlatform::showMessage(const QString& text, int level)
{
    Q_UNUSED(level)
    QMessageBox box;
    box.setWindowTitle(ptxSecond(kPtxAppName, true));
    box.setText(text);
    box.exec();
}

bool RiPlatform::showProgressDialog(const QString& label, const QString& cancelText)
{
    QProgressDialog dialog(label, cancelText, 0, 100);
    dialog.setWindowTitle(ptxSecond(kPtxAppName, true));
    connect(this, &RiPlatform::setProgressDialogValue, &dialog, &QProgressDialog::setValue);
    dialog.exec();
    const bool cancelled = dialog.wasCanceled();
    if (cancelled)
        emit abortNetworkRequest();
    return !cancelled;
}

bool RiPlatform::askQuestion(const QString& text, const QString& firstButton, const QString& secondButton)
{
    QMessageBox box;
    box.setWindowTitle(ptxSecond(kPtxAppName, true));
    box.setText(text);
    QPushButton* first = box.addButton(firstButton, QMessageBox::YesRole);
    QPushButton* second = box.addButton(secondButton, QMessageBox::NoRole);
    // Taken here, so that a question opened while this one waits has its own default.
    box.setDefaultButton(std::exchange(m_secondButtonDefault, false) ? second : first);
    box.setEscapeButton(second);
    box.exec();
    return box.clickedButton() == first;
}

bool RiPlatform::askQuestionSecondDefault(const QString& text, const QString& firstButton, const QString& secondButton)
{
    m_secondButtonDefault = true;
    QPointer<RiPlatform> self(this);
    const bool first = askQuestion(text, firstButton, secondButton);
    if (self)
        m_secondButtonDefault = false; // an override that shows no dialog leaves it set
    return first;
}

QString RiPlatform::getText(const QString& label, const QString& okText, const QString& cancelText, QWidget* parent)
{
    RiInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(ptxFirst(kPtxEntryEnterValue));
    dialog.setLabelText(label);
    dialog.setOkButtonText(okText);
    dialog.setCancelButtonText(cancelText);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(QString());
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.textValue();
}

void RiPlatform::requestDeviceId(bool force)
{
    if (deviceId() != kZeroDeviceId && !force)
        return;
    QString enteredNumber;
    QString enteredPin;
    const QString message
        = ptxFirst(kPtxDeviceIdPinFree) + ptxFirst(kPtxDeviceIdPinRemember) + ptxFirst(kPtxDeviceIdPinSeveral);
    if (!runDeviceIdDialog(message,
                           ptxFirst(kPtxPersonnelNumberPin),
                           ptxSecond(kPtxPersonnelNumberPin, true),
                           enteredNumber,
                           enteredPin))
        return;
    m_personnelNumber = enteredNumber;
    m_pin = enteredPin;
    generateDeviceId();
}

bool RiPlatform::runDeviceIdDialog(const QString& message,
                                   const QString& userLabel,
                                   const QString& passwordLabel,
                                   QString& enteredNumber,
                                   QString& enteredPin)
{
    RiLoginDialog dialog;
    dialog.setWindowTitle(ptxFirst(kPtxNewDeviceId));
    dialog.setMessage(message);
    dialog.setUserLabel(userLabel);
    dialog.setPasswordLabel(passwordLabel);
    bool accepted = false;
    connect(&dialog, &RiLoginDialog::loginAccepted, this, [&](const QString& username, const QString& password) {
        accepted = true;
        enteredNumber = username;
        enteredPin = password;
    });
    dialog.exec();
    return accepted;
}

QString RiPlatform::deviceId()
{
    QString id = storedDeviceId();
    // A missing identity and an empty stored text are both replaced at once, and the
    // caller (the login) gets the replacement rather than an empty identity.
    if (id.isEmpty()) {
        generateDeviceId();
        id = storedDeviceId();
    }
    return id;
}

void RiPlatform::generateDeviceId()
{
    generateAndStoreDeviceId(m_personnelNumber, m_pin);
}

void RiPlatform::checkForUpdate()
{
    // Only the Last-Modified time is compared, so the file itself is not fetched.
    QNetworkReply* reply = m_networkManager->head(QNetworkRequest(QUrl(m_updateUrl, QUrl::TolerantMode)));
    reply->setProperty(kRequestIdProperty, kRequestUpdateCheck);
}

void RiPlatform::downloadUpdate()
{
    startDownload(QUrl::fromUserInput(m_updateUrl), kProgramFileId);
}

void RiPlatform::startDownload(const QUrl& address, int fileId)
{
    QNetworkReply* reply = m_networkManager->get(QNetworkRequest(address));
    reply->setProperty(kRequestIdProperty, kRequestDownload);
    reply->setProperty(kFileIdProperty, fileId);
    connect(reply, &QNetworkReply::downloadProgress, this, &RiPlatform::onDownloadProgress);
    connect(reply, &QNetworkReply::errorOccurred, this, &RiPlatform::onReplyError);
    connect(this, &RiPlatform::abortNetworkRequest, reply, &QNetworkReply::abort);
    QCoreApplication::postEvent(this, new EventData(address.toString().toLocal8Bit(), EventTypes::DownloadStarted));
}

void RiPlatform::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (bytesTotal == 0) {
        emit setProgressDialogValue(100);
        return;
    }
    const double fraction = double(bytesReceived) / double(bytesTotal);
    QCoreApplication::postEvent(this, new EventProgress(fraction));
    emit setProgressDialogValue(int(fraction * 100));
}

void RiPlatform::onReplyError(QNetworkReply::NetworkError error)
{
    Q_UNUSED(error)
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    logLine(ptxFirst(kPtxNetworkError).arg(reply->url().toString(), reply->errorString()), 'F');
}

void RiPlatform::onNetworkMgrFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    bool known = false;
    const int requestId = reply->property(kRequestIdProperty).toInt(&known);
    if (known && requestId == kRequestUpdateCheck)
        finishUpdateCheck(reply);
    else if (known && requestId == kRequestDownload)
        finishDownload(reply);
    else if (known && requestId == kRequestSignature)
        finishSignature(reply);
    else if (reply->error() != QNetworkReply::NoError)
        logLine(ptxFirst(kPtxNetworkError).arg(reply->url().toString(), reply->errorString()), 'F');
    reply->deleteLater();
}

bool RiPlatform::serverFileIsNewer() const
{
    const qint64 server = m_serverFileTime.toSecsSinceEpoch();
    return m_localFileTime.toSecsSinceEpoch() < server - ((server % 60) + 60) % 60;
}

void RiPlatform::finishUpdateCheck(QNetworkReply* reply)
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
        QCoreApplication::postEvent(this, new QEvent(QEvent::Type(EventTypes::UpdateAvailable)));
}

void RiPlatform::finishDownload(QNetworkReply* reply)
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
    const QString target = QFileInfo(m_homeFolder + QStringLiteral("/files/") + name).absoluteFilePath();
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
    QCoreApplication::postEvent(this, new EventData(target.toLocal8Bit(), EventTypes::DownloadFinished));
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
    QNetworkReply* signatureReply = m_networkManager->get(QNetworkRequest(signatureAddress));
    signatureReply->setProperty(kRequestIdProperty, kRequestSignature);
    signatureReply->setProperty(kUpdateFileProperty, target);
}

void RiPlatform::finishSignature(QNetworkReply* reply)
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
    replaceExecutable(target);
}

void RiPlatform::replaceExecutable(const QString& downloadedFile)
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

void RiPlatform::dialNumber(const QString& number)
{
    if (!osPhoneClientRegistered(ptxFirst(kPtxPhoneClient))) {
        logLine(ptxSecond(kPtxPhoneClient, true), 'I');
        return;
    }
    osSetClipboardText(number);
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused)
        focused->clearFocus();
    if (!osPressScrollLock())
        logLine(QStringLiteral("Scroll-Lock-Taste kann nicht gesendet werden (keine X11-Anzeige mit XTest)"), 'F');
    // The phone client reads the clipboard when it sees the key; the user's field gets its
    // focus back once the key events have gone through.
    QTimer::singleShot(100, this, [focused]() {
        if (focused)
            focused->setFocus(Qt::OtherFocusReason);
    });
}

QString RiPlatform::numberToDial(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s()\\[\\]/\\\\.\\-]"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression callable(QStringLiteral("^(00|\\+)?[0-9]{9,16}$"));
    // "+49 (0)7031 ..." is written for callers at home and abroad alike; from abroad the
    // bracketed trunk zero is not dialled.
    static const QRegularExpression trunkZero(QStringLiteral("^\\s*(\\+|00)([0-9\\s]+)\\(0\\)"));
    QString number = text;
    number.replace(trunkZero, QStringLiteral("\\1\\2"));
    number.remove(separators);
    return callable.match(number).hasMatch() ? number : QString();
}

bool RiPlatform::offerCall(const QString& shown)
{
    const QString number = numberToDial(shown);
    if (number.isEmpty() || m_askingCall)
        return false;
    m_askingCall = true;
    const bool call
        = askQuestion(ptxFirst(kPtxCallNumberQuestion).arg(shown), QStringLiteral("Ok"), QStringLiteral("Abbruch"));
    m_askingCall = false;
    if (call)
        dialNumber(number);
    return call;
}

void RiPlatform::storeButtonLists(const RecordList& records, const QString& host, quint16 port)
{
    QByteArray all;
    all.reserve(records.size() * kButtonListRecordSize);
    for (const RecordPtr& record : records) {
        if (!record)
            continue;
        // Every stored record must be exactly one block long, or all that follow it would
        // be read back shifted.
        all.append(record->leftJustified(kButtonListRecordSize, '\0', true));
    }
    const QByteArray encoded = all.toBase64();
    if (encoded.isEmpty())
        return;
    if (host.isEmpty()) {
        logLine(QStringLiteral("Programmierer hat scheinbar vergessen den Servernamen zu setzen"), 'F');
        if (port < 1000)
            logLine(QStringLiteral("Ein Port < 1000 im Profil ist nicht gültig"), 'F');
        return;
    }
    if (port < 1000) {
        logLine(QStringLiteral("Ein Port < 1000 im Profil ist nicht gültig"), 'F');
        return;
    }
    QSettings settings;
    settings.setValue(buttonListKey(host, port), encoded);
}

void RiPlatform::loadButtonLists(RecordList& records, const QString& host, quint16 port)
{
    if (host.isEmpty() || port < 1000)
        return;
    QSettings settings;
    const QString key = buttonListKey(host, port);
    if (!containsStoredValue(settings, key))
        return;
    const QByteArray decoded
        = QByteArray::fromBase64(readStoredValue(settings, key, QMetaType::QByteArray).toByteArray());
    for (int offset = 0; offset + kButtonListRecordSize <= decoded.size(); offset += kButtonListRecordSize)
        records.append(RecordPtr::create(decoded.mid(offset, kButtonListRecordSize)));
}

void RiPlatform::setGpsEnabled(bool on)
{
    settingsRecord().gpsEnabled = on;
    if (on)
        m_gps->startUpdates();
    else
        m_gps->stopUpdates();
    saveSettings();
}

void RiPlatform::setGpsDistance(int metres)
{
    settingsRecord().gpsDistance = metres;
    m_gps->setUpdateDistance(metres);
    saveSettings();
}

void RiPlatform::setGpsInterval(int milliseconds)
{
    settingsRecord().gpsInterval = milliseconds;
    m_gps->setUpdateInterval(milliseconds);
    saveSettings();
}

int RiPlatform::positionState() const
{
    return m_gps->positionState;
}

void RiPlatform::onOrientationChanged(Qt::ScreenOrientation orientation)
{
    Q_UNUSED(orientation)
}

void RiPlatform::onAppAboutToQuit() { }

bool RiPlatform::eventFilter(QObject* watched, QEvent* event)
{
    // The platform watches its own events; the main window also filters them to receive
    // what the platform posts to itself, so nothing is ever swallowed here.
    if (watched == this && event->type() == QEvent::PaletteChange)
        applyThemeStyleSheet();
    return QObject::eventFilter(watched, event);
}
