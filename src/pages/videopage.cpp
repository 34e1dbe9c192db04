#include "pages/videopage.h"
#include "core/catalogids.h"

#include "core/textcatalog.h"

VideoPage::VideoPage(QWidget* mainWindow)
    : StandInPage(mainWindow, ptxSecond(kPtxAttendeesVideo, true))
{
    setObjectName(QStringLiteral("VideoPage"));
}

VideoPage::~VideoPage() = default;

void VideoPage::setVideoUrl(const QUrl& url)
{
    m_url = url;
}
