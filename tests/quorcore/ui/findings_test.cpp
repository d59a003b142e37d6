/*
 * Builds finding rows in a column and checks their colours, texts, spacing and wrapping. Labels
 * are found by object name inside the row, and colours are checked in two ways: from the palette,
 * which tells what was set, and from rendered pixels, which tell what was drawn. Rendering also
 * carries out the layout, so it comes before positions or sizes are compared.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>
#include <string>

#include "quorcore/text.h"
#include "quorcore/ui/findings.h"
#include "quorcore/ui/label.h"
#include "quorcore/ui/place.h"
#include "quorcore/ui/style.h"
#include "tests/quorcore/ui/render.h"

namespace ui = quorcore::ui;
namespace theme = quorcore::theme;
using ui::testing::render;

namespace {

// Null if the row has no such label; the test of the optional lines relies on that to see that a
// line was left out.
ui::Label* part(QWidget* row, const char* name) {
  return row->findChild<ui::Label*>(QString::fromLatin1(name));
}

QColor ink(const QWidget* w) {
  return w->palette().color(QPalette::WindowText);
}

// Wants an exact match, so it suits a filled shape such as the dot, whose inner pixels are
// unmixed, but not small text.
bool has_colour(const QImage& image, const QColor& c) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (QColor(image.pixel(x, y)) == c) return true;
  return false;
}

// A column on GROUND as wide as a report window, the row stacked in it.
struct Column {
  QWidget top;
  ui::Frame* list;
  // The frame is created as a child of top in the initializer list, so top must stay declared
  // before list.
  Column() : list(ui::frame(&top, theme::GROUND)) {
    ui::place(list).fill_both().expand();
    top.resize(900, 400);
  }
};

TEST(FindingRow, SeverityColoursTheDotAndTheUpperCasedWord) {
  struct Case {
    const char* severity;
    std::string_view colour;
    const char* word;
  };
  // The colour is looked up by the exact lower-case word: "Medium" gets the faint INK_3 like an
  // unknown severity, though its shown text is the same as for "medium". Upper-casing may lengthen
  // a word, as "straße" becomes "STRASSE", and empty text stays empty.
  const Case cases[] = {
      {"medium", theme::AMBER, "MEDIUM"},  {"critical", theme::BAD, "CRITICAL"},
      {"notice", theme::CYAN, "NOTICE"},   {"ok", theme::GOOD, "OK"},
      {"Medium", theme::INK_3, "MEDIUM"},  {"bogus", theme::INK_3, "BOGUS"},
      {"straße", theme::INK_3, "STRASSE"}, {"", theme::INK_3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.severity);
    Column col;
    ui::Frame* row = ui::finding_row(col.list, c.severity, "Title", "Detail");
    EXPECT_EQ(ink(part(row, "finding_dot")), ui::colour(c.colour));
    EXPECT_EQ(ink(part(row, "finding_severity")), ui::colour(c.colour));
    EXPECT_EQ(part(row, "finding_severity")->text(), QString::fromUtf8(c.word));
    EXPECT_EQ(ink(part(row, "finding_title")), ui::colour(theme::INK));
  }
}

// Small text is all edges, so its pixels mix the ink with the card: a warm
// pixel on the blue card is enough.
bool has_warm_pixel(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c(image.pixel(x, y));
      // A pixel of 200, 150, 60 passes, as 200 is above 140 and 150 above 60. A grey of 120, 120,
      // 120 fails, since red would have to exceed 200.
      if (c.red() > c.blue() + 80 && c.green() > c.blue()) return true;
    }
  return false;
}

TEST(FindingRow, MediumDotAndWordAreDrawnInAmberAtTheEdges) {
  Column col;
  ui::Frame* row =
      ui::finding_row(col.list, "medium", "Weak policy", "p=none lets spoofed mail through.");
  // Rendering the whole row first lays out its labels, which are then drawn and measured one by
  // one.
  const QImage whole = render(row);
  ui::Label* dot = part(row, "finding_dot");
  ui::Label* word = part(row, "finding_severity");
  EXPECT_TRUE(has_colour(render(dot), ui::colour(theme::AMBER)));
  EXPECT_TRUE(has_warm_pixel(render(word)));
  // The word sits at the inner frame's right edge, the dot at its left.
  const QPoint word_end = word->mapTo(row, QPoint(word->width(), 0));
  const QPoint dot_start = dot->mapTo(row, QPoint(0, 0));
  // mapTo was given the word's width, which is one past its last pixel, so no + 1 is needed
  // against the row's width less the 14 of padding.
  EXPECT_EQ(word_end.x(), row->width() - 14);
  EXPECT_EQ(dot_start.x(), 14);
  EXPECT_EQ(whole.size(), row->size());
}

TEST(FindingRow, RowLeavesOnePixelOfTheParentAroundIt) {
  Column col;
  ui::Frame* row = ui::finding_row(col.list, "high", "Title", "Detail");
  const QImage image = render(col.list);
  // In a list 900 wide the row is 898 wide and covers columns 1 to 898. Columns 0 and 899
  // therefore show the parent's GROUND, while 1 and 898 show CARD.
  EXPECT_EQ(row->geometry(), QRect(1, 1, col.list->width() - 2, row->height()));
  EXPECT_EQ(QColor(image.pixel(0, 0)), ui::colour(theme::GROUND));
  EXPECT_EQ(QColor(image.pixel(1, 1)), ui::colour(theme::CARD));
  EXPECT_EQ(QColor(image.pixel(col.list->width() - 1, 5)), ui::colour(theme::GROUND));
  EXPECT_EQ(QColor(image.pixel(col.list->width() - 2, 5)), ui::colour(theme::CARD));
  EXPECT_EQ(QColor(image.pixel(5, row->geometry().bottom() + 1)), ui::colour(theme::GROUND));
}

TEST(FindingRow, OptionalLinesFollowTheDetailIndentedAndSpaced) {
  struct Case {
    const char* name;
    std::optional<std::string_view> fix, evidence;
    bool shows_fix, shows_evidence;
  };
  // An empty text counts as absent, just like nullopt, so it leaves neither a label nor a gap
  // behind.
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt, false, false},
      {"both empty", "", "", false, false},
      {"fix only", "Publish p=reject.", std::nullopt, true, false},
      {"evidence only", std::nullopt, "v=DMARC1; p=none", false, true},
      {"both", "Publish p=reject.", "v=DMARC1; p=none", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Column col;
    ui::Frame* row = ui::finding_row(col.list, "medium", "Title", "Detail", c.fix, c.evidence);
    render(row);
    ui::Label* top_word = part(row, "finding_title");
    ui::Label* detail = part(row, "finding_detail");
    ui::Label* evidence = part(row, "finding_evidence");
    ui::Label* fix = part(row, "finding_fix");
    ASSERT_NE(detail, nullptr);
    // Asserted, not just expected, because the checks below branch on these pointers.
    ASSERT_EQ(evidence != nullptr, c.shows_evidence);
    ASSERT_EQ(fix != nullptr, c.shows_fix);

    QWidget* inner = detail->parentWidget();
    QWidget* top_line = top_word->parentWidget();
    EXPECT_EQ(top_line->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(detail->x(), 20);
    EXPECT_EQ(detail->width(), inner->width() - 20);
    EXPECT_EQ(detail->y(), top_line->geometry().bottom() + 1 + 4);
    EXPECT_EQ(ink(detail), ui::colour(theme::INK_2));
    // The lowest line so far. Evidence comes before the fix, so the fix is measured from the
    // evidence when there is some and from the detail otherwise.
    QWidget* last = detail;
    if (evidence) {
      EXPECT_EQ(evidence->x(), 20);
      EXPECT_EQ(evidence->y(), last->geometry().bottom() + 1 + 3);
      EXPECT_EQ(ink(evidence), ui::colour(theme::CYAN));
      EXPECT_EQ(evidence->font(), ui::font(theme::MONO_S));
      last = evidence;
    }
    if (fix) {
      EXPECT_EQ(fix->text(), QStringLiteral("Fix: Publish p=reject."));
      EXPECT_EQ(fix->x(), 20);
      EXPECT_EQ(fix->y(), last->geometry().bottom() + 1 + 3);
      EXPECT_EQ(ink(fix), ui::colour(theme::GOOD));
      last = fix;
    }
    // The inner frame ends 10 pixels above the row's end, with the last line.
    EXPECT_EQ(inner->geometry(), QRect(14, 10, row->width() - 28, last->geometry().bottom() + 1));
    // 10 pixels above the inner frame and 10 below it.
    EXPECT_EQ(row->height(), inner->height() + 20);
  }
}

TEST(FindingRow, EvidenceShowsItsFirstFourHundredCharacters) {
  // Two, three and four bytes each, so a byte count would cut elsewhere.
  std::string evidence;
  while (quorcore::text::length(evidence) < 1000) evidence += "é€𝄞";
  // Each pass adds three characters, so the loop stops at 1002 and the cut brings that to 1000.
  evidence = std::string(quorcore::text::cut(evidence, 1000));
  Column col;
  ui::Frame* row = ui::finding_row(col.list, "info", "Title", "Detail", std::nullopt, evidence);
  const QString shown = part(row, "finding_evidence")->text();
  // Counted as UCS-4 because QString stores the clef as two units: these 400 characters hold 133
  // clefs, so size() would give 533.
  EXPECT_EQ(shown.toUcs4().size(), 400);
  // A prefix, so nothing is added to mark the cut.
  EXPECT_TRUE(QString::fromStdString(evidence).startsWith(shown));
}

TEST(FindingRow, DetailWrapsAt760PixelsWhileTheTitleStaysOnOneLine) {
  const std::string words = [] {
    std::string s;
    // 60 times 16 characters make 960, far more than fits on one line of 760 pixels.
    for (int i = 0; i < 60; ++i) s += "resolver answer ";
    return s;
  }();
  Column col;
  // Wider than 760, so that the detail wraps at its own limit and not at the window's edge.
  col.top.resize(1400, 600);
  ui::Frame* row = ui::finding_row(col.list, "low", words, words);
  render(row);
  ui::Label* title = part(row, "finding_title");
  ui::Label* detail = part(row, "finding_detail");
  // Less than two line heights means a single line, whatever small padding the label adds.
  EXPECT_LT(title->height(), 2 * QFontMetrics(title->font()).height());
  EXPECT_EQ(detail->wrap(), 760);
  EXPECT_GE(detail->height(), 3 * QFontMetrics(detail->font()).height());
}

}  // namespace
