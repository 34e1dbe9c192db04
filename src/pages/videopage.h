#pragma once

#include "ui/abstractpage.h"

#include <QMediaPlayer>
#include <QUrl>

class QLabel;
class QTimer;
class QVBoxLayout;
class QVideoWidget;
class RiColoredButton;

// Plays the video or camera stream of a home screen button. A status line
// above the picture follows the player; a load, stall or buffering that does not get on
// within the watchdog's interval ends as an error naming the address. The player and its
// picture are created when the page is first shown, so start-up pays nothing for the
// media back end.
class VideoPage : public AbstractPage
{
    Q_OBJECT

public:
    explicit VideoPage(AppContext& context);
    ~VideoPage() override;

    // Pauses the player and gives it the new address (kept until the first show).
    void setVideoUrl(const QUrl& url);
    QUrl videoUrl() const { return m_url; }

    // Null until the first show.
    QMediaPlayer* player() const { return m_player; }
    QVideoWidget* videoWidget() const { return m_videoWidget; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QTimer* watchdog() const { return m_watchdog; }
    // For tests: the watchdog's interval (10 s).
    void setWatchdogInterval(int ms);

signals:
    // Every text the status line is given, in order.
    void statusShown(const QString& text);

public slots:
    void onTimeOut();
    void onMediaError(QMediaPlayer::Error error);
    void onMediaStateChanged(QMediaPlayer::State newState);
    void onMediaStatusChanged(QMediaPlayer::MediaStatus status);
    void abbruchButtonClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createPlayer();
    void play();
    void showStatus(const QString& text, bool visible = true);
    void showError();

    QVBoxLayout* m_layout = nullptr;
    QLabel* m_statusLabel = nullptr;
    RiColoredButton* m_cancelButton = nullptr;
    QTimer* m_watchdog = nullptr;
    QVideoWidget* m_videoWidget = nullptr;
    QMediaPlayer* m_player = nullptr;
    QUrl m_url;
    // An error stays on the status line until the page plays again.
    bool m_failed = false;
};
