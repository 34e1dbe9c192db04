#include "widgets/ribusyindicator.h"

#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"

#include <QConicalGradient>
#include <QDebug>
#include <QEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QTimer>

RiBusyIndicator::RiBusyIndicator(QWidget* parent)
    : QDialog(parent)
    , m_timer(new QTimer(this))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Shown and hidden around every exchange: it must never take the activation or the
    // focus from the main window, whose pages refresh on activation.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A window of its own: a screen reader names it while it covers the main window.
    setAccessibleName(xtxFirst(kXtxPleaseWait));
    setAccessibleDescription(xtxSecond(kXtxPleaseWait));
    setFocusPolicy(Qt::NoFocus);
    m_spinnerColour = palette().color(QPalette::WindowText);

    m_timer->setInterval(50);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(rotate()));
    // Started on show and stopped on hide: hidden, it would wake the program 20 times
    // a second all day.
}

RiBusyIndicator::~RiBusyIndicator() = default;

void RiBusyIndicator::rotate()
{
    m_angle = (m_angle + 30) % 360;
    update();
}

QString RiBusyIndicator::cacheKey() const
{
    return QStringLiteral("%1:%2:%3:%4:%5")
        .arg(QString::fromLatin1(metaObject()->className()))
        .arg(width())
        .arg(height())
        .arg(m_angle)
        .arg(m_spinnerStyle);
}

int RiBusyIndicator::spinnerSize() const
{
    // A tenth of the smaller side, truncated.
    return qMax(0, qMin(width(), height()) / 10);
}

bool RiBusyIndicator::event(QEvent* e)
{
    if (e->type() == QEvent::ShowToParent && parentWidget())
        resize(parentWidget()->size());
    if (e->type() == QEvent::Show)
        m_timer->start();
    else if (e->type() == QEvent::Hide)
        m_timer->stop();
    return QDialog::event(e);
}

bool RiBusyIndicator::eventFilter(QObject* watched, QEvent* e)
{
    bool result = false;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        result = isVisible();
        break;
    default:
        break;
    }
    QString line;
    QDebug(&line).nospace() << "RiBusyIndicator::eventFilter " << watched << " " << e << " " << e->type() << " "
                            << result;
    logLine(line, 'D');
    if (result)
        return true;
    return QDialog::eventFilter(watched, e);
}

void RiBusyIndicator::paintEvent(QPaintEvent* e)
{
    const QString key = cacheKey();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 127));

    const int size = spinnerSize();
    if (size > 0) {
        QPixmap spinner;
        if (!QPixmapCache::find(key, &spinner)) {
            spinner = drawSpinner(size);
            QPixmapCache::insert(key, spinner);
        }
        p.drawPixmap(QRect(width() / 2 - size / 2, height() / 2 - size / 2, size, size), spinner);
    }
    p.end();
    QDialog::paintEvent(e);
}

QPixmap RiBusyIndicator::drawSpinner(int size) const
{
    QPixmap pixmap(size, size);
    pixmap.fill(QColor(255, 255, 255, 0));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(size / 2.0, size / 2.0);
    p.scale(size / 200.0, size / 200.0);

    if (m_spinnerStyle == Ring) {
        QConicalGradient gradient(0, 0, -m_angle);
        QColor clear = m_spinnerColour;
        clear.setAlpha(0);
        QColor opaque = m_spinnerColour;
        opaque.setAlpha(255);
        gradient.setColorAt(0, m_spinnerColour);
        gradient.setColorAt(0.8, clear);
        gradient.setColorAt(1, opaque);
        p.setPen(QPen(QBrush(gradient), 30));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(-85, -85, 170, 170), 0, 360 * 16);
        return pixmap;
    }

    QColor colour = m_spinnerColour;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.rotate(m_angle);
    for (int k = 1; k <= 12; ++k) {
        if (m_spinnerStyle == Dots)
            p.drawEllipse(QRectF(-10, -100, 30, 30));
        else
            p.drawRect(QRectF(-8, -100, 16, 35));
        p.rotate(30);
        colour.setAlphaF(k / 12.0);
        p.setBrush(colour);
    }
    return pixmap;
}
