// A vertically scrolling list area for rows of any height.
#pragma once

#include <QObject>

#include "quorcore/ui/frame.h"
#include "quorcore/ui/place.h"

class QScrollArea;
class QScrollBar;
class QWheelEvent;

namespace quorcore::ui {

// `outer` holds `bar` against its right edge (stretched top to bottom) and,
// left of it, `canvas` (stretched both ways, taking the extra space; when
// room is short the canvas gives way). The canvas shows one item, `window`,
// anchored at its top-left corner; `window` holds `inner`, where the caller
// stacks the rows. Rows always take the visible width, `inner` keeps the
// height its rows need, and the scroll region follows it.
//
// The mouse wheel scrolls the area only while the pointer is over the canvas
// (over any widget inside it): trunc(-delta / 120) units of one tenth of the
// visible height. The scroll bar itself ignores the wheel.
class Scroller {
 public:
  explicit Scroller(QWidget* parent);  // builds inside `parent`, unplaced
  Scroller(const Scroller&) = delete;
  Scroller& operator=(const Scroller&) = delete;

  // Places `outer` in the parent; returns *this so that making and placing
  // read as one expression.
  Scroller& pack(const Placement& how);

  // Destroys every child of `inner` at once, so the next rows start from an
  // empty frame at its top.
  void clear();

  Frame* outer;
  QScrollArea* canvas;
  QScrollBar* bar;
  Frame* inner;
  QWidget* window;

  // The wheel handler: scrolls by whole units for a wheel `delta` (120 per
  // notch; positive is away from the user, which scrolls up).
  void _wheel(int delta);

 private:
  class Wiring;
  Wiring* wiring_;  // owned by outer
};

}  // namespace quorcore::ui
