/*
 * Breaks text into lines with Qt's text layout and paints them. lay_out gives each paragraph its
 * own QTextLayout and stacks the lines through one running height, so a line's position already
 * holds its distance from the top of the whole text. draw relies on that and adds one common top
 * offset, plus an indent per line.
 */
#include "quorcore/ui/text_lines.h"

#include <QFont>
#include <QPainter>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quorcore::ui::detail {

QSize TextLines::size() const {
  // Rounded up, so a width of 40.2 takes 41 pixels and no fraction is lost.
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

TextLines lay_out(const QString& text, const QFont& font, QPaintDevice* device, int width) {
  TextLines out;
  QTextOption option;
  option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    auto layout = std::make_unique<QTextLayout>(paragraph, font, device);
    layout->setTextOption(option);
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
      // A line is laid out, and has a height, once given its room; Qt would
      // lay an unbounded one out only when the next line is made.
      if (width > 0)
        line.setLineWidth(width);
      else
        line.setNumColumns(std::numeric_limits<int>::max());
      line.setPosition(QPointF(0, out.height));
      out.height += line.height();
      out.width = std::max(out.width, line.naturalTextWidth());
    }
    layout->endLayout();
    out.paragraphs.push_back(std::move(layout));
  }
  return out;
}

void draw(QPainter& painter, const TextLines& lines, const QRect& room, bool justify_left) {
  // Text taller than the room starts above it: 30 high in a room of 20 gives 5 pixels up, and the
  // clip cuts both ends equally.
  const qreal top = room.top() + (room.height() - lines.height) / 2;
  painter.setClipRect(room);
  for (const auto& paragraph : lines.paragraphs) {
    for (int i = 0; i < paragraph->lineCount(); ++i) {
      QTextLine line = paragraph->lineAt(i);
      const qreal indent = justify_left ? 0 : (lines.width - line.naturalTextWidth()) / 2;
      line.draw(&painter, QPointF(room.left() + indent, top));
    }
  }
}

}  // namespace quorcore::ui::detail
