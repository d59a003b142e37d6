#include "quorcore/ui/place.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QWidget>
#include <QWidgetItem>
#include <cassert>

#include "quorcore/ui/frame.h"

namespace quorcore::ui {

namespace {

// One placed widget: its outer margins and its stretch live here, so that
// neighbours' margins add up (the layout's own spacing is zero) and a hidden
// widget takes its margins away with it. The wrapped QWidgetItem positions
// the widget inside the margins, aligned where it is not stretched.
class PlacedItem : public QLayoutItem {
 public:
  PlacedItem(QWidget* widget, const Placement& how, Qt::Orientation flow)
      : item_(widget), margin_(how.margin), flow_(flow), grow_(how.grow) {
    // Not stretched: natural size, centred in the room across the flow; and
    // along the flow too, where the room is larger because the widget
    // takes extra space.
    const bool fill_across = flow == Qt::Vertical ? how.fill_x : how.fill_y;
    const bool fill_along = flow == Qt::Vertical ? how.fill_y : how.fill_x;
    const Qt::Alignment across = flow == Qt::Vertical ? Qt::AlignHCenter : Qt::AlignVCenter;
    const Qt::Alignment along = flow == Qt::Vertical ? Qt::AlignVCenter : Qt::AlignHCenter;
    Qt::Alignment keep;
    if (!fill_across) keep |= across;
    if (!fill_along) keep |= along;
    item_.setAlignment(keep);
  }

  QSize sizeHint() const override { return grown(item_.sizeHint()); }
  QSize minimumSize() const override { return grown(item_.minimumSize()); }
  QSize maximumSize() const override {
    return isEmpty()
               ? QSize(0, 0)
               : grown(item_.maximumSize()).boundedTo(QSize(QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX));
  }
  Qt::Orientations expandingDirections() const override {
    // Only a widget that takes extra space competes for spare room along the
    // flow; a QLineEdit's own Expanding policy must not make it grow.
    Qt::Orientations out = item_.expandingDirections() & ~Qt::Orientations(flow_);
    if (grow_) out |= flow_;
    return out;
  }
  bool isEmpty() const override { return item_.isEmpty(); }
  bool hasHeightForWidth() const override { return item_.hasHeightForWidth(); }
  int heightForWidth(int width) const override {
    if (isEmpty()) return 0;
    const int inner = qMax(width - margin_.left() - margin_.right(), 0);
    return item_.heightForWidth(inner) + margin_.top() + margin_.bottom();
  }
  int minimumHeightForWidth(int width) const override {
    if (isEmpty()) return 0;
    const int inner = qMax(width - margin_.left() - margin_.right(), 0);
    return item_.minimumHeightForWidth(inner) + margin_.top() + margin_.bottom();
  }
  void setGeometry(const QRect& rect) override {
    rect_ = rect;
    item_.setGeometry(rect.marginsRemoved(margin_));
  }
  QRect geometry() const override { return rect_; }
  QWidget* widget() const override { return item_.widget(); }
  void invalidate() override { item_.invalidate(); }
  QSizePolicy::ControlTypes controlTypes() const override { return item_.controlTypes(); }

 private:
  // A hidden widget takes its margins away with it.
  QSize grown(QSize s) const {
    if (isEmpty()) return QSize(0, 0);
    return QSize(s.width() + margin_.left() + margin_.right(),
                 s.height() + margin_.top() + margin_.bottom());
  }

  QWidgetItem item_;
  QMargins margin_;
  Qt::Orientation flow_;
  bool grow_;
  QRect rect_;
};

// The kit's layout: widgets in order along one direction, spacing zero. A
// gap item between the left-placed and the right-placed widgets (or after
// the stacked ones) holds the spare room whenever no widget takes it.
class PlaceLayout : public QBoxLayout {
 public:
  PlaceLayout(QWidget* parent, bool stacked)
      : QBoxLayout(stacked ? TopToBottom : LeftToRight, parent), stacked_(stacked) {
    setSpacing(0);
    setContentsMargins(0, 0, 0, 0);
    gap_ = stacked ? new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding)
                   : new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    addItem(gap_);
  }

  bool stacked() const { return stacked_; }

  void put(QWidget* widget, const Placement& how) {
    const Qt::Orientation flow = stacked_ ? Qt::Vertical : Qt::Horizontal;
    auto* item = new PlacedItem(widget, how, flow);
    const int gap = indexOf(gap_);
    // Left and stacked widgets go after the ones before them, right ones
    // start at the right edge and go inwards: both just beside the gap.
    const int at = how.side == Side::right ? gap + 1 : gap;
    insertItem(at, item);
    setStretch(indexOf(item), how.grow ? 1 : 0);
  }

 private:
  bool stacked_;
  QSpacerItem* gap_;
};

void take_out(QWidget* widget) {
  QWidget* parent = widget->parentWidget();
  if (!parent || !parent->layout()) return;
  QLayout* layout = parent->layout();
  const int at = layout->indexOf(widget);
  if (at >= 0) delete layout->takeAt(at);
}

}  // namespace

void place(QWidget* widget, const Placement& how) {
  QWidget* parent = widget->parentWidget();
  assert(parent && "a widget is placed in its parent");
  const bool stacked = how.side == Side::top;
  auto* layout = dynamic_cast<PlaceLayout*>(parent->layout());
  if (!layout) {
    assert(!parent->layout() && "the container has a layout of its own");
    layout = new PlaceLayout(parent, stacked);
    if (auto* frame = dynamic_cast<Frame*>(parent); frame && !frame->sized_by_contents())
      layout->setSizeConstraint(QLayout::SetNoConstraint);
  }
  assert(layout->stacked() == stacked &&
         "a container holds stacked widgets or edge widgets, not both");
  take_out(widget);
  layout->put(widget, how);
  // Shown, a widget lays its own contents out at the size it has then. One
  // stretched across a stacked container gets that width first, so that
  // this first layout runs at about the width it is going to have, not at a
  // new widget's default size (text blocks and wrapped labels measure every
  // width they are asked for).
  if (stacked && how.fill_x && !widget->isVisible()) {
    const int width = parent->contentsRect().width() - how.margin.left() - how.margin.right();
    if (width > 0 && width != widget->width()) widget->resize(width, widget->height());
  }
  widget->show();
}

void pad(QWidget* widget, int x, int y) {
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setTextMargins(x, y, x, y);
  } else {
    widget->setContentsMargins(x, y, x, y);
  }
}

}  // namespace quorcore::ui
