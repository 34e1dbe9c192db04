/*
 * Walks the widgets below a root and turns their geometry into readable findings. checkLayout
 * first gathers the controls, then builds a Control record for each one. checkPlacement has to run
 * on a record before the overlap test and checkNavigationBars, since both read the clipped
 * rectangle it fills in; checkText works from the widget's own size, font and style instead. All
 * rectangles are in root's coordinates, so controls with different parents can be compared
 * directly. Geometry is read as it stands, so pending layout work has to be done before the call.
 */
#include "support/layoutcheck.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QToolButton>

namespace rt750test {

namespace {

// The widget is borrowed, not owned. visible stays empty until checkPlacement has worked on the
// record.
struct Control
{
    QWidget* widget;
    QRect rect; // in root's coordinates
    QRect visible; // the part that no parent clips away
};

// Makes a text fit for a one-line message: markup becomes plain text, and simplified() turns line
// breaks and runs of blanks into single blanks.
QString shortText(QString text)
{
    if (Qt::mightBeRichText(text)) {
        QTextDocument document;
        document.setHtml(text);
        text = document.toPlainText();
    }
    // Every ampersand goes, a doubled one too: "Save && &Close" ends up as "Save Close".
    text.remove(QLatin1Char('&'));
    text = text.simplified();
    // 37 characters and three dots make 40, so a text of 41 characters comes out 40 long.
    if (text.size() > 40)
        text = text.left(37) + QStringLiteral("...");
    return text;
}

// The order of the tests matters: check boxes, radio buttons and tool buttons are all
// QAbstractButtons, and an item view is a QAbstractScrollArea, so the special kind has to be asked
// for before the general one. A progress bar matches none of them and is called "widget".
QString kindOf(const QWidget* w)
{
    if (qobject_cast<const QCheckBox*>(w))
        return QStringLiteral("check box");
    if (qobject_cast<const QRadioButton*>(w))
        return QStringLiteral("radio button");
    if (qobject_cast<const QToolButton*>(w))
        return QStringLiteral("tool button");
    if (qobject_cast<const QAbstractButton*>(w))
        return QStringLiteral("button");
    if (qobject_cast<const QLabel*>(w))
        return QStringLiteral("label");
    if (qobject_cast<const QLineEdit*>(w))
        return QStringLiteral("field");
    if (qobject_cast<const QAbstractSpinBox*>(w))
        return QStringLiteral("spin box");
    if (qobject_cast<const QComboBox*>(w))
        return QStringLiteral("combo box");
    if (qobject_cast<const QAbstractItemView*>(w))
        return QStringLiteral("list");
    if (qobject_cast<const QAbstractScrollArea*>(w))
        return QStringLiteral("scroll area");
    return QStringLiteral("widget");
}

// Empty for kinds not asked for here, such as spin boxes and lists; describe() then falls back on
// the object name or the class.
QString textOf(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return shortText(label->text());
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return shortText(button->text());
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return shortText(edit->text());
    return QString();
}

} // namespace

QString describe(const QWidget* w)
{
    const QString text = textOf(w);
    const QString name = w->objectName();
    QString described = kindOf(w);
    if (!text.isEmpty())
        described += QStringLiteral(" '%1'").arg(text);
    if (!name.isEmpty())
        described += text.isEmpty() ? QStringLiteral(" %1").arg(name) : QStringLiteral(" (%1)").arg(name);
    // The class is the last clue left: a bare progress bar reads "widget of class QProgressBar".
    if (text.isEmpty() && name.isEmpty())
        described += QStringLiteral(" of class %1").arg(QLatin1String(w->metaObject()->className()));
    return described;
}

// Widgets without a name are skipped, so neighbours in the list need not be parent and child. The
// name of root itself is included before the walk stops.
QStringList namesOf(const QWidget* w, const QWidget* root)
{
    QStringList names;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty())
            names.append(p->objectName());
        if (p == root)
            break;
    }
    return names;
}

