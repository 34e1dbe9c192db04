#pragma once

#include <QString>

// The media back end's parts that the package only recommends: GStreamer's "bad" plugins
// (the camera element, the H.264 parser) and its libav plugin (the video decoders).
enum class MediaUse
{
    Video,
    Camera,
};

// The Debian package whose GStreamer plugin the use needs and that is not installed;
// empty when nothing is missing, and on systems without GStreamer's plugin folder layout.
// GStreamer's own GST_PLUGIN_SYSTEM_PATH(_1_0) names the plugin folders where it is set.
QString osMissingMediaPackage(MediaUse use);
