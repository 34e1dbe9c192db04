#pragma once

#include <QBrush>
#include <QColor>
#include <QPushButton>
#include <QString>

// Readable text on coloured buttons. Luminance and contrast as accessibility
// guidelines measure them: 4.5:1 is needed for ordinary text, 3:1 for large text.
double relativeLuminance(const QColor& colour);
// 1 (no difference) to 21 (black on white), whichever colour is the lighter one.
double contrastRatio(const QColor& a, const QColor& b);
// The least contrast text of colour text has against the brush: a solid colour, or
// every colour along a gradient.
double leastContrast(const QColor& text, const QBrush& background);
// Black or white, whichever stands out more against the whole background. Against any
// solid colour one of them reaches 4.5:1.
QColor readableTextColour(const QBrush& background);
// Gives the button the text colour its background from the style sheets asks for, and
// again whenever a new style sheet changes that background (a theme change).
void keepTextReadable(QPushButton* button);

// The push button of the pages. Its look comes from a colour code (0 none, 1 to 5),
// a style code (0 flat, 1 outlined, 2 filled) and a size code (0, 1, 2); the style
// sheet is rebuilt on every Show so that a palette change is picked up.
class RiColoredButton : public QPushButton
{
    Q_OBJECT

public:
    RiColoredButton(const QString& text, int colourCode, int styleCode, int sizeCode, QWidget* parent = nullptr);
    ~RiColoredButton() override;

    int colourCode() const { return m_colourCode; }
    int styleCode() const { return m_styleCode; }
    int sizeCode() const { return m_sizeCode; }
    // The sheet text built at the last Show (empty before the first).
    QString styleSheetText() const { return m_styleSheetText; }

    // The sheet for the given codes; previous is returned for an unknown style code.
    static QString buildStyleSheet(int colourCode, int styleCode, int sizeCode, const QString& previous);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int m_colourCode;
    int m_styleCode;
    int m_sizeCode;
    QString m_styleSheetText;
};
