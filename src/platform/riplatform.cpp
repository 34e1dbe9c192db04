#include "platform/riplatform.h"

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
#include "widgets/riinputdialog.h"
#include "widgets/rilogindialog.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUdpSocket>
#include <QWidget>

RiPlatform::RiPlatform()
    : QObject(nullptr)
    , localFileTime(QDateTime::fromMSecsSinceEpoch(0))
    , serverFileTime(QDateTime::fromMSecsSinceEpoch(0))
    , ntpPort(kNtpPort)
    , ntpConnectTimeoutMs(kNtpConnectTimeoutMs)
    , ntpReplyTimeoutMs(kNtpReplyTimeoutMs)
    , ntpSocket(new QUdpSocket(this))
    , gps(GPSManager::instance())
{
    installEventFilter(this);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    gps->positionState = 0;
}

RiPlatform::~RiPlatform() = default;

void RiPlatform::initialize()
{
    QApplication::setPalette(themePalette());
    applyThemeStyleSheet();
    homeFolder = QDir::homePath() + QStringLiteral("/RT750");
    updateUrl = ptxFirst(192);
    const QString filesFolder = homeFolder + QStringLiteral("/files");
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
    return appearanceStyleSheetText(name, styleSheetCache);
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

QDateTime RiPlatform::networkTime()
{
    return queryNetworkTime(ntpSocket,
                            settingsRecord().ntpServer,
                            defaultNtpServer(),
                            ntpPort,
                            ntpConnectTimeoutMs,
                            ntpReplyTimeoutMs,
                            byteSwap != 0);
}

void RiPlatform::showMessage(const QString& text, int level)
{
    Q_UNUSED(level)
    QMessageBox box;
    box.setText(text);
    box.exec();
}

bool RiPlatform::showProgressDialog(const QString& label, const QString& cancelText)
{
    QProgressDialog dialog(label, cancelText, 0, 100);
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
    box.setText(text);
    QPushButton* first = box.addButton(firstButton, QMessageBox::YesRole);
    box.addButton(secondButton, QMessageBox::NoRole);
    box.exec();
    return box.clickedButton() == first;
}

QString RiPlatform::getText(const QString& label, const QString& okText, const QString& cancelText, QWidget* parent)
{
    RiInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(ptxFirst(100));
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
    const QString message = ptxFirst(96) + ptxFirst(97) + ptxFirst(98);
    if (!runDeviceIdDialog(message, ptxFirst(99), ptxSecond(99, true), enteredNumber, enteredPin))
        return;
    personnelNumber = enteredNumber;
    pin = enteredPin;
    generateDeviceId();
}

bool RiPlatform::runDeviceIdDialog(const QString& message,
                                   const QString& userLabel,
                                   const QString& passwordLabel,
                                   QString& enteredNumber,
                                   QString& enteredPin)
{
    RiLoginDialog dialog;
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
    if (!hasStoredDeviceId())
        generateDeviceId();
    QString id = storedDeviceId();
    // An empty stored text is replaced at once, and the caller (the login) gets the
    // replacement rather than an empty identity.
    if (id.isEmpty()) {
        generateDeviceId();
        id = storedDeviceId();
    }
    return id;
}

void RiPlatform::generateDeviceId()
{
    generateAndStoreDeviceId(personnelNumber, pin);
}

void RiPlatform::dialNumber(const QString& number)
{
    if (!osPhoneClientRegistered(ptxFirst(195))) {
        logLine(ptxSecond(195, true), 'I');
        return;
    }
    osSetClipboardText(number);
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused)
        focused->clearFocus();
    osPressScrollLock();
    // The phone client reads the clipboard when it sees the key; the user's field gets its
    // focus back once the key events have gone through.
    QTimer::singleShot(100, this, [focused]() {
        if (focused)
            focused->setFocus(Qt::OtherFocusReason);
    });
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
        gps->startUpdates();
    else
        gps->stopUpdates();
    saveSettings();
}

void RiPlatform::setGpsDistance(int metres)
{
    settingsRecord().gpsDistance = metres;
    gps->setUpdateDistance(metres);
    saveSettings();
}

void RiPlatform::setGpsInterval(int milliseconds)
{
    settingsRecord().gpsInterval = milliseconds;
    gps->setUpdateInterval(milliseconds);
    saveSettings();
}

int RiPlatform::positionState() const
{
    return gps->positionState;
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
    // Qt sends a palette change to widgets and announces a new application palette to the
    // application object only, so the platform also watches the application for that one.
    if ((watched == this && event->type() == QEvent::PaletteChange)
        || (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange))
        applyThemeStyleSheet();
    return QObject::eventFilter(watched, event);
}
