#include "platform/riplatform.h"
#include "core/catalogids.h"

#include "core/appevents.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "data/buttonlistcache.h"
#include "data/deviceidentity.h"
#include "data/settingskeys.h"
#include "data/settingspersistence.h"
#include "platform/gpsmanager.h"
#include "platform/networktime.h"
#include "platform/os/clipboard.h"
#include "platform/os/keypress.h"
#include "platform/os/phoneclient.h"
#include "platform/os/theme.h"
#include "platform/programupdate.h"
#include "widgets/riinputdialog.h"
#include "widgets/rilogindialog.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>
#include <QWidget>

#include <utility>

RiPlatform::RiPlatform()
    : QObject(nullptr)
    , m_ntpPort(kNtpPort)
    , m_ntpConnectTimeoutMs(kNtpConnectTimeoutMs)
    , m_ntpReplyTimeoutMs(kNtpReplyTimeoutMs)
    , m_update(std::make_unique<ProgramUpdate>(*this))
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
}

RiPlatform::~RiPlatform() = default;

QNetworkAccessManager* RiPlatform::networkAccessManager() const
{
    if (!m_networkManager) {
        auto* self = const_cast<RiPlatform*>(this);
        m_networkManager = new QNetworkAccessManager(self);
        connect(m_networkManager, &QNetworkAccessManager::finished, self, &RiPlatform::onNetworkMgrFinished);
    }
    return m_networkManager;
}

void RiPlatform::initialize()
{
    QApplication::setPalette(themePalette());
    applyThemeStyleSheet();
    m_homeFolder = QDir::homePath() + QStringLiteral("/RT750");
#ifdef Q_OS_WIN
    m_update->setUpdateUrl(ptxFirst(kPtxWindowsProgramUrl));
#else
    m_update->setUpdateUrl(ptxFirst(kPtxProgramFileUrl));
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

// The palette and the theme style sheet both ask this virtual method, so an override changes the
// two together.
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

// networkTime reads these members afresh for each query, so new values count from its next call.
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

// exec runs a nested event loop: timers, replies and posted events are still handled while the box
// is open, so callers must expect state to change before this returns.
void RiPlatform::showMessage(const QString& text, int level)
{
    Q_UNUSED(level)
    QMessageBox box;
    box.setWindowTitle(ptxSecond(kPtxAppName, true));
    box.setText(text);
    box.exec();
}

// The dialog is fed by setProgressDialogValue, which onDownloadProgress emits. With
// QProgressDialog's default settings it closes itself at its maximum, so the value 100 ends exec
// and gives true. Cancelling emits abortNetworkRequest, which startDownload has connected to the
// abort slot of its reply.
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

// deviceId generates an identity when none is stored, so the test here is against kZeroDeviceId
// and not against an empty text. With force the dialog appears whatever identity exists.
void RiPlatform::requestDeviceId(bool force)
{
    if (deviceId() != kZeroDeviceId && !force)
        return;
    QString enteredNumber;
    QString enteredPin;
    const QString message
        = ptxFirst(kPtxDeviceIdPinFree) + ptxFirst(kPtxDeviceIdPinRemember) + ptxFirst(kPtxDeviceIdPinSeveral);
    // The entries land in locals first, so a cancelled dialog leaves the previous number, PIN and
    // stored identity as they were.
    if (!runDeviceIdDialog(message,
                           ptxFirst(kPtxPersonnelNumberPin),
                           ptxSecond(kPtxPersonnelNumberPin, true),
                           enteredNumber,
                           enteredPin))
        return;
    // generateDeviceId takes its input from these two members, so they have to be set before the
    // call.
    m_personnelNumber = enteredNumber;
    m_pin = enteredPin;
    generateDeviceId();
}

// Acceptance is learned from the loginAccepted signal and not from the result of exec. When the
// signal never comes, the method returns false and leaves both output strings untouched.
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
    // Capturing locals by reference works because exec blocks until the dialog has closed, and the
    // connection ends with the dialog when this method returns.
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
        // Only one attempt is made: whatever the store holds now is returned, even if that is
        // still empty.
        id = storedDeviceId();
    }
    return id;
}

void RiPlatform::generateDeviceId()
{
    generateAndStoreDeviceId(m_personnelNumber, m_pin);
}

// For 50 of 200 bytes the event carries 0.25 and the dialog gets 25. A total of 0 would mean a
// division by zero, so it reports 100 at once and posts no event.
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

// sender() names a reply only while a signal is being delivered; in a direct call it is null and
// nothing is logged.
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
    if (!m_update->finish(reply) && reply->error() != QNetworkReply::NoError)
        logLine(ptxFirst(kPtxNetworkError).arg(reply->url().toString(), reply->errorString()), 'F');
    reply->deleteLater();
}

void RiPlatform::checkForUpdate()
{
    m_update->check();
}

void RiPlatform::downloadUpdate()
{
    m_update->download();
}

void RiPlatform::startDownload(const QUrl& address, int fileId)
{
    m_update->startDownload(address, fileId);
}

void RiPlatform::replaceExecutable(const QString& downloadedFile)
{
    m_update->install(downloadedFile);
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
    ::storeButtonLists(records, host, port);
}

void RiPlatform::loadButtonLists(RecordList& records, const QString& host, quint16 port)
{
    ::loadButtonLists(records, host, port);
}

// Like the two setters below, this changes the shared settings record first, then the running
// service, and saves last, so the saved record already holds the new value.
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
