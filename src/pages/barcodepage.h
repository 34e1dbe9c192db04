#pragma once

#include "ui/abstractpage.h"

#include <QCamera>
#include <QString>

class QCameraInfo;
class QLabel;
class RiColoredButton;

// The page that owns the default camera. The camera is created when the
// page is first shown (so that start-up loads nothing of the media back end), runs while
// the page is shown and stops when it is hidden. There is no picture and no decoder yet;
// without a camera the page says that none was found.
class BarCodePage : public AbstractPage
{
    Q_OBJECT

public:
    explicit BarCodePage(AppContext& context);
    ~BarCodePage() override;

    // Null until the first show.
    QCamera* camera() const { return m_camera; }
    QLabel* noCameraLabel() const { return m_noCameraLabel; }

    // Whether the system has a camera. Asking loads the media back end: not at start-up.
    static bool cameraPresent();
    // Answers cameraPresent() instead of the system (tests); null: the system again.
    using CameraProbe = bool (*)();
    static void setCameraProbe(CameraProbe probe);

public slots:
    void abbruchButtonClicked();
    void onCameraError(QCamera::Error error);
    void onBarcoundFound(const QString& barcode);

protected:
    // The plain widget handling: not the page base's Escape.
    bool event(QEvent* event) override;

private:
    void startCamera();
    void stopCamera();

    QCamera* m_camera = nullptr;
    QCameraInfo* m_cameraInfo = nullptr;
    QLabel* m_noCameraLabel = nullptr;
    RiColoredButton* m_cancelButton = nullptr;
};
