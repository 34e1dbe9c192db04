#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Before the application object exists: scale factors as the desktop sets them (1.5 stays
// 1.5, not 2) and pixmaps at the screen's own resolution. Without a desktop session
// (none named, no scale set) Qt's rounding to whole factors stays.
void useExactScaleFactors();
bool desktopSetsScale();

// The size of a window whose frame (title bar, borders) takes frame: preferred where it
// fits into available, otherwise as large as available allows, each side on its own.
QSize fittedWindowSize(const QSize& preferred, const QRect& available, const QMargins& frame);

// The frame rectangle moved (not resized) into available as far as it goes, top-left first.
QRect movedInto(const QRect& frameRect, const QRect& available);

// Gives window its first size: preferred where it fits the available area (panels
// excluded) of the screen it opens on, else that area. Before the window is shown its
// frame is only a guess; once the window manager has framed it, the window is fitted
// again, once, if it still reaches beyond the area.
void fitWindowToScreen(QWidget* window, const QSize& preferred);
