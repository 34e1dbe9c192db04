#include "platform/gpsmanager.h"

GPSManager* GPSManager::instance()
{
    // Deliberately never deleted: the service outlives every object that holds its pointer.
    static GPSManager* const service = new GPSManager;
    return service;
}

// The desktop has no position source; the hooks keep the place where one would start.
void GPSManager::startUpdates() { }

void GPSManager::stopUpdates() { }

void GPSManager::setUpdateDistance(int metres)
{
    Q_UNUSED(metres)
}

void GPSManager::setUpdateInterval(int milliseconds)
{
    Q_UNUSED(milliseconds)
}

void GPSManager::gpsUpdate(GpsPositionInfo update)
{
    Q_UNUSED(update)
}

void GPSManager::gpsError(int error)
{
    Q_UNUSED(error)
}
