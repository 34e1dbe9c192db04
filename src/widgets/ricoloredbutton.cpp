/*
 * Builds style sheets for push buttons and chooses black or white text by measured contrast. A
 * background brush is broken into sample colours, each is turned into a luminance, and the worst
 * ratio found decides which text colour wins. RiColoredButton applies this to its own fill colour
 * when it builds its sheet on Show. The helper made by keepTextReadable instead reads the
 * background from the button's palette and works again on each style change or polish.
 */
#include "widgets/ricoloredbutton.h"

#include <QEvent>
#include <QGradient>
#include <QPainter>
#include <QPalette>
#include <QStyleOption>

#include <cmath>

namespace {

double linearChannel(double value)
{
    // Turns an sRGB channel from 0 to 1 into linear light, as luminance needs: 0.5 becomes about
    // 0.214.
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

QColor mixed(const QColor& a, const QColor& b, double t)
{
    // t runs from 0 (a) to 1 (b). Alpha is dropped; the luminance reads only red, green and blue.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// The colours a brush paints: its colour, or each gradient stop and points between
// stops (a gradient whose channels run in different directions can be darkest
// between two stops).
QVector<QColor> brushColours(const QBrush& brush)
{
    const QGradient* gradient = brush.gradient();
    if (!gradient || gradient->stops().isEmpty())
        return {brush.color()};
    const QGradientStops stops = gradient->stops();
    QVector<QColor> colours{stops.first().second};
    constexpr int kSteps = 8;
    // Step 8 of each stretch is the next stop itself, so no stop is added twice: three stops give
    // 1 + 2 * 8 = 17 colours.
    for (int i = 1; i < stops.size(); ++i) {
        for (int step = 1; step <= kSteps; ++step)
            colours.append(mixed(stops.at(i - 1).second, stops.at(i).second, double(step) / kSteps));
    }
    return colours;
}

// Reads the background the style sheets give a button and sets the matching text
// colour as the button's own sheet, which the application's sheet cannot override.
class ReadableTextKeeper : public QObject
{
public:
    explicit ReadableTextKeeper(QPushButton* button)
        : QObject(button)
        , m_button(button)
    {
        button->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_button && (event->type() == QEvent::StyleChange || event->type() == QEvent::Polish))
            apply();
        // Only watches; the button still receives the event.
        return false;
    }

private:
    void apply()
    {
        // The palette holds the style sheet's background only once the button is polished.
        m_button->ensurePolished();
        // This text replaces the button's whole own sheet. Setting it sends a StyleChange back
        // through the filter, and the nested call ends at the comparison because the text is then
        // equal.
        const QString sheet
            = QStringLiteral("color: %1;").arg(readableTextColour(m_button->palette().brush(QPalette::Button)).name());
        // Setting a sheet re-polishes the button: only when the colour changes.
        if (sheet != m_button->styleSheet())
            m_button->setStyleSheet(sheet);
    }

    // Also the parent, which deletes this keeper, so the pointer is not checked.
    QPushButton* m_button;
};

QString colourHex(int colourCode)
{
    // The empty entry keeps each code equal to its index. Code 0 and codes out of range both give
    // an empty string, which buildStyleSheet takes as no colour.
    static const char* const colours[] = {"", "4F3F84", "EE6A59", "F9AC67", "4AB1D8", "82AC26"};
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

double relativeLuminance(const QColor& colour)
{
    // The weights add up to 1, so black gives 0 and white 1.
    return 0.2126 * linearChannel(colour.redF()) + 0.7152 * linearChannel(colour.greenF())
        + 0.0722 * linearChannel(colour.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The 0.05 keeps the divisor above zero for black: white on black gives 1.05 / 0.05 = 21.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

double leastContrast(const QColor& text, const QBrush& background)
{
    // No ratio exceeds 21, so the search can start there.
    double least = 21.0;
    for (const QColor& colour : brushColours(background))
        least = qMin(least, contrastRatio(text, colour));
    return least;
}

QColor readableTextColour(const QBrush& background)
{
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // A tie goes to black. At a luminance of 0.18 black reaches 0.23 / 0.05 = 4.6 and white 1.05 /
    // 0.23, about 4.57, so black is taken.
    return leastContrast(black, background) >= leastContrast(white, background) ? black : white;
}

void keepTextReadable(QPushButton* button)
{
    if (button && !button->findChild<ReadableTextKeeper*>(QString(), Qt::FindDirectChildrenOnly))
        new ReadableTextKeeper(button);
}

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
    // Whole-number division: heights 32, 48 and 72 give fonts of 10, 16 and 24 px.
    const QString f = QString::number(height / 3);
    const QString colour = colourHex(colourCode);

    switch (styleCode) {
    case 0:
        return QStringLiteral("background-color: rgba(0, 0, 0, 0); font: bold ") + f
            + QStringLiteral("px; border: 0px; height: ") + h + QStringLiteral("px;");
    case 1:
        if (colour.isEmpty())
            break;
        return QStringLiteral("border-radius: 10px; border: 2px solid #") + colour + QStringLiteral("; font: bold ") + f
            + QStringLiteral("px; height: ") + h + QStringLiteral("px;");
    case 2:
        if (colour.isEmpty())
            break;
        // The text colour depends on the fill: code 1 gets white (about 8.8 against 2.4 for
        // black), code 2 black (about 6.8 against 3.1).
        return QStringLiteral("background-color: #") + colour
            + QStringLiteral("; border-radius: 10px; border: 0px; font: bold ") + f + QStringLiteral("px; color: ")
            + readableTextColour(QColor(QLatin1Char('#') + colour)).name() + QStringLiteral("; height: ") + h
            + QStringLiteral("px;");
    default:
        // event() passes in its last text, so an unknown style code leaves that sheet in place.
        return previous;
    }
    // Styles 1 and 2 end here when they have no colour; the sheet then names neither a border nor
    // a background.
    return QStringLiteral("border-radius: 10px; font: bold ") + f + QStringLiteral("px; height: ") + h
        + QStringLiteral("px;");
}

bool RiColoredButton::event(QEvent* e)
{
    if (e->type() == QEvent::Show) {
        m_styleSheetText = buildStyleSheet(m_colourCode, m_styleCode, m_sizeCode, m_styleSheetText);
        // Replaces any sheet set on the button from outside since the last Show.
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
    // Ended before the base class paints, since a widget takes only one active painter at a time.
    p.end();
    QPushButton::paintEvent(e);
}
