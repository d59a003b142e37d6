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

  EXPECT_EQ(outline_of(p->verdict, "verdictBox"), ui::colour(theme::WARN));
  const auto headline = named(p->verdict, "verdictHeadline");
  ASSERT_EQ(headline.size(), 1);
  EXPECT_EQ(headline[0]->text(), "Disagreement \u2014 2 different answers");
  EXPECT_EQ(ink(headline[0]), hex(theme::WARN));
  EXPECT_EQ(headline[0]->font().pointSize(), 13);
  EXPECT_TRUE(headline[0]->font().bold());
  const auto detail = named(p->verdict, "verdictDetail");
  ASSERT_EQ(detail.size(), 1);
  EXPECT_TRUE(detail[0]->text().startsWith("Resolvers are returning different results"));
  EXPECT_EQ(ink(detail[0]), hex(theme::INK_2));
  EXPECT_EQ(detail[0]->wrap(), 900);

  const auto counts = named(p->verdict, "verdictCount");
  const auto members = named(p->verdict, "verdictMembers");
  EXPECT_EQ(texts(counts),
            (QStringList{"2\u00d7  192.0.2.1 | 192.0.2.2", "1\u00d7  (no records)"}));
  EXPECT_EQ(texts(members), (QStringList{"        Cloudflare, Google", "        Quad9"}));
  for (const auto* l : counts) EXPECT_EQ(ink(l), hex(theme::INK));
  for (const auto* l : members) EXPECT_EQ(ink(l), hex(theme::INK_3));

  EXPECT_EQ(texts(named(p->rows.inner, "rowName")),
            (QStringList{"Cloudflare", "Google", "Quad9", "OpenDNS", "AdGuard"}));
  QStringList dots;
  for (const auto* d : named(p->rows.inner, "rowDot")) dots << ink(d);
  EXPECT_EQ(dots, (QStringList{hex(theme::GOOD), hex(theme::GOOD), hex(theme::AMBER),
                               hex(theme::BAD), hex(theme::BAD)}));
  const auto answers = named(p->rows.inner, "rowAnswer");
  EXPECT_EQ(texts(answers), (QStringList{"192.0.2.1", "192.0.2.2", "192.0.2.1", "192.0.2.2"}));
  for (const auto* a : answers) EXPECT_EQ(ink(a), hex(theme::CYAN));
  const auto messages = named(p->rows.inner, "rowMessage");
  EXPECT_EQ(texts(messages),
            (QStringList{"no records of this type", "timed out", "no records of this type"}));
  for (const auto* m : messages) EXPECT_EQ(ink(m), hex(theme::INK_3));
  for (const auto* r : named<ui::Frame>(p->rows.inner, "resolverRow"))
    EXPECT_EQ(r->outline(), ui::colour(theme::LINE));

  EXPECT_EQ(p->app.status->text(), "3 of 5 resolvers answered.");
  EXPECT_EQ(ink(p->app.status), hex(theme::WARN));
}

TEST(Painting, NoAnswerPutsABadHeadlineInAWarnOutline) {
  auto p = window_for(std::make_shared<Script>());
  p->paint_result(
      std::vector<ResolverResult>{failed("Cloudflare", "timed out"), failed("Google", "refused")},
      std::nullopt);
  EXPECT_EQ(outline_of(p->verdict, "verdictBox"), ui::colour(theme::WARN));
  const auto headline = named(p->verdict, "verdictHeadline");
  ASSERT_EQ(headline.size(), 1);
  EXPECT_EQ(headline[0]->text(), "No resolver answered");
  EXPECT_EQ(ink(headline[0]), hex(theme::BAD));
  EXPECT_TRUE(named(p->verdict, "verdictCount").isEmpty());
  EXPECT_EQ(p->app.status->text(), "0 of 2 resolvers answered.");
  EXPECT_EQ(ink(p->app.status), hex(theme::BAD));
}

