// TextBlock against the Labels it stands in for: the same lines stacked as
// Labels and drawn as one block must give the same picture.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "quorcore/ui/frame.h"
#include "quorcore/ui/label.h"
#include "quorcore/ui/place.h"
#include "quorcore/ui/style.h"
#include "quorcore/ui/text_block.h"
#include "quorcore/ui/widgets.h"
#include "tests/quorcore/ui/render.h"

namespace ui = quorcore::ui;
namespace theme = quorcore::theme;

namespace {

// One line of text as both sides draw it. A wrap of 0 means the line is not wrapped; above is the
// space over the line, used as the label's top margin.
struct Spec {
  const char* name;
  std::string text;
  std::string_view ink;
  theme::Font font;
  int wrap;
  int above;
};

// Forty words joined by spaces, from verification-token-0 to verification-token-39, with a space
// left at the end as well.
std::string spaced_tokens() {
  std::string s;
  for (int i = 0; i < 40; ++i) s += "verification-token-" + std::to_string(i) + " ";
  return s;
}

// The backslashes in the escapes entry are doubled, so the text holds visible sequences such as
// \\x0A and no control characters. The runs of 600 equal letters offer no space to break at, once
// with a wrap and once without.
const Spec SPECS[] = {
    {"short answer", "192.0.2.1", theme::CYAN, theme::MONO, 900, 3},
    {"words that wrap", spaced_tokens(), theme::CYAN, theme::MONO, 900, 3},
    {"a word wider than the wrap", std::string(600, 'x'), theme::CYAN, theme::MONO, 900, 3},
    {"empty answer", "", theme::CYAN, theme::MONO, 900, 3},
    {"escapes", "user\\u202Egnp.exe line one\\x0Aline two \\x1B[31mred", theme::CYAN, theme::MONO,
     900, 3},
    {"right to left, wrapped", "\u0645\u062B\u0627\u0644 \u0627\u062E\u062A\u0628\u0627\u0631 x",
     theme::CYAN, theme::MONO, 900, 3},
    {"other scripts", "\u4F8B\u3048 \u043F\u0440\u0438\u043C\u0435\u0440 caf\u00E9 \U0001F642 x",
     theme::CYAN, theme::MONO, 900, 3},
    {"count line", "2\u00d7  192.0.2.1 | 192.0.2.2", theme::INK, theme::MONO_S, 900, 6},
    {"members line", "        Cloudflare, Google", theme::INK_3, theme::MONO_S, 0, 0},
    {"long line, not wrapped", std::string(600, 'e'), theme::INK_3, theme::MONO_S, 0, 3},
    {"empty, not wrapped", "", theme::INK_3, theme::MONO_S, 0, 2},
    {"another face", "Agreed \u2014 11 of 11", theme::GOOD, {theme::SANS, 13, true}, 0, 4},
};

// A CARD frame `width` pixels wide and as tall as its contents need there,
// shown and drawn.
QImage shown(ui::Frame* frame, int width) {
  // The height is asked for at this exact width before the size is fixed, because wrapped lines
  // need more height in a narrow frame. The frames passed in here have no parent, so rendering
  // shows each as its own window.
  frame->setFixedSize(width, frame->heightForWidth(width));
  return ui::testing::render(frame);
}

TEST(TextBlock, DrawsItsLinesPixelForPixelAsStackedLabelsDo) {
  // With the indent of 20, a width of 1000 leaves more room than the wrap of 900 and 919 leaves
  // less, so both limits get used. The narrow widths force breaks inside words.
  for (const int width : {1000, 919, 500, 120, 40}) {
    SCOPED_TRACE(width);
    ui::Frame* labels = ui::frame(nullptr, theme::CARD);
    // Neither frame has a parent to own it, so both are deleted at the end of each round.
    ui::Frame* block_frame = ui::frame(nullptr, theme::CARD);
    ui::TextBlock* block = ui::text_block(block_frame);
    for (const Spec& s : SPECS) {
      ui::Label* l = ui::label(labels, s.text, s.ink, s.font);
      // A label wraps only once set_wrap is called, while add_line takes the 0 as it is.
      if (s.wrap) l->set_wrap(s.wrap);
      ui::place(l).stretch_x().indent(20).margin_top(s.above);
      ui::add_line(block, s.text, s.ink, s.font, s.wrap, s.above);
    }
    // The block is indented once as a whole; on the other side each label carries the same indent
    // itself.
    ui::place(block).stretch_x().indent(20);

    EXPECT_EQ(block_frame->heightForWidth(width), labels->heightForWidth(width));
    const QImage expected = shown(labels, width);
    const QImage got = shown(block_frame, width);
    // The loops below read both images at the same coordinates, so a difference in size has to
    // stop the test first.
    ASSERT_EQ(got.size(), expected.size());
    int differ = 0;
    // Counts the differing pixels and checks the total once, so a bad width gives one failure with
    // a number and not one for every pixel.
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x) differ += got.pixel(x, y) != expected.pixel(x, y);
    EXPECT_EQ(differ, 0);
    // On a mismatch both pictures go to the working directory, for width 500 as text_block_500.png
    // and text_block_500_labels.png.
    if (differ) {
      got.save(QStringLiteral("text_block_%1.png").arg(width));
      expected.save(QStringLiteral("text_block_%1_labels.png").arg(width));
    }
    delete labels;
    delete block_frame;
  }
}

