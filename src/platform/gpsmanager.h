#pragma once

#include <QMetaType>
#include <QMutex>
#include <QObject>

// Stand-in for a position fix: the desktop program has no position source and links no
// positioning library, so the type only carries the signal and slot signatures.
class GpsPositionInfo
{
};
Q_DECLARE_METATYPE(GpsPositionInfo)

// The process-wide position service. On the desktop it has no source: it takes the
// option changes and its state stays 0.
class GPSManager : public QObject
{
    Q_OBJECT

public:
    // Created on first use and never deleted; the platform object keeps a pointer to it.
    static GPSManager* instance();

    // State number read by the main window: 0 none, 3 searching, 4 fixed.
    int positionState = 0;

    // Option changes from the platform object; a position source would act on them.
    void startUpdates();
    void stopUpdates();
    void setUpdateDistance(int metres);
    void setUpdateInterval(int milliseconds);

signals:
    void gpsPositionUpdated(GpsPositionInfo* update);

public slots:
    void gpsUpdate(GpsPositionInfo update);
    void gpsError(int error);

private:
    GPSManager() = default;

    bool active = false;
    QMutex lock;
};