TEST(Painting, AgreementHasAGoodOutlineAndNoCountLines) {
  auto p = window_for(std::make_shared<Script>());
  p->paint_result(
      std::vector<ResolverResult>{ok("Cloudflare", {"192.0.2.1"}), failed("Google", "refused")},
      std::nullopt);
  EXPECT_EQ(outline_of(p->verdict, "verdictBox"), ui::colour(theme::GOOD));
  EXPECT_EQ(texts(named(p->verdict, "verdictHeadline")),
            QStringList{"Agreed \u2014 1 of 2 resolvers"});
  EXPECT_TRUE(named(p->verdict, "verdictCount").isEmpty());
  EXPECT_TRUE(named(p->verdict, "verdictMembers").isEmpty());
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

  EXPECT_EQ(
      texts(named(p->rows.inner, "rowAnswer")).mid(0, 4),
      (QStringList{"\\x1B[31mred", "line one\\x0Aline two", "user\\u202Egnp.exe", "\\x1B[31mred"}));
  EXPECT_EQ(texts(named(p->rows.inner, "rowAnswer")).back(), "line one\\x0D\\u200Bline two");
  EXPECT_EQ(texts(named(p->rows.inner, "rowMessage")),
            QStringList{"bad label in pay\\u202Epal..example"});
  EXPECT_EQ(texts(named(p->verdict, "verdictCount")),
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
  p->app.root->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(p->app.root));
  p->paint_result(
      std::vector<ResolverResult>{ok("Cloudflare", {spaced, solid}), failed("Google", long_error)},
      std::nullopt);
  QApplication::processEvents();

  EXPECT_EQ(p->app.root->width(), 1080);
  const auto answers = named(p->rows.inner, "rowAnswer");
  ASSERT_EQ(answers.size(), 2);
  const int line = QFontMetrics(answers[0]->font()).lineSpacing();
  for (const auto* a : answers) {
    EXPECT_EQ(a->wrap(), 900);
    EXPECT_GE(a->height(), 3 * line) << a->text().left(20).toStdString();
  }
  const auto messages = named(p->rows.inner, "rowMessage");
  ASSERT_EQ(messages.size(), 1);
  EXPECT_LT(messages[0]->height(), 2 * QFontMetrics(messages[0]->font()).lineSpacing());
  EXPECT_EQ(messages[0]->text().size(), 600);
  // Nothing of a row sticks out of the visible list.
  for (const auto* row : named<QWidget>(p->rows.inner, "resolverRow"))
    EXPECT_LE(row->width(), p->rows.canvas->viewport()->width());
}

TEST(Painting, TheWheelOverTheListReachesRowsBelowTheFold) {
  std::vector<ResolverResult> many;
  for (int i = 0; i < 40; ++i) many.push_back(ok("Resolver " + std::to_string(i), {"192.0.2.1"}));
  auto p = window_for(std::make_shared<Script>());
  p->app.root->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(p->app.root));
  p->paint_result(many, std::nullopt);
  QApplication::processEvents();

  QScrollBar* view = p->rows.canvas->verticalScrollBar();
  ASSERT_GT(view->maximum(), 0);
  const auto names = named(p->rows.inner, "rowName");
  QWidget* root = p->app.root;
  const QPoint global = p->rows.canvas->mapToGlobal(p->rows.canvas->rect().center());
  for (int notch = 0; notch < 200 && view->value() < view->maximum(); ++notch) {
    // Whatever row is under the pointer now receives the wheel.
    QWidget* under = root->childAt(root->mapFromGlobal(global));
    ASSERT_NE(under, nullptr);
    const QPoint local = under->mapFromGlobal(global);
    QWheelEvent wheel(local, global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(under, &wheel);
  }
  EXPECT_EQ(view->value(), view->maximum());
  const QWidget* last = names.back();
  const QPoint last_in_view = last->mapTo(p->rows.canvas->viewport(), QPoint(0, 0));
  EXPECT_GE(last_in_view.y(), 0);
  EXPECT_LE(last_in_view.y() + last->height(), p->rows.canvas->viewport()->height());

  // A new lookup's rows start at the top again.
  p->domain->setText("next.example");
  p->rows.clear();
  p->paint_result(std::vector<ResolverResult>{ok("Cloudflare", {"192.0.2.1"})}, std::nullopt);
  QApplication::processEvents();
  EXPECT_EQ(view->value(), 0);
}

}  // namespace
}  // namespace window_test
