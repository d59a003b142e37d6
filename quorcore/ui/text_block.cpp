#include "quorcore/ui/text_block.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "quorcore/ui/style.h"
#include "quorcore/ui/text_lines.h"

namespace quorcore::ui {

namespace {

// How a line that is not wrapped is aligned, measured and drawn: as QLabel
// does for plain text, so that such a line looks as a Label's does.
constexpr int UNWRAPPED = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int LABEL_ROOM = 2000;  // the room QLabel measures an unwrapped text in

constexpr std::size_t KEPT = 4;  // widths remembered; layouts ask for one or two

}  // namespace

// The lines laid out at one width: where each starts and how tall it is.
struct TextBlock::Measure {
  struct Placed {
    int top = 0;
    int height = 0;
    int natural_width = 0;
    detail::TextLines wrapped;  // empty for a line that is not wrapped
  };
  int width = 0;
  int height = 0;
  int natural_width = 0;
  std::vector<Placed> lines;
};

TextBlock::TextBlock(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

TextBlock::~TextBlock() = default;

void TextBlock::add(Line line) {
  // What the line's font leaves open comes from the block, as a label's
  // font takes it from its parent.
  line.font = line.font.resolve(font());
  if (line.wrap > 0 && !any_wrapped_) {
    any_wrapped_ = true;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  lines_.push_back(std::move(line));
  measured_.clear();
  updateGeometry();
  update();
}

QStringList TextBlock::texts() const {
  QStringList out;
  for (const Line& line : lines_) out << line.text;
  return out;
}

QRect TextBlock::line_rect(std::size_t i) const {
  const int width = std::max(this->width(), 1);
  const Measure::Placed& placed = measure(any_wrapped_ ? width : 0).lines.at(i);
  return {0, placed.top, width, placed.height};
}

const TextBlock::Measure& TextBlock::measure(int width) const {
  if (logicalDpiY() != measured_dpi_) {
    measured_dpi_ = logicalDpiY();
    measured_.clear();
  }
  for (const auto& m : measured_)
    if (m->width == width) return *m;

  auto m = std::make_unique<Measure>();
  m->width = width;
  m->lines.reserve(lines_.size());
  auto* device = const_cast<TextBlock*>(this);
  for (const Line& line : lines_) {
    Measure::Placed placed;
    placed.top = m->height + line.above;
    if (line.wrap > 0) {
      // Like a Label given `width` pixels: it wraps at the room it has when
      // that is less than its own wrap width.
      const int at = width > 0 ? std::min(line.wrap, width) : line.wrap;
      placed.wrapped = detail::lay_out(line.text, line.font, device, at);
      const QSize size = placed.wrapped.size();
      placed.height = size.height();
      placed.natural_width = size.width();
    } else if (line.text.isEmpty()) {
      // QLabel gives a label without text the height of one line's spacing.
      placed.height = QFontMetrics(line.font, device).lineSpacing();
    } else {
      const QRect bounds =
          QFontMetrics(line.font, device)
              .boundingRect(0, 0, LABEL_ROOM, LABEL_ROOM, Qt::AlignLeft, line.text);
      placed.height = bounds.height();
      placed.natural_width = bounds.width();
    }
    m->height = placed.top + placed.height;
    m->natural_width = std::max(m->natural_width, placed.natural_width);
    m->lines.push_back(std::move(placed));
  }
  if (measured_.size() == KEPT) measured_.erase(measured_.begin());
  measured_.push_back(std::move(m));
  return *measured_.back();
}

QSize TextBlock::sizeHint() const {
  // Unconstrained, every wrapped line takes its own wrap width.
  const Measure& m = measure(0);
  return {m.natural_width, m.height};
}

QSize TextBlock::minimumSizeHint() const {
  // Text that does not fit is cut off or wraps narrower, so the block never
  // holds its container wider than the room there is.
  return {0, measure(0).height};
}

bool TextBlock::hasHeightForWidth() const {
  return any_wrapped_;
}

int TextBlock::heightForWidth(int width) const {
  if (!any_wrapped_) return measure(0).height;
  return measure(std::max(width, 1)).height;
}

void TextBlock::paintEvent(QPaintEvent* event) {
  const int width = std::max(this->width(), 1);
  const Measure& m = measure(any_wrapped_ ? width : 0);
  const QRect dirty = event->rect();
  QPainter painter(this);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    const Measure::Placed& placed = m.lines[i];
    const QRect room(0, placed.top, width, placed.height);
    if (room.top() > dirty.bottom()) break;
    if (!room.intersects(dirty)) continue;
    painter.setPen(line.ink);
    if (line.wrap > 0) {
      detail::draw(painter, placed.wrapped, room, true);
    } else {
      painter.setClipRect(room);
      painter.setFont(line.font);
      painter.drawText(room, UNWRAPPED, line.text);
    }
  }
}

TextBlock* text_block(QWidget* parent) {
  auto* block = new TextBlock(parent);
  // Frozen at the parent's background as it is now, as a label's is.
  set_ground(block, ground_of(parent).name().toStdString());
  return block;
}

void add_line(TextBlock* block, std::string_view text, std::string_view colour_,
              const theme::Font& face, int wrap, int above) {
  block->add({qstr(text), colour(colour_), font(face), wrap, above});
}

}  // namespace quorcore::ui
