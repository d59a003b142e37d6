/*
 * Lays out and paints text itself when it wraps or its lines are centred on one another, and
 * leaves other text to QLabel. Measuring and painting both go through lay_out, so the lines drawn
 * match the size reported. Custom sizes come from text_size, which remembers them per width.
 */
#include "quorcore/ui/label.h"

#include <QPainter>
#include <algorithm>

#include "quorcore/ui/text_lines.h"

namespace quorcore::ui {

using detail::lay_out;

Label::Label(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setText(text);
}

void Label::set_wrap(int pixels) {
  wrap_ = std::max(pixels, 0);
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(wrap_ > 0);
  setSizePolicy(policy);
  updateGeometry();
  update();
}

void Label::set_justify_left(bool on) {
  justify_left_ = on;
  updateGeometry();
  update();
}

bool Label::custom_layout() const {
  return wrap_ > 0 || (!justify_left_ && text().contains(QLatin1Char('\n')));
}

QSize Label::text_size(int wrap_width) const {
  constexpr std::size_t KEPT = 4;  // widths remembered; layouts ask for one or two
  // setText is not virtual, so a change of text cannot clear the cache; each query compares
  // instead.
  if (text() != measured_text_ || font() != measured_font_ || logicalDpiY() != measured_dpi_) {
    measured_text_ = text();
    measured_font_ = font();
    measured_dpi_ = logicalDpiY();
    measured_.clear();
  }
  for (const auto& [width, size] : measured_)
    if (width == wrap_width) return size;
  const QSize size = lay_out(text(), font(), const_cast<Label*>(this), wrap_width).size();
  // The oldest entry goes first, even if it was just used.
  if (measured_.size() == KEPT) measured_.erase(measured_.begin());
  measured_.emplace_back(wrap_width, size);
  return size;
}

QSize Label::sizeHint() const {
  if (!custom_layout()) return QLabel::sizeHint();
  const QMargins m = contentsMargins();
  const int frame = 2 * frameWidth();
  return text_size(wrap_) + QSize(m.left() + m.right() + frame, m.top() + m.bottom() + frame);
}

QSize Label::minimumSizeHint() const {
  // Text that does not fit is cut off (or, when wrapped, wraps narrower),
  // so no label holds its container wider than the room there is.
  return QSize(0, custom_layout() ? sizeHint().height() : QLabel::minimumSizeHint().height());
}

// Answers from `wrap_`, because QLabel sets the size policy's flag from its own word wrap, which
// stays off here.
bool Label::hasHeightForWidth() const {
  return wrap_ > 0;
}

int Label::heightForWidth(int width) const {
  if (wrap_ <= 0) return QLabel::heightForWidth(width);
  const QMargins m = contentsMargins();
  const int frame = 2 * frameWidth();
  // At least 1, since a width of 0 means not wrapped.
  const int room = std::max(width - m.left() - m.right() - frame, 1);
  return text_size(std::min(wrap_, room)).height() + m.top() + m.bottom() + frame;
}

void Label::paintEvent(QPaintEvent* event) {
  if (!custom_layout()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  drawFrame(&painter);
  const QRect room = contentsRect();
  // The same limits as in heightForWidth: wrapped at 760, a label with 500 pixels of room breaks
  // at 500, one with 900 at 760.
  const int width = wrap_ > 0 ? std::max(std::min(wrap_, room.width()), 1) : 0;
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  detail::draw(painter, lay_out(text(), font(), this, width), room, justify_left_);
}

void wrap(QLabel* label, int pixels) {
  if (auto* own = dynamic_cast<Label*>(label)) {
    own->set_wrap(pixels);
    return;
  }
  label->setWordWrap(pixels > 0);
  // The maximum covers the whole widget, so margins are added: 200 pixels of text with margins of
  // 5 and 5 give 210. Zero or less lifts the limit.
  label->setMaximumWidth(pixels > 0 ? pixels + label->contentsMargins().left() +
                                          label->contentsMargins().right()
                                    : QWIDGETSIZE_MAX);
}

}  // namespace quorcore::ui