namespace {

// Qt's own parts of a complex widget: the line edit of a spin box, viewports, scroll bars.
bool isInternal(const QWidget* w)
{
    return w->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<const QScrollBar*>(w)
        || qobject_cast<const QAbstractSpinBox*>(w->parentWidget())
        || qobject_cast<const QComboBox*>(w->parentWidget());
}

// Decides what gets a record of its own. A plain container or scroll area is turned down here, but
// collect() still goes into it for its children.
bool isControl(const QWidget* w)
{
    // Has to come first: the line edit inside a spin box would otherwise pass as a field and be
    // checked on its own.
    if (isInternal(w))
        return false;
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        // An empty label shows nothing the user could miss.
        return !label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull() || label->movie();
    }
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)
        || qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w)
        || qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QProgressBar*>(w);
}

// w has to lie below root for mapTo() to work. QRect counts its last pixel in: a widget at x 10
// that is 50 wide has right() 59, which the comparisons of edges rely on.
QRect rectIn(const QWidget* w, const QWidget* root)
{
    return QRect(w->mapTo(root, QPoint(0, 0)), w->size());
}

// Depth first, a parent before its children. A hidden widget or a separate window drops out with
// everything below it, so the pages a stacked widget keeps hidden are not checked.
void collect(QWidget* parent, QWidget* root, QList<QWidget*>& controls)
{
    const QObjectList children = parent->children();
    for (QObject* object : children) {
        auto* w = qobject_cast<QWidget*>(object);
        if (!w || w->isHidden() || w->isWindow())
            continue;
        if (isControl(w))
            controls.append(w);
        collect(w, root, controls);
    }
}

// Searches nested layouts too, because a widget placed by a sub-layout is still a child of the
// widget that owns the outer one. A null layout holds nothing, which also ends the recursion at
// items that are no layouts.
bool layoutHolds(const QLayout* layout, const QWidget* w)
{
    // The menu bar is not among the items that count() covers, so it needs a test of its own.
    if (layout && layout->menuBar() == w)
        return true;
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w || layoutHolds(item->layout(), w))
            return true;
    }
    return false;
}

// The child of ancestor on the way down to w.
QWidget* branchOf(QWidget* ancestor, QWidget* w)
{
    // Gives w itself when it is a direct child already, and null when the walk passes the topmost
    // parent without meeting ancestor.
    while (w && w->parentWidget() != ancestor)
        w = w->parentWidget();
    return w;
}

// a and b overlap because one of them belongs to a widget that floats above the laid-out
// rest of their common parent (the drawer above the page).
bool floatsAbove(QWidget* a, QWidget* b)
{
    // Climbs from a to the nearest parent that also holds b; the two branches below it decide
    // which control lies on top.
    QWidget* common = a->parentWidget();
    while (common && !common->isAncestorOf(b))
        common = common->parentWidget();
    if (!common)
        return false;
    QWidget* branchA = branchOf(common, a);
    QWidget* branchB = branchOf(common, b);
    const QObjectList& order = common->children();
    // Qt keeps child widgets in stacking order, the bottom one first, so the higher index is the
    // one painted above.
    QWidget* upper = order.indexOf(branchA) > order.indexOf(branchB) ? branchA : branchB;
    QWidget* lower = upper == branchA ? branchB : branchA;
    // A control moved by hand onto another is no floating panel.
    if (upper == a || upper == b)
        return false;
    // Both halves are needed: the layout must place the lower branch and not the upper one. Two
    // branches of the same layout that overlap are a real fault, and so are two that were both
    // placed by hand.
    return !layoutHolds(common->layout(), upper) && layoutHolds(common->layout(), lower);
}

