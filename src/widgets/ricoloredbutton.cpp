/*
 * Turns three number codes into a style sheet and lets the style draw the button from it. The
 * constructor only stores the codes; the sheet is built and applied in event() when the button is
 * shown. buildStyleSheet() depends on its arguments and the application palette alone, so it can
 * be called without a button.
 */
#include "widgets/ricoloredbutton.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QStyleOption>

namespace {

QString colourHex(int colourCode)
{
    static const char* const colours[] = {"", "4F3F84", "EE6A59", "F9AC67", "4AB1D8", "82AC26"};
    // Keeps the index inside the table; the empty result makes buildStyleSheet() leave the colour
    // out.
    if (colourCode < 1 || colourCode > 5)
        return QString();
    return QString::fromLatin1(colours[colourCode]);
}

int heightFor(int sizeCode)
{
    switch (sizeCode) {
    case 1:
        return 48;
    case 2:
        return 72;
    default:
        return 32;
    }
}

} // namespace

RiColoredButton::RiColoredButton(const QString& text, int colourCode, int styleCode, int sizeCode, QWidget* parent)
    : QPushButton(text, parent)
    , m_colourCode(colourCode)
    , m_styleCode(styleCode)
    , m_sizeCode(sizeCode)
{ }

RiColoredButton::~RiColoredButton() = default;

QString RiColoredButton::buildStyleSheet(int colourCode, int styleCode, int sizeCode, const QString& previous)
{
    const int height = heightFor(sizeCode);
    const QString h = QString::number(height);
    // The font is a third of the height, truncated: 48 gives 16, 72 gives 24 and 32 gives 10.
    const QString f = QString::number(height / 3);
    const QString colour = colourHex(colourCode);

    switch (styleCode) {
    case 0:
        return QStringLiteral("background-color: rgba(0, 0, 0, 0); font: bold ") + f
            + QStringLiteral("px; border: 0px; height: ") + h + QStringLiteral("px;");
    case 1:
        // Without a colour, outlined and filled buttons both leave the switch for the plain
        // rounded sheet at the end.
        if (colour.isEmpty())
            break;
        return QStringLiteral("border-radius: 10px; border: 2px solid #") + colour + QStringLiteral("; font: bold ") + f
            + QStringLiteral("px; height: ") + h + QStringLiteral("px;");
    case 2:
        if (colour.isEmpty())
            break;
        return QStringLiteral("background-color: #") + colour
            + QStringLiteral("; border-radius: 10px; border: 0px; font: bold ") + f + QStringLiteral("px; color: ")
            + QApplication::palette().color(QPalette::Window).name() + QStringLiteral("; height: ") + h
            + QStringLiteral("px;");
    default:
        return previous;
    }
    return QStringLiteral("border-radius: 10px; font: bold ") + f + QStringLiteral("px; height: ") + h
        + QStringLiteral("px;");
}

bool RiColoredButton::event(QEvent* e)
{
    if (e->type() == QEvent::Show) {
        // Passing the last sheet in keeps it in place when the style code is unknown.
        m_styleSheetText = buildStyleSheet(m_colourCode, m_styleCode, m_sizeCode, m_styleSheetText);
        setStyleSheet(m_styleSheetText);
    }
    return QPushButton::event(e);
}

void RiColoredButton::paintEvent(QPaintEvent* e)
{
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
    // Ended first, because the base class opens its own painter on this widget.
    p.end();
    QPushButton::paintEvent(e);
}
