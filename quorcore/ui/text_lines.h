// Plain text broken into lines the way the kit's labels break it, shared by
// Label and TextBlock so that both put every glyph in the same place.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <vector>

class QFont;
class QPaintDevice;
class QPainter;

namespace quorcore::ui::detail {

// The text broken into lines at `width` pixels (no limit when width <= 0):
// at blanks, and between characters inside a word wider than that. Each
// paragraph (split at U+000A) is laid out on its own, one below the other.
struct TextLines {
  std::vector<std::unique_ptr<QTextLayout>> paragraphs;
  qreal width = 0;   // of the widest line
  qreal height = 0;  // of all lines

  // The whole pixels the lines take.
  QSize size() const;
};

TextLines lay_out(const QString& text, const QFont& font, QPaintDevice* device, int width);

// Draws `lines` at the left of `room`, centred in it from top to bottom and
// cut off at its edges. Justified left, every line starts at the left edge;
// otherwise the lines are centred on the widest.
void draw(QPainter& painter, const TextLines& lines, const QRect& room, bool justify_left);

}  // namespace quorcore::ui::detail
