/*
 * Plays a stream and turns the player's status reports into a status line and a watchdog timer.
 * eventFilter() drives playback from the page's own show, activation and hide events, and the
 * first show builds the player through play(). Statuses that wait for data start the watchdog, and
 * those that have arrived stop it. Timeout, player error and invalid media all meet in
 * showError(), which sets m_failed; until the next play() that flag blocks further status reports
 * and a restart by window activation.
 */
#include "pages/videopage.h"

#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "platform/os/mediaplugins.h"
#include "ui/actionid.h"
#include "widgets/ricoloredbutton.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMediaContent>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

constexpr int kWatchdogMs = 10000;

} // namespace

VideoPage::VideoPage(AppContext& context)
    : AbstractPage(context)
{
    setObjectName(QStringLiteral("VideoPage"));
    // The page filters its own events; without this line eventFilter() would not see its show, and
    // no player would be made.
    installEventFilter(this);
    m_layout = new QVBoxLayout;

    m_statusLabel = new QLabel(ptxFirst(kPtxVideoStatusInfo), this);
    m_statusLabel->setObjectName(QStringLiteral("videoStatus"));
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setProperty("Bold", QStringLiteral("true"));
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setTextFormat(Qt::PlainText); // the address comes from the server
    m_layout->addWidget(m_statusLabel);
    // The picture goes between the status line and the button when the player is made.
    m_layout->addStretch(1);

    m_cancelButton = new RiColoredButton(ptxSecond(kPtxSaveCancel, true), 5, 2, 1, this);
    m_cancelButton->setObjectName(QStringLiteral("videoCancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this, &VideoPage::abbruchButtonClicked);
    m_layout->addWidget(m_cancelButton);
    setLayout(m_layout);

    // Starting a running timer begins its interval anew: loading at 0 s and buffering at 8 s give
    // a timeout at 18 s, not at 10. It is not single-shot, so showError() has to stop it.
    m_watchdog = new QTimer(this);
    m_watchdog->setInterval(kWatchdogMs);
    connect(m_watchdog, &QTimer::timeout, this, &VideoPage::onTimeOut);
}

VideoPage::~VideoPage()
{
    // The player goes before the widget it draws on. Deleting both here takes them off the page's
    // child list, so the base destructor does not delete them again; on a page that was not shown
    // both are null.
    if (m_player)
        m_player->stop();
    delete m_player;
    delete m_videoWidget;
}

void VideoPage::createPlayer()
{
    if (m_player)
        return;
    m_videoWidget = new QVideoWidget;
    m_videoWidget->setObjectName(QStringLiteral("videoWidget"));
    m_videoWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_videoWidget->setAccessibleName(ptxSecond(kPtxAttendeesVideo, true));
    // Index 1 lies between the status line and the button. takeAt() hands the item over to the
    // caller, which therefore deletes it.
    delete m_layout->takeAt(1); // the stretch that kept its place
    m_layout->insertWidget(1, m_videoWidget);

    m_player = new QMediaPlayer(this);
    m_player->setVideoOutput(m_videoWidget);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &VideoPage::onMediaStatusChanged);
    connect(m_player, &QMediaPlayer::stateChanged, this, &VideoPage::onMediaStateChanged);
    connect(m_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this, &VideoPage::onMediaError);
    // An address set before the first show was only stored. It is loaded after the signals are
    // connected, so that the first loading report reaches the status line and the watchdog.
    if (!m_url.isEmpty())
        m_player->setMedia(QMediaContent(m_url));
}

void VideoPage::setVideoUrl(const QUrl& url)
{
    m_url = url;
    if (!m_player)
        return;
    // Nothing here calls play(): the new address waits for the next show, or for the next window
    // activation if no error stands.
    m_player->pause();
    m_player->setMedia(QMediaContent(url));
}

void VideoPage::setWatchdogInterval(int ms)
{
    m_watchdog->setInterval(ms);
}

void VideoPage::play()
{
    createPlayer();
    // Lowered before the player starts, because onMediaStatusChanged() drops all reports while the
    // flag is up, including those sent from within play().
    m_failed = false;
    m_player->play();
}

bool VideoPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this) {
        switch (event->type()) {
        case QEvent::Show:
            play();
            break;
        case QEvent::WindowActivate:
            // A stream that failed stays stopped until the page is shown again.
            if (!m_failed)
                play();
            break;
        case QEvent::Hide:
            // Pausing a stopped player would load its media again: after Cancel or an
            // error the stream stays closed.
            if (m_player && m_player->state() == QMediaPlayer::PlayingState)
                m_player->pause();
            break;
        default:
            break;
        }
    }
    return AbstractPage::eventFilter(watched, event);
}

