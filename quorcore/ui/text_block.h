// Lines of plain text stacked in one widget, each with its own colour, font,
// wrapping and space above: what a column of kit Labels shows, measured and
// painted as one widget, so that a list of hundreds of lines costs a layout
// one item instead of hundreds.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "quorcore/theme.h"

namespace quorcore::ui {

// Every line sits at the left of the block's width and is drawn exactly as a
// Label stretched across that width would draw it, one below the other with
// `above` pixels between:
//
// Wrapped at N pixels: the line breaks at blanks so that no part is wider
// than N pixels (or the block's width, when that is less), a word wider than
// that breaking between characters; the parts are justified left.
//
// Not wrapped: the line stays whole and is cut off where the block ends. It
// starts at the left edge whatever its script (where a QLabel would move a
// right-to-left line to the right).
//
// The text is always plain; a U+000A inside it starts a new line within the
// same entry. A line may end in a tail: a few words of another colour drawn
// after its last row, which is not part of its text (a marker beside it).
// The block is as tall as its lines need at the width it is given (height
// for width, once any line wraps).
class TextBlock : public QWidget {
 public:
  struct Line {
    QString text;
    QColor ink;
    QFont font;
    int wrap = 0;   // wrapped at this many pixels; 0: not wrapped
    int above = 0;  // pixels of the block's ground above the line
    // Drawn `tail_gap` pixels after the end of the line's last row, in the
    // line's font and `tail_ink`, and cut off where the block ends.
    QString tail{};
    QColor tail_ink{};
    int tail_gap = 0;
  };

  explicit TextBlock(QWidget* parent);
  ~TextBlock() override;

  void add(Line line);
  // Gives line `i` a new text, as a countdown does once a second: the line
  // is measured again and repainted, and the layout is asked again only
  // when the block's height changes (the block stretches across its
  // container, so its width is not the text's).
  void set_text(std::size_t i, const QString& text);
  const std::vector<Line>& lines() const { return lines_; }
  QStringList texts() const;
  // Where line `i` sits at the block's present width: across the whole
  // width, its own height, the space above it not included.
  QRect line_rect(std::size_t i) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Natural;
  struct Measure;
  Natural natural_of(const Line& line) const;
  void shape() const;
  int height_now() const;
  int height_at(std::size_t i, int width) const;
  const Measure& measure(int width) const;

  std::vector<Line> lines_;
  bool any_wrapped_ = false;
  // Each line is broken once at its own wrap width: in any room at least as
  // wide as its widest part it breaks the same way, so at most widths a
  // layout asks about, nothing is laid out again. Layouts ask for the same
  // heights many times, and for several widths while a window is built; the
  // heights are kept per width until the lines or the screen's resolution
  // change.
  mutable std::vector<Natural> natural_;
  mutable std::vector<std::unique_ptr<Measure>> measured_;
  mutable int measured_dpi_ = 0;
};

// A TextBlock in `parent`, on the parent's background as it is now, not
// yet placed.
TextBlock* text_block(QWidget* parent);

// Appends a line in a theme colour and font.
void add_line(TextBlock* block, std::string_view text, std::string_view colour,
              const theme::Font& font, int wrap = 0, int above = 0);

}  // namespace quorcore::ui
