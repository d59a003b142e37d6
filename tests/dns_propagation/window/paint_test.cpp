// Drawing an outcome: the verdict box, the rows, long texts and scrolling.
// paint_result is called directly, as the job runner would.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "quorcore/theme.h"
#include "tests/dns_propagation/window/fixtures.h"

namespace window_test {
namespace {

namespace theme = quorcore::theme;
namespace ui = quorcore::ui;

std::optional<QColor> outline_of(const QWidget* parent, const char* name) {
  const auto frames = named<ui::Frame>(parent, name);
  if (frames.size() != 1) return std::nullopt;
  return frames[0]->outline();
}

TEST(Painting, DisagreementShowsTheJudgementInItsColours) {
  auto p = window_for(std::make_shared<Script>());
  p->paint_result(
      std::vector<ResolverResult>{ok("Cloudflare", {"192.0.2.2", "192.0.2.1"}),
                                  ok("Google", {"192.0.2.1", "192.0.2.2"}), ok("Quad9", {}),
                                  failed("OpenDNS", "timed out"), failed("AdGuard", "")},
      std::nullopt);

  EXPECT_EQ(outline_of(verdict(), "verdictBox"), ui::colour(theme::WARN));
  const auto headline = named(verdict(), "verdictHeadline");
  ASSERT_EQ(headline.size(), 1);
  EXPECT_EQ(headline[0]->text(), "Disagreement \u2014 2 different answers");
  EXPECT_EQ(ink(headline[0]), hex(theme::WARN));
  EXPECT_EQ(headline[0]->font().pointSize(), 13);
  EXPECT_TRUE(headline[0]->font().bold());
  const auto detail = named(verdict(), "verdictDetail");
  ASSERT_EQ(detail.size(), 1);
  EXPECT_TRUE(detail[0]->text().startsWith("Resolvers are returning different results"));
  EXPECT_EQ(ink(detail[0]), hex(theme::INK_2));
  EXPECT_EQ(detail[0]->wrap(), 900);

  EXPECT_EQ(counts_in(verdict()),
            (QStringList{"2\u00d7  192.0.2.1 | 192.0.2.2", "1\u00d7  (no records)"}));
  EXPECT_EQ(members_in(verdict()), (QStringList{"        Cloudflare, Google", "        Quad9"}));
  // Count lines in INK wrapped at 900 pixels 6 below what precedes them,
  // members lines in INK_3 not wrapped directly below; all in MONO_S.
  const auto groups = lines(verdict(), "verdictGroups");
  ASSERT_EQ(groups.size(), 4u);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const bool count = i % 2 == 0;
    EXPECT_EQ(groups[i].ink, ui::colour(count ? theme::INK : theme::INK_3));
    EXPECT_EQ(groups[i].font, ui::font(theme::MONO_S));
    EXPECT_EQ(groups[i].wrap, count ? 900 : 0);
    EXPECT_EQ(groups[i].above, count ? 6 : 0);
  }

  EXPECT_EQ(texts(named(rows(), "rowName")),
            (QStringList{"Cloudflare", "Google", "Quad9", "OpenDNS", "AdGuard"}));
  QStringList dots;
  for (const auto* d : named(rows(), "rowDot")) dots << ink(d);
  EXPECT_EQ(dots, (QStringList{hex(theme::GOOD), hex(theme::GOOD), hex(theme::AMBER),
                               hex(theme::BAD), hex(theme::BAD)}));
  // Each answering row's records in one block, each record a line of its
  // own: CYAN, MONO, wrapped at 900 pixels, 3 pixels above each.
  EXPECT_EQ(named<ui::TextBlock>(rows(), "rowAnswers").size(), 2);
  EXPECT_EQ(answers_in(rows()), (QStringList{"192.0.2.1", "192.0.2.2", "192.0.2.1", "192.0.2.2"}));
  for (const auto& a : lines(rows(), "rowAnswers")) {
    EXPECT_EQ(a.ink, ui::colour(theme::CYAN));
    EXPECT_EQ(a.font, ui::font(theme::MONO));
    EXPECT_EQ(a.wrap, 900);
    EXPECT_EQ(a.above, 3);
  }
  const auto messages = named(rows(), "rowMessage");
  EXPECT_EQ(texts(messages),
            (QStringList{"no records of this type", "timed out", "no records of this type"}));
  for (const auto* m : messages) EXPECT_EQ(ink(m), hex(theme::INK_3));
  for (const auto* r : named<ui::Frame>(rows(), "resolverRow"))
    EXPECT_EQ(r->outline(), ui::colour(theme::LINE));

