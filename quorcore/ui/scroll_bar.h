// The kit's vertical scroll bar, and how it stands in for the hidden bar of
// a scrolling widget.
#pragma once

#include <QString>

class QAbstractScrollArea;
class QScrollBar;
class QWidget;

namespace quorcore::ui {

// A flat vertical bar 12 pixels wide: a CARD slider on a GROUND trough, no
// arrow buttons. Unplaced.
QScrollBar* scroll_bar(QWidget* parent, const QString& object_name);

// Makes `outside` show and move `area`'s vertical view: range, page and
// single steps and value follow the area's own (hidden) bar on every change,
// and moving `outside` scrolls the area. The area's built-in bar is replaced
// and turned off.
void mirror_bar(QAbstractScrollArea* area, QScrollBar* outside);

}  // namespace quorcore::ui
