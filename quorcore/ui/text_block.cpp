#include "quorcore/ui/text_block.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "quorcore/ui/style.h"
#include "quorcore/ui/text_lines.h"

namespace quorcore::ui {

namespace {

// How a line that is not wrapped is aligned, measured and drawn: as QLabel
// does for plain text, so that such a line looks as a Label's does.
constexpr int UNWRAPPED = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int LABEL_ROOM = 2000;  // the room QLabel measures an unwrapped text in

constexpr std::size_t KEPT = 8;  // widths remembered; a window's build asks for about five

// The width a wrapped line breaks at in `width` pixels of room (none given:
// its own wrap width), as a Label's does.
int break_width(int wrap, int width) {
  return width > 0 ? std::max(std::min(wrap, width), 1) : wrap;
}

}  // namespace

// A line broken at its own wrap width (a line that is not wrapped: whole):
// how tall it is, how wide its widest part is, and the least room that
// keeps those breaks.
struct TextBlock::Natural {
  qreal fit = 0;
  int width = 0;
  int height = 0;
};

// The lines at one width: where each starts and how tall it is.
struct TextBlock::Measure {
  int width = 0;
  int height = 0;
  int natural_width = 0;
  std::vector<int> tops, heights;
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

int TextBlock::height_now() const {
  return measure(any_wrapped_ ? std::max(width(), 1) : 0).height;
}

void TextBlock::set_text(std::size_t i, const QString& text) {
  Line& line = lines_.at(i);
  if (line.text == text) return;
  const int before = height_now();
  line.text = text;
  if (i < natural_.size()) natural_[i] = natural_of(line);
  measured_.clear();
  if (height_now() != before) updateGeometry();
  update();
}

QStringList TextBlock::texts() const {
  QStringList out;
  for (const Line& line : lines_) out << line.text;
  return out;
}

QRect TextBlock::line_rect(std::size_t i) const {
  const int width = std::max(this->width(), 1);
  const Measure& m = measure(any_wrapped_ ? width : 0);
  return {0, m.tops.at(i), width, m.heights.at(i)};
}

TextBlock::Natural TextBlock::natural_of(const Line& line) const {
  auto* device = const_cast<TextBlock*>(this);
  Natural n;
  qreal last_row = 0;
  if (line.wrap > 0) {
    const detail::TextLines broken = detail::lay_out(line.text, line.font, device, line.wrap);
    n.fit = broken.width;
    n.width = broken.size().width();
    n.height = broken.size().height();
    const QTextLayout& last = *broken.paragraphs.back();
    if (last.lineCount() > 0) last_row = last.lineAt(last.lineCount() - 1).naturalTextWidth();
  } else if (line.text.isEmpty()) {
    // QLabel gives a label without text the height of one line's spacing.
    n.height = QFontMetrics(line.font, device).lineSpacing();
  } else {
    const QRect bounds = QFontMetrics(line.font, device)
                             .boundingRect(0, 0, LABEL_ROOM, LABEL_ROOM, Qt::AlignLeft, line.text);
    n.fit = n.width = bounds.width();
    n.height = bounds.height();
    last_row = bounds.width();
  }
  if (!line.tail.isEmpty()) {
    const int tail = QFontMetrics(line.font, device).horizontalAdvance(line.tail);
    n.width = std::max(n.width, static_cast<int>(std::ceil(last_row)) + line.tail_gap + tail);
  }
  return n;
}

void TextBlock::shape() const {
  if (logicalDpiY() != measured_dpi_) {
    measured_dpi_ = logicalDpiY();
    natural_.clear();
    measured_.clear();
  }
  for (std::size_t i = natural_.size(); i < lines_.size(); ++i)
    natural_.push_back(natural_of(lines_[i]));
}

int TextBlock::height_at(std::size_t i, int width) const {
  const Line& line = lines_[i];
  const Natural& n = natural_[i];
  if (line.wrap <= 0) return n.height;
  // Lines break greedily, each taking what fits: in any room at least as
  // wide as the widest part broken at the wrap width, the text breaks at the
  // same places, so only narrower rooms need laying out again.
  const int at = break_width(line.wrap, width);
  if (n.fit <= at) return n.height;
  return detail::lay_out(line.text, line.font, const_cast<TextBlock*>(this), at).size().height();
}

const TextBlock::Measure& TextBlock::measure(int width) const {
  shape();
  for (const auto& m : measured_)
    if (m->width == width) return *m;

  auto m = std::make_unique<Measure>();
  m->width = width;
  m->tops.reserve(lines_.size());
  m->heights.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    const int top = m->height + line.above;
    const int height = height_at(i, width);
    m->tops.push_back(top);
    m->heights.push_back(height);
    m->height = top + height;
    // Unconstrained, as a Label's size hint: a wrapped line is as wide as
    // its widest part at its own wrap width.
    if (width == 0) m->natural_width = std::max(m->natural_width, natural_[i].width);
  }
  if (measured_.size() == KEPT) measured_.erase(measured_.begin());
  measured_.push_back(std::move(m));
  return *measured_.back();
}

QSize TextBlock::sizeHint() const {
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
  return measure(any_wrapped_ ? std::max(width, 1) : 0).height;
}

void TextBlock::paintEvent(QPaintEvent* event) {
  const int width = std::max(this->width(), 1);
  const Measure& m = measure(any_wrapped_ ? width : 0);
  const QRect dirty = event->rect();
  QPainter painter(this);
  // Only the lines in the dirty region: a block of hundreds of lines in a
  // scrolled list shows a screenful at a time.
  const auto first = std::upper_bound(m.tops.begin(), m.tops.end(), dirty.top());
  for (auto i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(first - m.tops.begin() - 1, 0));
       i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    const QRect room(0, m.tops[i], width, m.heights[i]);
    if (room.top() > dirty.bottom()) break;
    if (!room.intersects(dirty)) continue;
    painter.setPen(line.ink);
    // Where the line's last row ends, for its tail.
    QRectF last_row;
    if (line.wrap > 0) {
      const detail::TextLines laid =
          detail::lay_out(line.text, line.font, this, break_width(line.wrap, width));
      detail::draw(painter, laid, room, true);
      const QTextLayout& last = *laid.paragraphs.back();
      if (!line.tail.isEmpty() && last.lineCount() > 0) {
        const QTextLine row = last.lineAt(last.lineCount() - 1);
        const qreal top = room.top() + (room.height() - laid.height) / 2;
        last_row = QRectF(room.left(), top + row.y(), row.naturalTextWidth(), row.height());
      }
    } else {
      painter.setClipRect(room);
      painter.setFont(line.font);
      QRect drawn;
      painter.drawText(room, UNWRAPPED, line.text, &drawn);
      last_row =
          QRectF(room.left(), room.top(), line.text.isEmpty() ? 0 : drawn.width(), room.height());
    }
    if (!line.tail.isEmpty()) {
      painter.setClipRect(room);
      painter.setPen(line.tail_ink);
      painter.setFont(line.font);
      const qreal left = last_row.right() + line.tail_gap;
      painter.drawText(QRectF(left, last_row.top(), width - left, last_row.height()), UNWRAPPED,
                       line.tail);
    }
  }
}

TextBlock* text_block(QWidget* parent) {
  auto* block = new TextBlock(parent);
  // Frozen at the parent's background as it is now, as a label's is.
  set_ground(block, ground_of(parent).name().toStdString());
  return block;
}

void add_line(TextBlock* block, std::string_view text, std::string_view colour,
              const theme::Font& font, int wrap, int above) {
  block->add({qstr(text), ui::colour(colour), ui::font(font), wrap, above});
}

}  // namespace quorcore::ui
