/*
 * Builds the monospaced text box in a window of its own and checks its size, wrapping, scrolling,
 * geometry and colours. Boxed keeps the frame, the editor and the separate scroll bar that
 * mono_box creates, and its show() renders the frame and then lets waiting events run. Tests that
 * change the text process events again before reading the scroll range or the line layout, since
 * both may be brought up to date later.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QWidget>
#include <stdexcept>

#include "quorcore/ui/mono_box.h"
#include "quorcore/ui/place.h"
#include "quorcore/ui/style.h"
#include "tests/quorcore/ui/render.h"

namespace ui = quorcore::ui;
namespace theme = quorcore::theme;
using ui::testing::render;

namespace {

// No line break after the last line, so n lines give n blocks and not one empty block more.
QString numbered_lines(int n) {
  QStringList lines;
  for (int i = 0; i < n; ++i) lines << QStringLiteral("line %1").arg(i);
  return lines.join(QLatin1Char('\n'));
}

// A top-level window holding only the box, at the size it asks for unless
// told otherwise.
struct Boxed {
  QWidget top;
  ui::Frame* frame;
  QPlainTextEdit* text;
  QScrollBar* bar;
  explicit Boxed(int height = 14, std::string_view wrap = "none") {
    std::tie(frame, text) = ui::mono_box(&top, height, wrap);
    ui::place(frame).fill_both().expand();
    // mono_box returns only the frame and the editor, so the bar is looked up by name.
    bar = frame->findChild<QScrollBar*>(QStringLiteral("mono_bar"));
    // The window takes the frame's own wish, so the number of lines asked for decides the height.
    top.resize(frame->sizeHint());
  }
  void show() {
    render(frame);
    QApplication::processEvents();
  }
};

TEST(MonoBox, IsAsManyLinesHighAsAsked) {
  for (int lines : {1, 5, 14}) {
    SCOPED_TRACE(lines);
    Boxed box(lines);
    box.text->setPlainText(numbered_lines(lines));
    box.show();
    // QPlainTextEdit scrolls in lines, not pixels: a maximum of 0 means everything is visible, and
    // 1 means one line is hidden.
    EXPECT_EQ(box.text->verticalScrollBar()->maximum(), 0) << "all lines fit";
    box.text->setPlainText(numbered_lines(lines + 1));
    QApplication::processEvents();
    EXPECT_EQ(box.text->verticalScrollBar()->maximum(), 1) << "one line more scrolls by one";
  }
}

TEST(MonoBox, HeightBelowOneLineMeansOne) {
  Boxed zero(0), one(1);
  EXPECT_EQ(zero.frame->sizeHint(), one.frame->sizeHint());
}

TEST(MonoBox, UnfixedWidthHoldsEightyCharacters) {
  Boxed box;
  const double zero = QFontMetricsF(box.text->font()).horizontalAdvance(QLatin1Char('0'));
  box.show();
  // At least 80 characters but not 81, which leaves room for rounding a fractional character width
  // up to whole pixels.
  EXPECT_GE(box.text->viewport()->width(), 80 * zero);
  EXPECT_LT(box.text->viewport()->width(), 81 * zero);
}

TEST(MonoBox, WrapModes) {
  struct Case {
    const char* wrap;
    int first_line_fill;  // characters on the first line, relative to what fits
    bool long_word_breaks;
  };
  // A first word two short of the width, a blank, then a longer word.
  const Case cases[] = {{"none", 0, false}, {"char", 0, true}, {"word", -1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wrap);
    Boxed box(4, c.wrap);
    box.top.resize(300, box.top.height());
    box.show();
    const double zero = QFontMetricsF(box.text->font()).horizontalAdvance(QLatin1Char('0'));
    // Rounded down to whole characters; the case table counts from this number.
    const int fits = static_cast<int>(box.text->viewport()->width() / zero);
    ASSERT_GT(fits, 5);

    // If 30 characters fit, this is 28 x, a blank and five y. Mode "char" fills the line with 30,
    // taking one y along. Mode "word" breaks after the blank and leaves 29, hence the -1 in the
    // table.
    box.text->setPlainText(QString(fits - 2, QLatin1Char('x')) + QStringLiteral(" yyyyy"));
    QApplication::processEvents();
    const QTextLayout* layout = box.text->document()->firstBlock().layout();
    if (std::string_view(c.wrap) == "none") {
      EXPECT_EQ(layout->lineCount(), 1);
    } else {
      ASSERT_GE(layout->lineCount(), 2);
      EXPECT_EQ(layout->lineAt(0).textLength(), fits + c.first_line_fill);
    }

    // A word of twice the width has no blank to break at, so "word" must also split it, and only
    // "none" keeps it on one line.
    box.text->setPlainText(QString(2 * fits, QLatin1Char('z')));
    QApplication::processEvents();
    EXPECT_EQ(box.text->document()->firstBlock().layout()->lineCount() > 1, c.long_word_breaks);
  }
  QWidget top;
  // Mode names are matched exactly, including case.
  EXPECT_THROW(ui::mono_box(&top, 14, "Word"), std::invalid_argument);
  // The mode is rejected before any child widget stays on the parent.
  EXPECT_TRUE(top.children().isEmpty());
}

TEST(MonoBox, BarAndTextFollowEachOther) {
  Boxed box(10);
  box.text->setPlainText(numbered_lines(100));
  box.show();
  QScrollBar* view = box.text->verticalScrollBar();
  ASSERT_GT(view->maximum(), 0);
  EXPECT_EQ(box.bar->maximum(), view->maximum());
  EXPECT_EQ(box.bar->pageStep(), view->pageStep());
  // At the top: the CARD slider over its GROUND trough.
  const QImage bar = render(box.bar);
  EXPECT_EQ(QColor(bar.pixel(bar.width() / 2, 2)), ui::colour(theme::CARD));
  EXPECT_EQ(QColor(bar.pixel(bar.width() / 2, bar.height() - 2)), ui::colour(theme::GROUND));

  // Moved first from the outer bar and then from the editor's own bar, as the two must drive each
  // other without falling out of step.
  box.bar->setValue(30);
  // The text position at the viewport's top left corner tells which line is the first one visible.
  EXPECT_EQ(box.text->cursorForPosition(QPoint(0, 0)).blockNumber(), 30);
  view->setValue(60);
  EXPECT_EQ(box.bar->value(), 60);

  // Shrinking the text clamps both, and the text stays where the clamp says.
  box.text->setPlainText(numbered_lines(20));
  QApplication::processEvents();
  EXPECT_EQ(box.bar->maximum(), view->maximum());
  EXPECT_EQ(box.bar->value(), view->value());
}

TEST(MonoBox, BarHoldsTheRightEdgeAndTheTextGivesWay) {
  Boxed box;
  box.show();
  const int bar_width = box.bar->width();
  EXPECT_GT(bar_width, 0);
  // The outline takes one pixel on each side, so at bar_width + 2 the bar has the whole inside and
  // the text is left with width 0.
  for (int width : {box.frame->width(), 300, bar_width + 10, bar_width + 2}) {
    SCOPED_TRACE(width);
    box.top.resize(width, 200);
    box.show();
    const QRect inside = box.frame->rect().adjusted(1, 1, -1, -1);  // within the outline
    EXPECT_EQ(box.bar->geometry(),
              QRect(inside.right() - bar_width + 1, inside.top(), bar_width, inside.height()));
    EXPECT_EQ(box.text->geometry(),
              QRect(inside.left(), inside.top(), inside.width() - bar_width, inside.height()));
  }
}

TEST(MonoBox, IsEditableFlatAndInTheBoxColours) {
  Boxed box(3);
  box.top.show();
  // The insertion cursor is painted only while the editor has the focus, and for that its window
  // must be active.
  QApplication::setActiveWindow(&box.top);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&box.top));
  box.text->setFocus();
  QTest::keyClicks(box.text, "typed");
  EXPECT_EQ(box.text->toPlainText(), QStringLiteral("typed"));
  EXPECT_FALSE(box.text->isReadOnly());
  EXPECT_EQ(box.text->font(), ui::font(theme::MONO));
  EXPECT_EQ(box.text->palette().color(QPalette::Text), ui::colour(theme::INK_2));

  // Rendered straight after the typing, while the cursor is in the visible part of its blinking.
  const QImage image = render(box.frame);
  EXPECT_EQ(QColor(image.pixel(0, 0)), ui::colour(theme::LINE));
  // Padding, 10 pixels left and 8 above, on the field colour.
  EXPECT_EQ(QColor(image.pixel(5, 4)), ui::colour(theme::CARD_2));
  // One pixel of outline plus the padding on each axis.
  EXPECT_EQ(box.text->viewport()->mapTo(box.frame, QPoint(0, 0)), QPoint(1 + 10, 1 + 8));

  // The insertion cursor, right after typing, in INK.
  const QRect cursor =
      box.text->cursorRect().translated(box.text->viewport()->mapTo(box.frame, QPoint(0, 0)));
  EXPECT_EQ(QColor(image.pixel(cursor.left(), cursor.center().y())), ui::colour(theme::INK));
}

}  // namespace