  EXPECT_EQ(status()->text(), "3 of 5 resolvers answered.");
  EXPECT_EQ(ink(status()), hex(theme::WARN));
}

TEST(Painting, NoAnswerPutsABadHeadlineInAWarnOutline) {
  auto p = window_for(std::make_shared<Script>());
  p->paint_result(
      std::vector<ResolverResult>{failed("Cloudflare", "timed out"), failed("Google", "refused")},
      std::nullopt);
  EXPECT_EQ(outline_of(verdict(), "verdictBox"), ui::colour(theme::WARN));
  const auto headline = named(verdict(), "verdictHeadline");
  ASSERT_EQ(headline.size(), 1);
  EXPECT_EQ(headline[0]->text(), "No resolver answered");
  EXPECT_EQ(ink(headline[0]), hex(theme::BAD));
  EXPECT_TRUE(named<QWidget>(verdict(), "verdictGroups").isEmpty());
  EXPECT_EQ(status()->text(), "0 of 2 resolvers answered.");
  EXPECT_EQ(ink(status()), hex(theme::BAD));
}

TEST(Painting, AgreementHasAGoodOutlineAndNoCountLines) {
  auto p = window_for(std::make_shared<Script>());
  p->paint_result(
      std::vector<ResolverResult>{ok("Cloudflare", {"192.0.2.1"}), failed("Google", "refused")},
      std::nullopt);
  EXPECT_EQ(outline_of(verdict(), "verdictBox"), ui::colour(theme::GOOD));
  EXPECT_EQ(texts(named(verdict(), "verdictHeadline")),
            QStringList{"Agreed \u2014 1 of 2 resolvers"});
  EXPECT_TRUE(named<QWidget>(verdict(), "verdictGroups").isEmpty());
}

// What a resolver or the user supplied reaches the screen with its hidden
// characters as escapes: a reversed file name, a line break that would pass
// for a second record, a terminal escape, a bidi override in a quoted domain.
TEST(Painting, HostileTextShowsAsEscapes) {
  auto p = window_for(std::make_shared<Script>());
  p->paint_result(
      std::vector<ResolverResult>{
          ok("Cloudflare", {"user\u202Egnp.exe", "line one\nline two", "\x1b[31mred"}),
          ok("Google", {"user\u202Egnp.exe", "line one\nline two", "\x1b[31mred"}),
          ok("Quad9", {"line one\r\u200Bline two"}),
          failed("OpenDNS", "bad label in pay\u202Epal..example")},
      std::nullopt);

  EXPECT_EQ(answers_in(rows()).mid(0, 4), (QStringList{"\\x1B[31mred", "line one\\x0Aline two",
                                                       "user\\u202Egnp.exe", "\\x1B[31mred"}));
  EXPECT_EQ(answers_in(rows()).back(), "line one\\x0D\\u200Bline two");
  EXPECT_EQ(texts(named(rows(), "rowMessage")), QStringList{"bad label in pay\\u202Epal..example"});
  EXPECT_EQ(counts_in(verdict()),
            (QStringList{"2\u00d7  \\x1B[31mred | line one\\x0Aline two | user\\u202Egnp.exe",
                         "1\u00d7  line one\\x0D\\u200Bline two"}));
}

// A long answer wraps inside the row at 900 pixels, a word longer than that
// too; a long message keeps one line; the window keeps its width.
TEST(Painting, LongAnswersWrapAndLongMessagesStayOneLine) {
  const std::string spaced = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "verification-token-" + std::to_string(i) + " ";
    return s;
  }();
  const std::string solid(600, 'x');
  const std::string long_error(600, 'e');
  auto p = window_for(std::make_shared<Script>());
  root()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(root()));
  p->paint_result(
      std::vector<ResolverResult>{ok("Cloudflare", {spaced, solid}), failed("Google", long_error)},
      std::nullopt);
  QApplication::processEvents();

  EXPECT_EQ(root()->width(), 1080);
  const auto blocks = named<ui::TextBlock>(rows(), "rowAnswers");
  ASSERT_EQ(blocks.size(), 1);
  ASSERT_EQ(blocks[0]->lines().size(), 2u);
  const int line = QFontMetrics(ui::font(theme::MONO)).lineSpacing();
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(blocks[0]->lines()[i].wrap, 900);
    EXPECT_GE(blocks[0]->line_rect(i).height(), 3 * line) << i;
  }
  EXPECT_EQ(blocks[0]->line_rect(1).top(), blocks[0]->line_rect(0).bottom() + 1 + 3);
  EXPECT_EQ(blocks[0]->height(), blocks[0]->line_rect(1).bottom() + 1);
  const auto messages = named(rows(), "rowMessage");
  ASSERT_EQ(messages.size(), 1);
  EXPECT_LT(messages[0]->height(), 2 * QFontMetrics(messages[0]->font()).lineSpacing());
  EXPECT_EQ(messages[0]->text().size(), 600);
  // Nothing of a row sticks out of the visible list.
  const QWidget* viewport = the<QScrollArea>("scroller_canvas")->viewport();
  for (const auto* row : named<QWidget>(rows(), "resolverRow"))
    EXPECT_LE(row->width(), viewport->width());
}

