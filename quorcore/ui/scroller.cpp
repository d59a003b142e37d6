#include "quorcore/ui/scroller.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "quorcore/ui/scroll_bar.h"
#include "quorcore/ui/style.h"

namespace quorcore::ui {

// Keeps the canvas, its item and the bar in step, and turns the wheel into
// whole units while the pointer is over the canvas. Owned by `outer`.
class Scroller::Wiring : public QObject {
 public:
  Wiring(Scroller& s)
      : QObject(s.outer),
        canvas_(s.canvas),
        bar_(s.bar),
        window_(s.window),
        view_(s.canvas->verticalScrollBar()) {
    canvas_->viewport()->installEventFilter(this);
    window_->installEventFilter(this);
    bar_->installEventFilter(this);
    // Application-wide, like a wheel binding for every widget: the filter
    // itself decides, from where the wheel turned, whether it is ours.
    qApp->installEventFilter(this);
  }

  // A unit is the canvas's default scroll step, a tenth of what it shows.
  void wheel(int delta) {
    const int units = -delta / 120;
    if (units == 0) return;
    const int unit = std::max(canvas_->viewport()->height() / 10, 1);
    view_->setValue(view_->value() + units * unit);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Wheel:
        if (watched == bar_) return true;  // the bar leaves the wheel alone
        if (auto* w = qobject_cast<QWidget*>(watched);
            w && over_canvas(w, static_cast<QWheelEvent*>(event))) {
          wheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
          return true;
        }
        return false;
      case QEvent::Resize:
        if (watched == canvas_->viewport()) fit();
        return false;
      case QEvent::LayoutRequest:
        if (watched == window_) {
          window_->layout()->activate();
          fit();
        }
        return false;
      default:
        return false;
    }
  }

 private:
  bool over_canvas(QWidget* receiver, QWheelEvent* event) const {
    if (receiver->window() != canvas_->window() || !canvas_->isVisible()) return false;
    const QPoint at = canvas_->mapFromGlobal(event->globalPosition().toPoint());
    return canvas_->rect().contains(at);
  }

  // The item takes the visible width and the height its rows need; the
  // canvas's scroll region follows from the item's size.
  void fit() {
    const int width = canvas_->viewport()->width();
    QLayout* layout = window_->layout();
    int height = window_->sizeHint().height();
    if (layout && layout->hasHeightForWidth()) height = layout->totalHeightForWidth(width);
    if (window_->size() != QSize(width, height)) window_->resize(width, height);
  }

  QScrollArea* canvas_;
  QScrollBar* bar_;
  QWidget* window_;
  QScrollBar* view_;
};

Scroller::Scroller(QWidget* parent) {
  outer = frame(parent, theme::GROUND);
  outer->setObjectName(QStringLiteral("scroller"));

  bar = scroll_bar(outer, QStringLiteral("scroller_bar"));
  place(bar).right().stretch_y();

  canvas = new QScrollArea(outer);
  canvas->setObjectName(QStringLiteral("scroller_canvas"));
  canvas->setFrameShape(QFrame::NoFrame);
  canvas->setFocusPolicy(Qt::NoFocus);
  canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  canvas->setWidgetResizable(false);
  canvas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  set_ground(canvas, theme::GROUND);
  set_ground(canvas->viewport(), theme::GROUND);
  place(canvas).left().fill_both().expand();

  window = new QWidget;
  window->setObjectName(QStringLiteral("scroller_window"));
  set_ground(window, theme::GROUND);
  inner = frame(window, theme::GROUND);
  inner->setObjectName(QStringLiteral("scroller_inner"));
  place(inner).stretch_x();
  canvas->setWidget(window);
  mirror_bar(canvas, bar);

  wiring_ = new Wiring(*this);
}

Scroller& Scroller::pack(const Placement& how) {
  place(outer, how);
  return *this;
}

void Scroller::clear() {
  const QObjectList children = inner->children();
  for (QObject* child : children)
    if (child != inner->layout()) delete child;
}

void Scroller::_wheel(int delta) {
  wiring_->wheel(delta);
}

}  // namespace quorcore::ui
