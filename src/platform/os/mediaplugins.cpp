#include "platform/os/mediaplugins.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

namespace {

struct Needed
{
    MediaUse use;
    const char* plugin; // file name in GStreamer's plugin folder
    const char* package;
};

// In the order the message names them: the decoders first, they are the bigger loss.
const Needed kNeeded[] = {
    {MediaUse::Video, "libgstlibav.so", "gstreamer1.0-libav"},
    {MediaUse::Video, "libgstvideoparsersbad.so", "gstreamer1.0-plugins-bad"},
    {MediaUse::Camera, "libgstcamerabin.so", "gstreamer1.0-plugins-bad"},
};

QStringList pluginFolders()
{
    for (const char* variable : {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH"}) {
        if (qEnvironmentVariableIsSet(variable))
            return qEnvironmentVariable(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    }
    // GStreamer lives beside Qt's libraries (Debian: /usr/lib/<multiarch>/gstreamer-1.0).
    return {QLibraryInfo::location(QLibraryInfo::LibrariesPath) + QStringLiteral("/gstreamer-1.0")};
}

} // namespace

QString osMissingMediaPackage(MediaUse use)
{
#ifdef Q_OS_LINUX
    const QStringList folders = pluginFolders();
    // A system whose GStreamer is elsewhere (or absent) is not judged by its files.
    bool anyFolder = false;
    for (const QString& folder : folders)
        anyFolder = anyFolder || QFileInfo(folder).isDir();
    if (!anyFolder)
        return QString();
    for (const Needed& needed : kNeeded) {
        if (needed.use != use)
            continue;
        bool found = false;
        for (const QString& folder : folders)
            found = found || QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(needed.plugin));
        if (!found)
            return QLatin1String(needed.package);
    }
#else
    Q_UNUSED(use)
#endif
    return QString();
}
