#pragma once

#include "support/layoutcheck.h"

#include <QColor>

class QImage;
class QWidget;

namespace rt750test {

// The contrast of a text as the screen shows it.
struct TextContrast
{
    bool seen = false; // some pixel of the text differs from the background behind it
    QColor text; // the pixel of the text that stands out most
    QColor background; // the background colour behind the text with the least contrast to it
    double ratio = 1.0;
};

// Measures from two pictures of the same area, one with the text and one without it:
// the pixels that differ are the text, the second picture shows what lies behind each.
TextContrast measureTextContrast(const QImage& withText, const QImage& withoutText);

// The contrast a text needs: 4.5:1, or 3:1 for large text (18 pt, or 14 pt bold).
double requiredContrast(const QWidget* w);

// Checks the visible enabled labels, buttons and fields below root that show a text, as
// they stand now: each is pictured in its window with and without its text (buttons
// without their icon) and the text must reach requiredContrast against what lies behind
// it. where starts every message ("page X, theme dark, 480x720").
QList<LayoutFinding> checkContrast(QWidget* root, const QString& where);

} // namespace rt750test
