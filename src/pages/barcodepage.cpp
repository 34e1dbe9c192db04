/*
 * Runs the default camera while the page is visible, and shows a notice when there is no camera or
 * its media package is missing. The camera is made on the first show and kept until the page is
 * destroyed; later visits just start and stop it. Camera errors go to the log, and cancelling
 * stops the camera and asks the main window to go home.
 */
#include "pages/barcodepage.h"

#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "platform/os/mediaplugins.h"
#include "ui/actionid.h"
#include "widgets/ricoloredbutton.h"

#include <QCameraInfo>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QMetaEnum>
#include <QVBoxLayout>

namespace {

// Shared by every page of this class. While it is null, cameraPresent() asks Qt for the available
// cameras.
BarCodePage::CameraProbe cameraProbe = nullptr;

// The camera's enumerations are not registered for QMetaEnum::fromType.
QString enumName(const char* enumeration, int value)
{
    const QMetaObject& meta = QCamera::staticMetaObject;
    const int index = meta.indexOfEnumerator(enumeration);
    // valueToKey() returns null for a value without a name, and the number is used instead: 99 as
    // an Error becomes "QCamera::99".
    const char* key = index >= 0 ? meta.enumerator(index).valueToKey(value) : nullptr;
    return QStringLiteral("QCamera::") + (key ? QString::fromLatin1(key) : QString::number(value));
}

} // namespace

BarCodePage::BarCodePage(AppContext& context)
    : AbstractPage(context)
{
    setObjectName(QStringLiteral("BarCodePage"));
    auto* layout = new QVBoxLayout;
    layout->addLayout(new QFormLayout);

    m_noCameraLabel = new QLabel(xtxSecond(kXtxCamera), this);
    m_noCameraLabel->setObjectName(QStringLiteral("barcodeNoCamera"));
    m_noCameraLabel->setAlignment(Qt::AlignCenter);
    m_noCameraLabel->setWordWrap(true);
    m_noCameraLabel->hide();
    layout->addWidget(m_noCameraLabel);
    layout->addStretch(1);

    m_cancelButton = new RiColoredButton(ptxSecond(kPtxSaveCancel, true), 5, 2, 1, this);
    m_cancelButton->setObjectName(QStringLiteral("barcodeCancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this, &BarCodePage::abbruchButtonClicked);
    layout->addWidget(m_cancelButton);

    setLayout(layout);
}

BarCodePage::~BarCodePage()
{
    // Both objects were made without a parent, so they must be deleted here, the camera before the
    // info it was made from.
    delete m_camera;
    delete m_cameraInfo;
}

bool BarCodePage::cameraPresent()
{
    return cameraProbe ? cameraProbe() : !QCameraInfo::availableCameras().isEmpty();
}

void BarCodePage::setCameraProbe(CameraProbe probe)
{
    cameraProbe = probe;
}

void BarCodePage::startCamera()
{
    // Asked on every visit: a camera may have been plugged in or out meanwhile, the
    // package with the camera's media element installed.
    const QString missing = osMissingMediaPackage(MediaUse::Camera);
    if (!missing.isEmpty())
        logLine(QStringLiteral("Kamera: Paket %1 fehlt").arg(missing), 'F');
    // A missing package takes precedence over a missing camera, and its name goes into the text.
    // The label is shown for either cause and hidden again once neither applies.
    m_noCameraLabel->setText(missing.isEmpty() ? xtxSecond(kXtxCamera)
                                               : xtxSecond(kXtxMediaPackageMissing).arg(missing));
    m_noCameraLabel->setVisible(!missing.isEmpty() || !cameraPresent());
    if (!m_camera) {
        m_cameraInfo = new QCameraInfo(QCameraInfo::defaultCamera());
        m_camera = new QCamera(*m_cameraInfo);
        connect(m_camera, &QCamera::errorOccurred, this, &BarCodePage::onCameraError);
        // Without a camera the service is refused while the camera is made, before any
        // connection could hear it.
        if (m_camera->error() != QCamera::NoError)
            onCameraError(m_camera->error());
    }
    // After a Hide the camera is no longer active, so the next visit starts it again here.
    if (m_camera->status() != QCamera::ActiveStatus)
        m_camera->start();
}

void BarCodePage::stopCamera()
{
    if (m_camera)
        m_camera->stop();
}

void BarCodePage::abbruchButtonClicked()
{
    // Stops at once instead of waiting until the main window has handled the posted event.
    stopCamera();
    if (mainWindow())
        QCoreApplication::postEvent(mainWindow(), new QEvent(static_cast<QEvent::Type>(ACTION_HOME)));
}

void BarCodePage::onCameraError(QCamera::Error error)
{
    const QCamera::Status status = m_camera ? m_camera->status() : QCamera::UnavailableStatus;
    // Passing the three texts in one arg() call replaces the markers in a single pass, so a "%1"
    // inside the camera's error string stays as it is.
    logLine(
        QStringLiteral("%1 %2 %3")
            .arg(enumName("Error", error), enumName("Status", status), m_camera ? m_camera->errorString() : QString()),
        'D');
}

void BarCodePage::onBarcoundFound(const QString& barcode)
{
    Q_UNUSED(barcode)
}

bool BarCodePage::event(QEvent* event)
{
    // Show and Hide can also come from the window system, for instance when the window is
    // minimised, so the camera doesn't keep running behind it.
    switch (event->type()) {
    case QEvent::Show:
        startCamera();
        break;
    case QEvent::Hide:
        stopCamera();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}
