/*
 * Turns an optional outline colour and a sizing switch into what Qt asks a widget for: frame
 * style, size hints and painting.
 */
#include "quorcore/ui/frame.h"

#include <QLayout>
#include <QPainter>

#include "quorcore/ui/style.h"

namespace quorcore::ui {

Frame::Frame(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::NoFrame);
}

void Frame::set_outline(std::optional<std::string_view> hex) {
  if (hex) {
    outline_ = colour(*hex);
    // A one-pixel frame width insets the contents (and the layout) by the
    // ring; the ring itself is painted below, in the outline colour.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
  } else {
    outline_.reset();
    setFrameStyle(QFrame::NoFrame);
  }
  update();
}

void Frame::set_sized_by_contents(bool on) {
  sized_by_contents_ = on;
  // A layout already there is told here; one that place() creates later reads the switch itself.
  if (layout())
    layout()->setSizeConstraint(on ? QLayout::SetDefaultConstraint : QLayout::SetNoConstraint);
  // This also clears the minimum half of a fixed size, so a fixed size must be set after this
  // call.
  if (!on) setMinimumSize(0, 0);
  updateGeometry();
}

QSize Frame::sizeHint() const {
  return sized_by_contents_ ? QFrame::sizeHint() : QSize(0, 0);
}

QSize Frame::minimumSizeHint() const {
  return sized_by_contents_ ? QFrame::minimumSizeHint() : QSize(0, 0);
}

// QFrame's own painting is left out, as it would draw the box in palette colours.
void Frame::paintEvent(QPaintEvent*) {
  if (!outline_) return;
  QPainter painter(this);
  painter.setPen(QPen(*outline_, 1));
  painter.setBrush(Qt::NoBrush);
  // A one-pixel pen covers one pixel more than the rectangle's size: for a frame 100 wide, width
  // 99 paints columns 0 to 99.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

Frame* frame(QWidget* parent, std::optional<std::string_view> hex) {
  auto* f = new Frame(parent);
  if (hex) set_ground(f, *hex);
  return f;
}

}  // namespace quorcore::ui
