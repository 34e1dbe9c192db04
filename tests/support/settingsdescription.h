#pragma once

#include "data/settingspersistence.h"

#include <QString>

namespace rt750test {

// Every field of the record in one line, so a comparison failure shows which one differs.
inline QString describeSettings(const SettingsRecord& r)
{
    return QStringLiteral("gps=%1 distance=%2 interval=%3 language=%4 timeout=%5 host=%6")
        .arg(r.gpsEnabled)
        .arg(r.gpsDistance)
        .arg(r.gpsInterval)
        .arg(r.languageActive)
        .arg(r.serverTimeout)
        .arg(r.ntpServer);
}

} // namespace rt750test
