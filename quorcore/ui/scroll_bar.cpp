#include "quorcore/ui/scroll_bar.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <functional>
#include <utility>

#include "quorcore/theme.h"
#include "quorcore/ui/style.h"

namespace quorcore::ui {
namespace {

// The area's own (hidden) vertical bar, which reports every change of its
// range, steps or value. QScrollBar has no signal for a new page step, and
// scrolling widgets set the page step after the range, so mirroring on
// rangeChanged alone would show a stale slider length.
class ViewBar : public QScrollBar {
 public:
  explicit ViewBar(std::function<void(const QScrollBar&)> changed)
      : QScrollBar(Qt::Vertical), changed_(std::move(changed)) {}

 protected:
  void sliderChange(SliderChange change) override {
    QScrollBar::sliderChange(change);
    if (changed_) changed_(*this);
  }

 private:
  std::function<void(const QScrollBar&)> changed_;
};

}  // namespace

QScrollBar* scroll_bar(QWidget* parent, const QString& object_name) {
  auto* bar = new QScrollBar(Qt::Vertical, parent);
  bar->setObjectName(object_name);
  bar->setProperty("kit", QStringLiteral("bar"));
  bar->setStyleSheet(
      QStringLiteral(
          "*[kit=\"bar\"] { background: %1; width: 12px; border: 0px; margin: 0px; }"
          "*[kit=\"bar\"]::handle:vertical { background: %2; min-height: 24px; border: 0px; }"
          "*[kit=\"bar\"]::add-line, *[kit=\"bar\"]::sub-line { height: 0px; border: 0px; }"
          "*[kit=\"bar\"]::add-page, *[kit=\"bar\"]::sub-page { background: none; }")
          .arg(qstr(theme::GROUND), qstr(theme::CARD)));
  return bar;
}

void mirror_bar(QAbstractScrollArea* area, QScrollBar* outside) {
  // Signals are held while mirroring, so a range that clamps the outside
  // bar's value never pushes that value back into the area.
  auto* own = new ViewBar([outside](const QScrollBar& inside) {
    const QSignalBlocker hold(outside);
    outside->setRange(inside.minimum(), inside.maximum());
    outside->setPageStep(inside.pageStep());
    outside->setSingleStep(inside.singleStep());
    outside->setValue(inside.value());
  });
  area->setVerticalScrollBar(own);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QObject::connect(outside, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
  outside->setRange(own->minimum(), own->maximum());
  outside->setPageStep(own->pageStep());
}

}  // namespace quorcore::ui
