#pragma once

#include "pages/standinpage.h"

#include <QUrl>

// Stack index 6. Until playback exists it keeps the address the home screen hands over;
// nothing of the media back end is loaded for it.
class VideoPage : public StandInPage
{
    Q_OBJECT

public:
    explicit VideoPage(QWidget* mainWindow);
    ~VideoPage() override;

    void setVideoUrl(const QUrl& url);
    QUrl videoUrl() const { return m_url; }

private:
    QUrl m_url;
};