QString describeArea(QWidget* ancestor, QWidget* root)
{
    if (ancestor == root)
        return root->isWindow() ? QStringLiteral("the window") : describe(root);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor->parentWidget())) {
        // Scroll bars and corner widgets live inside a scroll area as well, so being its child is
        // not enough. The viewport is described by its scroll area, the widget a reader can
        // recognise.
        if (area->viewport() == ancestor)
            return QStringLiteral("the visible area of ") + describe(area);
    }
    return describe(ancestor);
}

// Where r reaches beyond area, by side; the sides a scroll bar can bring in are left out.
QString overflow(const QRect& r, const QRect& area, bool scrollsX, bool scrollsY)
{
    QStringList sides;
    // A distance of zero or less means that side lies inside. With r from x 10 to 129 and area
    // from x 0 to 99, the right side gives 129 - 99, "30 px on the right".
    auto side = [&sides](int by, const char* where) {
        if (by > 0)
            sides.append(QStringLiteral("%1 px %2").arg(by).arg(QLatin1String(where)));
    };
    if (!scrollsX) {
        side(area.left() - r.left(), "on the left");
        side(r.right() - area.right(), "on the right");
    }
    if (!scrollsY) {
        side(area.top() - r.top(), "at the top");
        side(r.bottom() - area.bottom(), "at the bottom");
    }
    return sides.join(QStringLiteral(", "));
}

// Goes from the parent up to root and narrows c.visible at each step, so an outer ancestor is
// measured against what the inner ones still show. A control gets at most one finding here, about
// the nearest ancestor it sticks out of; the walk goes on after that just to finish the clipping.
void checkPlacement(Control& c, QWidget* root, const QString& where, QList<LayoutFinding>& findings)
{
    c.visible = c.rect;
    bool reported = false;
    for (QWidget* ancestor = c.widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        const QRect area = rectIn(ancestor, root);
        bool scrollsX = false;
        bool scrollsY = false;
        if (auto* scroll = qobject_cast<QAbstractScrollArea*>(ancestor->parentWidget())) {
            if (scroll->viewport() == ancestor) {
                // A bar whose maximum equals its minimum cannot move, so it brings nothing in and
                // the overflow on its axis is reported.
                scrollsX = scroll->horizontalScrollBar()->maximum() > scroll->horizontalScrollBar()->minimum();
                scrollsY = scroll->verticalScrollBar()->maximum() > scroll->verticalScrollBar()->minimum();
            }
        }
        // Past a viewport only what it shows counts: the rest comes in by scrolling.
        const QString beyond = c.visible.isEmpty() ? QString() : overflow(c.visible, area, scrollsX, scrollsY);
        if (!reported && !beyond.isEmpty()) {
            // Passing the texts to arg() together fills the places in one pass, so a "%1" within a
            // widget's text stays as it is.
            findings.append({QStringLiteral("%1: %2 sticks out of %3 by %4")
                                 .arg(where, describe(c.widget), describeArea(ancestor, root), beyond),
                             namesOf(c.widget, root)});
            reported = true;
        }
        // Has to follow the measurement: once clipped, the rectangle lies inside area and no
        // overflow would show.
        c.visible &= area;
        if (ancestor == root)
            break;
    }
    // Text or a frame right at the window's side reads as cut off.
    if (!reported && root->isWindow() && !c.visible.isEmpty()
        && (c.visible.left() <= 0 || c.visible.right() >= root->width() - 1))
        findings.append({QStringLiteral("%1: %2 touches the %3 edge of the window")
                             .arg(where,
                                  describe(c.widget),
                                  c.visible.left() <= 0 ? QStringLiteral("left") : QStringLiteral("right")),
                         namesOf(c.widget, root)});
}

