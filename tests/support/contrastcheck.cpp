/*
 * Judges the legibility of on-screen text by rendering it twice, with the text and without, and
 * comparing the two pictures pixel by pixel. checkContrast lets collect gather the widgets, has
 * picture produce both images for each, passes them to measureTextContrast and holds the result
 * against requiredContrast. The pictures come from the live window, so picture alters the widget
 * for a moment and puts its properties back before the next one is handled.
 */
#include "support/contrastcheck.h"

#include "widgets/ricoloredbutton.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalBlocker>

namespace rt750test {

namespace {

QString shownText(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    // A password field yields an empty string here, so isChecked drops it and its content is never
    // swapped out.
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->echoMode() == QLineEdit::Normal ? edit->text() : QString();
    return QString();
}

// Decides whether a widget takes part in the measurement; it has nothing to do with the check mark
// of a button. Text of blanks only is left out, since it would draw no pixels to compare.
bool isChecked(const QWidget* w)
{
    // Qt's own parts of complex widgets (the field of a spin box) are theirs to colour.
    if (w->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<const QAbstractSpinBox*>(w->parentWidget())
        || qobject_cast<const QComboBox*>(w->parentWidget()))
        return false;
    return !shownText(w).trimmed().isEmpty();
}

void setShownText(QWidget* w, const QString& text)
{
    // Pages listen to their fields; the swap for the picture is not an edit.
    const QSignalBlocker blocker(w);
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
}

// The part of w that no parent clips away, in its window's coordinates.
QRect visibleRect(const QWidget* w)
{
    const QWidget* window = w->window();
    // Starts from the full rectangle and cuts it by every ancestor in turn. A label 40 wide at x
    // 90 in a parent 100 wide at x 0 keeps only the 10 pixels from 90 to 99.
    QRect rect(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        rect &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    return rect & window->rect();
}

// Walks the tree depth first. Only descendants are gathered, so the root that checkContrast passes
// in is not measured itself.
void collect(QWidget* parent, QList<QWidget*>& controls)
{
    const QObjectList children = parent->children();
    for (QObject* object : children) {
        auto* w = qobject_cast<QWidget*>(object);
        // Skipping here drops the whole subtree. isHidden is true only for a widget that is itself
        // hidden, not for one whose parent is merely not shown yet; child dialogs and popups are
        // windows of their own and have other coordinates.
        if (!w || w->isHidden() || w->isWindow())
            continue;
        if (w->isEnabled() && isChecked(w))
            controls.append(w);
        // Containers mostly fail isChecked, so the descent must not depend on whether w was added.
        collect(w, controls);
    }
}

// Both pictures of w's visible area, the text pictured without the button's icon.
bool picture(QWidget* w, QImage& withText, QImage& withoutText)
{
    const QRect area = visibleRect(w);
    // A widget that is scrolled or clipped away entirely has nothing to picture; checkContrast
    // then passes over it without a finding.
    if (area.isEmpty())
        return false;
    QWidget* window = w->window();
    auto* button = qobject_cast<QAbstractButton*>(w);
    const QIcon icon = button ? button->icon() : QIcon();
    if (button)
        button->setIcon(QIcon());
    // A focused field's text cursor moves with the text and blinks: it is no text, and
    // a read-only field draws none.
    auto* edit = qobject_cast<QLineEdit*>(w);
    const bool readOnly = edit && edit->isReadOnly();
    if (edit)
        edit->setReadOnly(true);
    // Without its text a widget could shrink in its layout, and what it draws round the
    // text (a focus frame) would move with it.
    const QSize minimum = w->minimumSize();
    const QSize maximum = w->maximumSize();
    w->setFixedSize(w->size());
    const QString text = shownText(w);
    // Grabbing the window rather than w brings in the backgrounds that parents paint behind a
    // transparent widget. RGB32 has no alpha, so the later comparison sees colours only.
    withText = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    setShownText(w, QString());
    withoutText = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    // The text returns while the size is still fixed, so the layout never gets to react to the
    // empty text.
    setShownText(w, text);
    // setFixedSize overwrote both limits, so both have to be restored.
    w->setMinimumSize(minimum);
    w->setMaximumSize(maximum);
    if (edit)
        edit->setReadOnly(readOnly);
    if (button)
        button->setIcon(icon);
    return withText.size() == withoutText.size();
}

} // namespace

TextContrast measureTextContrast(const QImage& withText, const QImage& withoutText)
{
    TextContrast result;
    if (withText.size() != withoutText.size())
        return result;
    // First pass: smoothed glyph edges are blends of text and background, so the pixel that stands
    // out most is taken as the text's real colour. For black on white that is a black stroke
    // pixel, not a grey edge.
    double strongest = 0.0;
    QList<QPoint> textPixels;
    for (int y = 0; y < withText.height(); ++y) {
        for (int x = 0; x < withText.width(); ++x) {
            const QRgb shown = withText.pixel(x, y);
            const QRgb behind = withoutText.pixel(x, y);
            if (shown == behind)
                continue;
            textPixels.append(QPoint(x, y));
            const double ratio = contrastRatio(QColor(shown), QColor(behind));
            if (ratio > strongest) {
                strongest = ratio;
                result.text = QColor(shown);
            }
        }
    }
    if (textPixels.isEmpty())
        return result;
    result.seen = true;
    // 21:1 is black against white, the highest ratio there is, so the minimum search starts there.
    // If no pixel falls below it, background stays an invalid colour.
    result.ratio = 21.0;
    // Second pass: the one text colour is compared with what lies behind each text pixel, and the
    // worst place counts. Over a gradient, a text that is clear at one end and faint at the other
    // gets the faint end's ratio.
    for (const QPoint& p : qAsConst(textPixels)) {
        const QColor behind(withoutText.pixel(p));
        const double ratio = contrastRatio(result.text, behind);
        if (ratio < result.ratio) {
            result.ratio = ratio;
            result.background = behind;
        }
    }
    return result;
}

double requiredContrast(const QWidget* w)
{
    // QFontInfo tells the font really in use, which can differ from the one requested. 14 pt bold
    // needs 3.0, 14 pt regular needs 4.5.
    const QFontInfo font(w->font());
    const bool large = font.pointSizeF() >= 18.0 || (font.bold() && font.pointSizeF() >= 14.0);
    return large ? 3.0 : 4.5;
}

QList<LayoutFinding> checkContrast(QWidget* root, const QString& where)
{
    QList<QWidget*> controls;
    collect(root, controls);
    QList<LayoutFinding> findings;
    for (QWidget* w : qAsConst(controls)) {
        QImage withText;
        QImage withoutText;
        if (!picture(w, withText, withoutText))
            continue;
        const TextContrast contrast = measureTextContrast(withText, withoutText);
        const double needed = requiredContrast(w);
        // Text painted in exactly its background's colour leaves two equal pictures. There is no
        // text colour to report then, so it gets a message of its own.
        if (!contrast.seen) {
            findings.append(
                {QStringLiteral("%1: %2 shows no pixel of its text").arg(where, describe(w)), namesOf(w, root)});
        } else if (contrast.ratio < needed) {
            findings.append({QStringLiteral("%1: %2 has text %3 on %4, contrast %5:1, needs %6:1")
                                 .arg(where,
                                      describe(w),
                                      contrast.text.name(),
                                      contrast.background.name(),
                                      QString::number(contrast.ratio, 'f', 2),
                                      QString::number(needed, 'f', 1)),
                             namesOf(w, root)});
        }
    }
    return findings;
}

} // namespace rt750test