TEST(Painting, TheWheelOverTheListReachesRowsBelowTheFold) {
  std::vector<ResolverResult> many;
  for (int i = 0; i < 40; ++i) many.push_back(ok("Resolver " + std::to_string(i), {"192.0.2.1"}));
  auto p = window_for(std::make_shared<Script>());
  QWidget* top = root();
  top->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
  p->paint_result(many, std::nullopt);
  QApplication::processEvents();

  auto* canvas = the<QScrollArea>("scroller_canvas");
  QScrollBar* view = canvas->verticalScrollBar();
  ASSERT_GT(view->maximum(), 0);
  const auto names = named(rows(), "rowName");
  const QPoint global = canvas->mapToGlobal(canvas->rect().center());
  for (int notch = 0; notch < 200 && view->value() < view->maximum(); ++notch) {
    // Whatever row is under the pointer now receives the wheel.
    QWidget* under = top->childAt(top->mapFromGlobal(global));
    ASSERT_NE(under, nullptr);
    const QPoint local = under->mapFromGlobal(global);
    QWheelEvent wheel(local, global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(under, &wheel);
  }
  EXPECT_EQ(view->value(), view->maximum());
  const QWidget* last = names.back();
  const QPoint last_in_view = last->mapTo(canvas->viewport(), QPoint(0, 0));
  EXPECT_GE(last_in_view.y(), 0);
  EXPECT_LE(last_in_view.y() + last->height(), canvas->viewport()->height());

  // A new lookup's rows start at the top again, once the old ones are gone
  // as a lookup's start removes them.
  for (QWidget* row : named<QWidget>(rows(), "resolverRow")) delete row;
  p->paint_result(std::vector<ResolverResult>{ok("Cloudflare", {"192.0.2.1"})}, std::nullopt);
  QApplication::processEvents();
  EXPECT_EQ(view->value(), 0);
}

}  // namespace
}  // namespace window_test