QString sizeText(const QSize& s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// One side too small is enough: 120x16 needed in 110x20 is a finding, although the height fits. An
// exact fit is none.
void addCut(const Control& c,
            const QSize& needed,
            const QSize& has,
            QWidget* root,
            const QString& where,
            QList<LayoutFinding>& findings)
{
    if (needed.width() <= has.width() && needed.height() <= has.height())
        return;
    findings.append({QStringLiteral("%1: %2 cuts its text: needs %3 px, has %4")
                         .arg(where, describe(c.widget), sizeText(needed), sizeText(has)),
                     namesOf(c.widget, root)});
}

// The widgets' own initStyleOption() is protected, so the option is filled from public getters.
QStyleOptionButton buttonOption(const QAbstractButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (auto* push = qobject_cast<const QPushButton*>(button)) {
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        // These flags affect the measurement: a style may set aside room for the frame of a
        // default button, which leaves less for the text.
        if (push->autoDefault() || push->isDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
    }
    return option;
}

// The first branch that matches handles the widget, so tool buttons have to come before the
// general button branch, which measures with other style elements. Combo boxes, lists and progress
// bars match no branch and get no text check.
void checkText(const Control& c, QWidget* root, const QString& where, QList<LayoutFinding>& findings)
{
    QWidget* w = c.widget;
    const QFontMetrics fm = w->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty())
            return;
        if (label->wordWrap()) {
            // Wrapped text adapts to the width it is given, so the height it takes at the present
            // width is what counts.
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height())
                findings.append({QStringLiteral("%1: word-wrapped %2 needs %3 px of height at width %4, has %5")
                                     .arg(where, describe(w))
                                     .arg(needed)
                                     .arg(label->width())
                                     .arg(label->height()),
                                 namesOf(w, root)});
            return;
        }
        // The hint includes the label's margins and frame, so it is compared with the whole size
        // and not with the contents.
        addCut(c, label->minimumSizeHint(), label->size(), root, where, findings);
        return;
    }
    if (auto* tool = qobject_cast<QToolButton*>(w)) {
        // An icon-only button does not draw its text, so there is nothing to cut.
        if (tool->text().isEmpty() || tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        QStyleOptionToolButton option;
        option.initFrom(tool);
        const int frame = tool->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, tool);
        const QSize text = fm.size(Qt::TextShowMnemonic, tool->text());
        const QSize icon = tool->icon().isNull() ? QSize() : tool->icon().actualSize(tool->iconSize());
        // With a text of 50x16 and an icon of 24x24, the icon above the text needs 50x44 and the
        // icon beside it 78x24, the gap of 4 px included. A frame of 1 px then adds 2 px each way.
        QSize needed = text;
        if (icon.isValid() && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
            needed = QSize(qMax(text.width(), icon.width()), text.height() + icon.height() + 4);
        else if (icon.isValid() && tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
            needed = QSize(text.width() + icon.width() + 4, qMax(text.height(), icon.height()));
        addCut(c, needed + QSize(2 * frame, 2 * frame), tool->size(), root, where, findings);
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->text().isEmpty())
            return;
        const QStyleOptionButton option = buttonOption(button);
        // A check box or radio button loses room to its indicator. Measured as a push button, it
        // would seem to have that room for its text.
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(button))
            element = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton*>(button))
            element = QStyle::SE_RadioButtonContents;
        const QRect contents = button->style()->subElementRect(element, &option, button);
        QSize needed = fm.size(Qt::TextShowMnemonic, button->text());
        // Icon and text stand side by side: a text of 60x16 with an icon of 20x20 needs 84x20.
        if (!button->icon().isNull())
            needed = QSize(needed.width() + button->iconSize().width() + 4,
                           qMax(needed.height(), button->iconSize().height()));
        addCut(c, needed, contents.size(), root, where, findings);
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.lineWidth
            = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        const QRect contents
            = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit) - edit->textMargins();
        // Only the height is compared, because a field scrolls sideways to follow its cursor and
        // may hold more text than it shows.
        if (contents.height() < fm.height())
            findings.append({QStringLiteral("%1: %2 is too low for its text: needs %3 px, has %4")
                                 .arg(where, describe(w))
                                 .arg(fm.height())
                                 .arg(contents.height()),
                             namesOf(w, root)});
        return;
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
        // The text is drawn in the inner line edit, so that is the size to compare; the spin box
        // itself also has to hold its arrows.
        auto* edit = spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
        if (!edit)
            return;
        // The edit keeps a margin of 2 px on each side.
        const QFontMetrics editMetrics = edit->fontMetrics();
        // text() includes prefix and suffix. It is the present value that is measured, not the
        // longest one the range allows.
        addCut(c,
               QSize(editMetrics.horizontalAdvance(spin->text()) + 4, editMetrics.height()),
               edit->size(),
               root,
               where,
               findings);
    }
}

