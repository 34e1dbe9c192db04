/*
 * Copies build-time macros into a BuildInfo returned by value, so nothing is looked up at run
 * time.
 */
#include "core/buildinfo.h"

#include "core/version.h"
#include "rt750buildfacts.h"

#include <QtGlobal>

BuildInfo buildInfo()
{
    BuildInfo info;
    // QStringLiteral accepts only literals, so the text macros must expand to quoted strings.
    info.platformName = QStringLiteral(RT750_BUILD_PLATFORM);
    info.major = RT750_BUILD_MAJOR;
    info.minor = RT750_BUILD_MINOR;
    info.patch = RT750_BUILD_PATCH;
    info.timestamp = QStringLiteral(RT750_BUILD_TIMESTAMP);
    info.system = QStringLiteral(RT750_BUILD_SYSTEM);
    info.processor = QStringLiteral(RT750_BUILD_PROCESSOR);
    // Comes from the Qt headers; the library loaded at run time may be newer.
    info.qtVersion = QStringLiteral(QT_VERSION_STR);
    // A build outside a git checkout keeps the recorded time stamp of the release.
    const QString sourceDate = QStringLiteral(RT750_SOURCE_DATE);
    info.sourceDate = sourceDate.isEmpty() ? QStringLiteral(RT750_GIT_TIMESTAMP) : sourceDate;
    return info;
}