// Aligned left whatever the script: a right-to-left line that is not wrapped
// starts at the left edge too (a QLabel would move it to the right).
TEST(TextBlock, RightToLeftTextStaysAtTheLeft) {
  ui::Frame* frame = ui::frame(nullptr, theme::CARD);
  ui::TextBlock* block = ui::text_block(frame);
  ui::add_line(block, "\u0645\u062B\u0627\u0644 x", theme::INK, theme::MONO_S);
  ui::place(block).stretch_x();
  const QImage image = shown(frame, 500);
  // The frame's own colour tells paper from text: a pixel that differs from it counts as drawn.
  const QRgb ground = ui::colour(theme::CARD).rgb();
  int left = 0, right = 0;
  // The short line must fit within the first 100 of 500 pixels. Were it aligned right, its pixels
  // would be counted in right.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != ground) ++(x < 100 ? left : right);
  EXPECT_GT(left, 0);
  EXPECT_EQ(right, 0);
  delete frame;
}

TEST(TextBlock, KeepsItsLinesAndTheirLooks) {
  QWidget top;
  ui::set_ground(&top, theme::CARD);
  ui::TextBlock* block = ui::text_block(&top);
  EXPECT_EQ(ui::ground_of(block), ui::colour(theme::CARD));
  // The height depends on the width only when some line wraps: not for an empty block, still not
  // after the unwrapped line, but from the first line with a wrap on.
  EXPECT_FALSE(block->hasHeightForWidth());
  ui::add_line(block, "members", theme::INK_3, theme::MONO_S);
  EXPECT_FALSE(block->hasHeightForWidth());
  ui::add_line(block, "count", theme::INK, theme::MONO_S, 900, 6);
  EXPECT_TRUE(block->hasHeightForWidth());
  EXPECT_EQ(block->texts(), (QStringList{"members", "count"}));
  // Stops the test here if a line is absent, since the checks below index the second one.
  ASSERT_EQ(block->lines().size(), 2u);
  EXPECT_EQ(block->lines()[1].ink, ui::colour(theme::INK));
  EXPECT_EQ(block->lines()[1].font.pointSize(), 7);
  EXPECT_EQ(block->lines()[1].wrap, 900);
  EXPECT_EQ(block->lines()[1].above, 6);
  // Never wider than the room it gets: long lines wrap or are cut off.
  EXPECT_EQ(block->minimumSizeHint().width(), 0);
}

}  // namespace