// Nothing outside a navigation bar reaches into it from above.
void checkNavigationBars(const QList<Control>& controls,
                         QWidget* root,
                         const QString& where,
                         QList<LayoutFinding>& findings)
{
    // A bar may sit at any depth below root. Hidden bars and those in other windows, such as a
    // child dialog, are left out.
    QList<QWidget*> bars;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->property("NavigationBar").toBool() && w->isVisibleTo(root) && w->window() == root->window())
            bars.append(w);
    }
    for (QWidget* bar : qAsConst(bars)) {
        const QRect barRect = rectIn(bar, root);
        for (const Control& c : controls) {
            if (bar->isAncestorOf(c.widget) || c.widget->isAncestorOf(bar) || c.visible.isEmpty()
                || floatsAbove(c.widget, bar))
                continue;
            // Only a control that starts above the bar can run into it from there. With the bar's
            // top at 400 and the control's last visible row at 404, the message says 404 - 400 +
            // 1, so 5 px, as both rows count.
            const bool above = c.visible.top() < barRect.top();
            const bool sideBySide = c.visible.left() <= barRect.right() && c.visible.right() >= barRect.left();
            if (above && sideBySide && c.visible.bottom() >= barRect.top())
                findings.append({QStringLiteral("%1: %2 runs %3 px into the navigation bar %4")
                                     .arg(where, describe(c.widget))
                                     .arg(c.visible.bottom() - barRect.top() + 1)
                                     .arg(bar->objectName()),
                                 namesOf(c.widget, root)});
        }
    }
}

} // namespace

QList<LayoutFinding> checkLayout(QWidget* root, const QString& where)
{
    QList<LayoutFinding> findings;
    if (!root)
        return findings;
    QList<QWidget*> widgets;
    // root is passed as the parent, so its children are examined but not root itself.
    collect(root, root, widgets);
    QList<Control> controls;
    for (QWidget* w : qAsConst(widgets)) {
        Control c{w, rectIn(w, root), QRect()};
        checkPlacement(c, root, where, findings);
        checkText(c, root, where, findings);
        // The list stores a copy, so c may be added only after checkPlacement has filled in
        // visible.
        controls.append(c);
    }
    // j starts after i, so a pair is compared once and no control with itself. For 40 controls
    // that makes 780 pairs.
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            const Control& a = controls.at(i);
            const Control& b = controls.at(j);
            // Parts clipped away cannot overlap. Controls that merely touch, one ending at x 99
            // and the next starting at x 100, have an empty intersection.
            const QRect both = a.visible & b.visible;
            if (both.isEmpty() || a.widget->isAncestorOf(b.widget) || b.widget->isAncestorOf(a.widget)
                || floatsAbove(a.widget, b.widget))
                continue;
            findings.append({QStringLiteral("%1: %2 overlaps %3 by %4 px")
                                 .arg(where, describe(a.widget), describe(b.widget), sizeText(both.size())),
                             namesOf(a.widget, root) + namesOf(b.widget, root)});
        }
    }
    checkNavigationBars(controls, root, where, findings);
    return findings;
}

// No findings give an empty string, and the last message is not followed by a line break.
QString joinFindings(const QList<LayoutFinding>& findings)
{
    QStringList lines;
    for (const LayoutFinding& finding : findings)
        lines.append(finding.message);
    return lines.join(QLatin1Char('\n'));
}

} // namespace rt750test