void VideoPage::showStatus(const QString& text, bool visible)
{
    m_statusLabel->setText(text);
    m_statusLabel->setVisible(visible);
    // Sent for a hidden line too, such as the loaded text, so listeners get texts the user does
    // not see.
    emit statusShown(text);
}

void VideoPage::showError()
{
    m_failed = true;
    m_watchdog->stop();
    // A failure for want of the decoders says which package brings them.
    const QString missing = osMissingMediaPackage(MediaUse::Video);
    if (!missing.isEmpty()) {
        logLine(QStringLiteral("Video: Paket %1 fehlt").arg(missing), 'F');
        showStatus(xtxFirst(kXtxMediaPackageMissing).arg(missing));
    } else {
        showStatus(
            ptxFirst(kPtxVideoPlayError).arg(m_player ? m_player->media().request().url().toString() : QString()));
    }
    // Not from inside the player's own signal.
    if (m_player)
        QTimer::singleShot(0, m_player, &QMediaPlayer::stop);
}

// Reached when a whole interval passed with no status that stops the watchdog (loaded, buffered,
// end) or starts it anew.
void VideoPage::onTimeOut()
{
    logLine(QStringLiteral("Video kommt nicht voran: %1")
                .arg(m_player ? m_player->media().request().url().toString() : QString()),
            'F');
    showError();
}

void VideoPage::onMediaError(QMediaPlayer::Error error)
{
    if (error == QMediaPlayer::NoError || !m_player)
        return;
    // Address and error text go in with one arg() call: an address holding %2F, inserted on its
    // own, would offer its %2 as a marker to the next call.
    logLine(QStringLiteral("Videofehler %1 bei %2: %3")
                .arg(int(error))
                .arg(m_player->media().request().url().toString(), m_player->errorString()),
            'F');
    showError();
}

void VideoPage::onMediaStateChanged(QMediaPlayer::State newState)
{
    Q_UNUSED(newState)
}

void VideoPage::onMediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    // What the player reports after an error (stopping, unloading) leaves the error shown.
    if (m_failed)
        return;
    switch (status) {
    case QMediaPlayer::LoadingMedia:
        m_watchdog->start();
        showStatus(ptxFirst(kPtxVideoLoading));
        break;
    case QMediaPlayer::LoadedMedia:
        // The line is hidden here to leave the room to the picture; the next status that shows a
        // text brings it back.
        m_watchdog->stop();
        showStatus(ptxFirst(kPtxVideoLoaded), false);
        break;
    case QMediaPlayer::StalledMedia:
        m_watchdog->start();
        showStatus(ptxFirst(kPtxVideoStalled));
        break;
    case QMediaPlayer::BufferingMedia:
        m_watchdog->start();
        showStatus(ptxFirst(kPtxVideoBuffering));
        break;
    case QMediaPlayer::BufferedMedia:
        m_watchdog->stop();
        showStatus(ptxFirst(kPtxVideoBuffered));
        break;
    case QMediaPlayer::EndOfMedia:
        m_watchdog->stop();
        showStatus(ptxFirst(kPtxVideoEnd));
        break;
    case QMediaPlayer::InvalidMedia:
        showError();
        break;
    case QMediaPlayer::UnknownMediaStatus:
    case QMediaPlayer::NoMedia:
        // Brings the line back with its last text; no new text is set, so statusShown() is not
        // emitted.
        m_statusLabel->show();
        break;
    }
}

void VideoPage::abbruchButtonClicked()
{
    // Stopped and not just paused, which closes the stream; the hide that follows then finds no
    // playing player and leaves it alone.
    if (m_player)
        m_player->stop();
    if (mainWindow())
        QCoreApplication::postEvent(mainWindow(), new QEvent(static_cast<QEvent::Type>(ACTION_HOME)));
}
