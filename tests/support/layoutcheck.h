#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace rt750test {

// One fault in what the user sees of a window.
struct LayoutFinding
{
    // "where: button 'Speichern' (saveButton) overlaps label 'Port' (portLabel) by 80x12 px"
    QString message;
    // Object names of the widgets concerned and of their ancestors, nearest first, so that
    // a known fault can be recognised by the widget it is about.
    QStringList names;
};

// Checks the visible controls below root (labels, buttons, fields, spin boxes, lists) as
// they stand now:
// - each lies inside root and inside the visible area of every parent; inside a scroll
//   area it may reach beyond the viewport where the scroll bar of that axis can bring it in;
// - no two overlap unless one holds the other, or one belongs to a widget that floats
//   above the laid-out rest (a drawer);
// - the text of labels and buttons fits their contents with their font (word-wrapped
//   labels: their height for their width), a field is tall enough for a line of its text;
// - nothing outside a navigation bar (property "NavigationBar") runs into it from above.
// where starts every message ("page X, theme dark, 480x720").
QList<LayoutFinding> checkLayout(QWidget* root, const QString& where);

// "button 'Speichern' (saveButton)"; the object name alone or the class where there is no text.
QString describe(const QWidget* w);
// The object names of w and of its ancestors up to root, nearest first.
QStringList namesOf(const QWidget* w, const QWidget* root);

// The messages of findings, one a line, for a failure message.
QString joinFindings(const QList<LayoutFinding>& findings);

} // namespace rt750test
