/*
 * Draws an icon inside a line edit and turns a short press and release on it into iconClick, which
 * in password mode switches between hidden and plain text. Painting, hit-testing and text margins
 * all work from the widget's height and the icon's side. The switch works only while m_userTyped
 * is set: setText clears it in password mode, and onTextEdited sets it when at most one character
 * is left and none of it came from the program.
 */
#include "widgets/riiconedit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

RiIconEdit::RiIconEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // Moves without a pressed button must reach mouseMoveEvent for the cursor shape.
    setMouseTracking(true);
    // The slot is virtual, so an override in a subclass is what a click runs.
    connect(this, &RiIconEdit::iconClick, this, &RiIconEdit::onIconClick);
    connect(this, &QLineEdit::textEdited, this, &RiIconEdit::onTextEdited);
}

RiIconEdit::~RiIconEdit()
{
    disconnect(this, nullptr, this, nullptr);
}

void RiIconEdit::setIcon(const QIcon& icon)
{
    m_icon = icon;
    // The null event recomputes the text margins without passing a resize to the base class.
    resizeEvent(nullptr);
    update();
}

void RiIconEdit::setIconPosition(int position)
{
    m_iconPosition = position;
    resizeEvent(nullptr);
    update();
}

void RiIconEdit::setPasswordMode(bool on)
{
    m_passwordMode = on;
    applyEchoMode();
}

void RiIconEdit::setText(const QString& text)
{
    if (m_passwordMode) {
        m_userTyped = false;
        m_revealed = false;
        setEchoMode(QLineEdit::Password);
        update();
    }
    m_programChars = !text.isEmpty();
    // The base setText does not emit textEdited, so onTextEdited never sees this text and
    // m_programChars has to be set here.
    QLineEdit::setText(text);
}

void RiIconEdit::applyEchoMode()
{
    setEchoMode(m_passwordMode && !m_revealed ? QLineEdit::Password : QLineEdit::Normal);
}

void RiIconEdit::onIconClick()
{
    if (!m_passwordMode || !m_userTyped)
        return;
    m_revealed = !m_revealed;
    applyEchoMode();
    update();
}

void RiIconEdit::onTextEdited(const QString& text)
{
    // What is left after deleting part of a program-set password is still the
    // program's; only once none of it remains may the user reveal what they typed.
    if (text.isEmpty() || m_replacingAll)
        m_programChars = false;
    // After the program set "secret", deleting down to "s" changes nothing, while typing "a" over
    // the whole selection gives length 1 with no program characters and allows the reveal.
    if (text.size() < 2 && !m_programChars) {
        m_userTyped = true;
        update();
    }
}

int RiIconEdit::currentIconX() const
{
    return m_iconPosition == IconRight ? width() - height() : 4;
}

QRect RiIconEdit::iconZone() const
{
    if (m_icon.isNull())
        return QRect();
    const int x = currentIconX();
    if (m_iconPosition == IconRight)
        return QRect(QPoint(x, 0), QPoint(width() - 1, height() - 1));
    return QRect(QPoint(0, 0), QPoint(qMin(height() + x, width() - 1), height() - 1));
}

bool RiIconEdit::inIconZone(const QPoint& pos) const
{
    if (m_icon.isNull())
        return false;
    const int x = currentIconX();
    return m_iconPosition == IconRight ? pos.x() >= x : pos.x() <= height() + x;
}

void RiIconEdit::mousePressEvent(QMouseEvent* e)
{
    QLineEdit::mousePressEvent(e);
    m_pressPos = e->pos();
}

void RiIconEdit::mouseReleaseEvent(QMouseEvent* e)
{
    QLineEdit::mouseReleaseEvent(e);
    // At height 24 the pointer may travel less than 12 px, so dragging a text selection onto the
    // icon is not a click.
    if ((e->pos() - m_pressPos).manhattanLength() < qAbs(height() / 2) && inIconZone(e->pos()))
        emit iconClick();
}

void RiIconEdit::mouseMoveEvent(QMouseEvent* e)
{
    setCursor(inIconZone(e->pos()) ? Qt::PointingHandCursor : Qt::IBeamCursor);
    QLineEdit::mouseMoveEvent(e);
}

void RiIconEdit::keyPressEvent(QKeyEvent* e)
{
    // A key typed over a selection of the whole text replaces all of it.
    m_replacingAll = hasSelectedText() && selectedText().size() == text().size();
    // textEdited fires inside this call, which also drops the selection, so the flag must be set
    // before it and reset after it.
    QLineEdit::keyPressEvent(e);
    m_replacingAll = false;
}

void RiIconEdit::paintEvent(QPaintEvent* e)
{
    QLineEdit::paintEvent(e);
    if (m_icon.isNull())
        return;
    m_iconX = currentIconX();
    // A password set by the program shows no icon, so it cannot be revealed.
    if (m_passwordMode && !m_userTyped)
        return;
    // At height 24 this gives a 16 px icon with 4 px above and below.
    const int size = height() - 8;
    if (size <= 0)
        return;
    QPainter p(this);
    p.drawPixmap(QRect(m_iconX, 4, size, size), m_icon.pixmap(QSize(size, size), QIcon::Normal, QIcon::Off));
}

void RiIconEdit::resizeEvent(QResizeEvent* e)
{
    if (e)
        QLineEdit::resizeEvent(e);
    m_iconX = currentIconX();
    if (m_icon.isNull())
        setTextMargins(1, 0, 1, 0);
    else if (m_iconPosition == IconRight)
        setTextMargins(1, 0, height(), 0);
    else
        setTextMargins(height(), 0, 1, 0);
}
