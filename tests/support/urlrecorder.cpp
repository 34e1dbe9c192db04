/*
 * Registers its open() slot with QDesktopServices for each scheme and unregisters the same schemes
 * at the end, so m_schemes must not change between.
 */
#include "urlrecorder.h"

#include <QDesktopServices>

namespace rt750test {

UrlRecorder::UrlRecorder(const QStringList& schemes)
    : m_schemes(schemes)
{
    for (const QString& scheme : m_schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlRecorder::~UrlRecorder()
{
    for (const QString& scheme : m_schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

} // namespace rt750test
