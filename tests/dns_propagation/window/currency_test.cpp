// What the window shows from the zone's own servers: which answer is
// current, the markers, the forecast and its countdown, the mended verdicts,
// and "Check again when due". Whole lookups on the virtual engine, each on
// the window's job thread as the user would start it.
#include <gtest/gtest.h>

#include <QCheckBox>

#include "quorcore/store.h"
#include "quorcore/theme.h"
#include "tests/dns_propagation/window/currency_fixtures.h"

namespace window_test {
namespace {

namespace theme = quorcore::theme;
namespace ui = quorcore::ui;
using Kind = Held::Kind;

// The verdict's own text for an agreement. It is expected where the zone's servers confirm the
// answer and also where they were not asked or could not be reached.
const QString PART_AGREED_DETAIL = QStringLiteral(
    "Everything that answered gave the same result. If you have just made a change, it has "
    "propagated.");
// Holds only while both servers of a.test give the same serial. When they differ, just the server
// with the current copy is named, as in OutOfSync. It must stand above STATES, which copies it
// during start-up.
const QString SOURCE = QStringLiteral(
    "Current answer from a.test's name servers ns1.a.test, ns2.a.test, serial 2024020201");

// Cloudflare, Google and Quad9 still hold the old address, 200 s more.
void split(ViewWorld& w) {
  // Addresses missing from held fall back to otherwise, so the remaining five resolvers give the
  // current answer with 300 s left.
  for (const char* ip : {"1.1.1.1", "8.8.8.8", "9.9.9.9"}) w.held[ip] = {Kind::old_address, 200};
}

// One arrangement of the world and what the window must show for it. Fields left out of an entry
// keep the defaults given here, and for some of them an empty value means that the check is
// skipped or loosened.
struct State {
  const char* name{};
  // A plain function pointer, so an entry may use a named function such as split or a lambda
  // without captures.
  void (*arrange)(ViewWorld&){};
  const char* domain = "www.a.test";
  bool view = true;
  // The verdict box: headline, its colour and the frame's, the detail
  // (empty: not checked), and the currency block.
  QString headline{};
  // One colour serves for both the headline and the frame, which must match in every state listed
  // here.
  std::string_view colour{};
  QString detail{};
  // When this is empty the test asks only that the block has some text, whatever it says.
  QStringList currency{};   // "%by" stands for the forecast's time of day
  QStringList marks{};      // the groups' markers in the verdict's order
  QStringList row_lines{};  // the rows' currency lines (empty: none)
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of State.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const State& s, std::ostream* os) {
  *os << s.name;
}

// The time of day depends on the local time zone, so it cannot be written into the table and is
// filled in when the test runs.
QString with_time(QString text, std::int64_t due) {
  return text.replace(QStringLiteral("%by"), time_of_day(due));
}

const std::int64_t START = 1'800'000'000;

const State STATES[] = {
    {.name = "ViewOff",
     .arrange = [](ViewWorld&) {},
     .view = false,
     .headline = "Agreed \u2014 8 of 8 resolvers",
     .colour = theme::GOOD,
     .detail = PART_AGREED_DETAIL,
     .currency = {"The zone's name servers were not asked, so which answer is current is not "
                  "shown."}},
    {.name = "ViewFailed",
     .arrange =
         [](ViewWorld& w) {
           // Both servers have to be dead, for one that still answers could tell the current
           // answer. The resolvers reply from held and otherwise, not from the zone, and so still
           // agree.
           w.tree.dead("192.0.2.53", "Connection refused");
           w.tree.dead("192.0.2.54", "Connection refused");
         },
     .headline = "Agreed \u2014 8 of 8 resolvers",
     .colour = theme::GOOD,
     .detail = PART_AGREED_DETAIL},
    {.name = "SplitCurrentAndStale",
     .arrange = split,
     .headline = "Disagreement \u2014 2 different answers",
     .colour = theme::WARN,
     .currency = {SOURCE,
                  "All resolvers should give the current answer by %by, in at most 3 min "
                  "20 s."},
     .marks = {"current", "stale"},
     .row_lines = {"stale \u2014 should refresh in 3 min 20 s",
                   "stale \u2014 should refresh in 3 min 20 s",
                   "stale \u2014 should refresh in 3 min 20 s", "current", "current", "current",
                   "current", "current"}},
    {.name = "AgreedCurrent",
     .arrange = [](ViewWorld&) {},
     .headline = "Agreed \u2014 8 of 8 resolvers",
     .colour = theme::GOOD,
     .detail = PART_AGREED_DETAIL,
     .currency = {SOURCE},
     .row_lines = {"current", "current", "current", "current", "current", "current", "current",
                   "current"}},
    {.name = "AgreedStale",
     .arrange =
         [](ViewWorld& w) {
           // Changing the fallback while held is empty gives all eight resolvers the old address.
           w.otherwise = {Kind::old_address, 200};
         },
     .headline = "Agreed \u2014 8 of 8 resolvers",
     .colour = theme::WARN,
     .detail = "Every resolver that answered still gives an old answer; the zone's name servers "
               "now give 192.0.2.9. They should all have it by %by.",
     .currency = {SOURCE,
                  "All resolvers should give the current answer by %by, in at most 3 min "
                  "20 s."}},
    {.name = "AllDeniedCurrent",
     .arrange =
         [](ViewWorld& w) {
           // The zone has no record for gone.a.test, so its own servers deny the name too and the
           // denials are right. The resolvers' replies alone would read as "No resolver answered".
           w.otherwise = {Kind::denial, 300};
         },
     .domain = "gone.a.test",
     .headline = "The name does not exist",
     .colour = theme::GOOD,
     .detail = "Every resolver that answered and the zone's name servers say so."},
    {.name = "AllDeniedStale",
     .arrange =
         [](ViewWorld& w) {
           w.otherwise = {Kind::denial, 200};
         },
     .headline = "Not propagated yet",
     .colour = theme::WARN,
     .currency = {SOURCE,
                  "All resolvers should give the current answer by %by, in at most 3 min "
                  "20 s."}},
    {.name = "OutOfSync",
     .arrange =
         [](ViewWorld& w) {
           w.tree.copy("192.0.2.54", "a.test", {record("www.a.test", T_A, "192.0.2.1", 300)},
                       2024010101);
         },
     .headline = "Agreed \u2014 8 of 8 resolvers",
     .colour = theme::GOOD,
     .currency = {"Current answer from a.test's name server ns1.a.test, serial 2024020201",
                  "The servers of a.test disagree (a zone transfer may still be under way); "
                  "serial 2024020201 is taken as current."}},
};

class WindowStates : public testing::TestWithParam<State> {};

TEST_P(WindowStates, VerdictBoxAndRowsSayWhatIsCurrent) {
  const State& s = GetParam();
  auto world = std::make_shared<ViewWorld>();
  // Set before the lookup, because the forecast counts from the clock at that time.
  world->clock = START;
  s.arrange(*world);
  auto p = view_window(world, s.view);
  ASSERT_TRUE(look_up(*p, s.domain));
  // Fits each entry that uses %by, since the old answers there all have 200 s left. An entry with
  // another remaining time would need its own moment.
  const std::int64_t due = START + 200;

  const auto headline = named(verdict(), "verdictHeadline");
  ASSERT_EQ(headline.size(), 1);
  EXPECT_EQ(headline[0]->text(), s.headline);
  EXPECT_EQ(ink(headline[0]), hex(s.colour));
  EXPECT_EQ(named<ui::Frame>(verdict(), "verdictBox").at(0)->outline(), ui::colour(s.colour));
  if (!s.detail.isEmpty()) {
    EXPECT_EQ(named(verdict(), "verdictDetail").at(0)->text(), with_time(s.detail, due));
  }

  const QStringList currency = line_texts(verdict(), "verdictCurrency");
  if (!s.currency.isEmpty()) {
    QStringList want;
    for (const QString& line : s.currency) want << with_time(line, due);
    EXPECT_EQ(currency, want);
  } else {
    EXPECT_FALSE(currency.isEmpty());
  }
  // Without the view there is nothing to measure the resolvers against, so the rows must carry
  // neither a currency line nor a TTL.
  if (!s.view || std::string_view(s.name) == "ViewFailed") {
    // One quiet line, and the rest as the window has always drawn it.
    ASSERT_EQ(currency.size(), 1);
    EXPECT_EQ(lines(verdict(), "verdictCurrency").at(0).ink, ui::colour(theme::INK_3));
    EXPECT_TRUE(named(rows(), "rowCurrency").isEmpty());
    EXPECT_TRUE(named(rows(), "rowTtl").isEmpty());
  }
  if (std::string_view(s.name) == "ViewFailed") {
    // Only the fixed opening is checked; the reason after it is left open. The size asserted above
    // makes the index valid.
    EXPECT_TRUE(currency.at(0).startsWith("Which answer is current cannot be told: "));
  }
  QStringList marks;
  for (const auto& line : lines(verdict(), "verdictGroups")) {
    // Lines without a marker are passed over, so an agreement, which has no markers, leaves the
    // list empty.
    if (line.tail.isEmpty()) continue;
    marks << line.tail;
    EXPECT_EQ(line.tail_ink,
              ui::colour(line.tail == QLatin1String("current") ? theme::GOOD : theme::WARN));
  }
  // Markers follow the breakdown, largest group first: in the split state the five current
  // resolvers come before the three stale ones. The rows below keep the resolvers' own order, so
  // there the stale ones lead.
  EXPECT_EQ(marks, s.marks);
  // The count lines themselves are the verdict's.
  for (const QString& count : counts_in(verdict()))
    EXPECT_FALSE(count.contains(QLatin1String("current")) ||
                 count.contains(QLatin1String("stale")));

  if (!s.row_lines.isEmpty()) {
    EXPECT_EQ(texts(named(rows(), "rowCurrency")), s.row_lines);
    for (const auto* l : named(rows(), "rowCurrency")) {
      EXPECT_EQ(ink(l), hex(theme::INK_3));
      EXPECT_EQ(l->font(), ui::font(theme::MONO_S));
    }
  }
}

// The name becomes the last part of the test's name, so each must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(View, WindowStates, testing::ValuesIn(STATES),
                         [](const testing::TestParamInfo<State>& row) { return row.param.name; });

TEST(WindowView, RowsShowTheTtlBesideTheAddress) {
  auto world = std::make_shared<ViewWorld>();
  split(*world);
  auto p = view_window(world);
  ASSERT_TRUE(look_up(*p, "www.a.test"));
  const QStringList ttls = texts(named(rows(), "rowTtl"));
  // Each row shows the time left in that resolver's cache, not the zone's own TTL of 300.
  EXPECT_EQ(ttls, (QStringList{"ttl 200", "ttl 200", "ttl 200", "ttl 300", "ttl 300", "ttl 300",
                               "ttl 300", "ttl 300"}));
  for (const auto* l : named(rows(), "rowTtl")) EXPECT_EQ(ink(l), hex(theme::INK_3));
}

TEST(WindowView, WhileTheServersAreAskedTheStatusLineSaysSo) {
  auto world = std::make_shared<ViewWorld>();
  auto gate = std::make_shared<Gate>();
  dns_propagation::WindowNetwork n = network_of(world);
  // Replaces the engine made by network_of, so this run is not counted in lookups.
  n.engine = [world, gate]() -> std::unique_ptr<dns_propagation::Engine> {
    auto engine = std::make_unique<test_support::VirtualEngine>();
    engine->answer = [world, gate](const test_support::VirtualEngine::Sent& s) {
      // Only questions to the authoritative side meet the gate. The resolvers' replies go through,
      // which holds the window in the stage whose status text is wanted.
      if (s.purpose == dns_propagation::Purpose::authority) gate->pass();
      return world->tree.answer(s);
    };
    return engine;
  };
  Propagation p(std::move(n), [] { return std::vector<std::string>{}; });
  domain()->setText(QStringLiteral("www.a.test"));
  p.lookup();
  // The lookup runs on another thread, so the test keeps the event loop turning until the text
  // appears, for 20 s at most.
  const bool asking = QTest::qWaitFor(
      [] { return status()->text() == QStringLiteral("Asking the zone's name servers\u2026"); },
      20000);
  // An EXPECT on purpose: an ASSERT would leave the test before the gate is opened, with the job
  // still held behind it.
  EXPECT_TRUE(asking);
  EXPECT_EQ(go()->text(), QStringLiteral("Asking\u2026"));
  EXPECT_FALSE(go()->isEnabled());
  gate->open();
  ASSERT_TRUE(finishes(p));
  EXPECT_EQ(go()->text(), QStringLiteral("Look up"));
  EXPECT_EQ(status()->text(), QStringLiteral("8 of 8 resolvers answered."));
}

TEST(WindowView, TheCountdownFollowsTheClockOnceASecond) {
  auto world = std::make_shared<ViewWorld>();
  world->clock = START;
  split(*world);
  auto p = view_window(world);
  ASSERT_TRUE(look_up(*p, "www.a.test"));

  // 200 - 65 = 135 s, or 2 min 15 s. The time of day in the sentence stays put; only the remainder
  // shrinks.
  world->clock = START + 65;
  // Called by hand, so the test moves the clock as far as it likes without real waiting.
  p->tick();
  EXPECT_EQ(line_texts(verdict(), "verdictCurrency").last(),
            "All resolvers should give the current answer by " + time_of_day(START + 200) +
                ", in at most 2 min 15 s.");
  EXPECT_EQ(texts(named(rows(), "rowCurrency")).first(),
            QStringLiteral("stale \u2014 should refresh in 2 min 15 s"));
  // Past the moment, nothing counts below nought.
  world->clock = START + 900;
  // Here 200 - 900 is negative, and the row must show 0 s.
  p->tick();
  EXPECT_EQ(texts(named(rows(), "rowCurrency")).first(),
            QStringLiteral("stale \u2014 should refresh in 0 s"));
  // The world counts one for each engine made, which stands for one lookup.
  EXPECT_EQ(world->lookups, 1) << "the box is off: no lookup of its own";
}

TEST(WindowView, CheckAgainIsOffAtFirstAndKeptInThePerUserStore) {
  // The setting lives in a file that outlasts the window, so one left by an earlier run would make
  // the box start checked.
  std::filesystem::remove(dns_propagation::window_settings_path());
  auto world = std::make_shared<ViewWorld>();
  {
    // The inner block destroys this window before the next is made, so the second can know the
    // choice only from the store.
    auto p = view_window(world);
    QCheckBox* box = the<QCheckBox>("checkAgain");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Check again when due"));
    EXPECT_FALSE(box->isChecked());
    box->click();
    // The choice is saved on the click itself, not when the window closes.
    EXPECT_TRUE(dns_propagation::load_check_again());
    EXPECT_EQ(quorcore::load_json(dns_propagation::window_settings_path()),
              (nlohmann::ordered_json{{"check_again_when_due", true}}));
  }
  {
    auto p = view_window(world);
    EXPECT_TRUE(the<QCheckBox>("checkAgain")->isChecked());
    the<QCheckBox>("checkAgain")->click();
    EXPECT_FALSE(dns_propagation::load_check_again());
  }
  std::filesystem::remove(dns_propagation::window_settings_path());
}

TEST(WindowView, TurningCheckAgainOnSaysWhenTheNextCheckIsDue) {
  std::filesystem::remove(dns_propagation::window_settings_path());
  auto world = std::make_shared<ViewWorld>();
  world->clock = START;
  // All eight agree on the old address, so there is a forecast even though the resolvers do not
  // differ.
  world->otherwise = {Kind::old_address, 200};
  auto p = view_window(world);
  ASSERT_TRUE(look_up(*p, "www.a.test"));
  EXPECT_EQ(status()->text(), QStringLiteral("8 of 8 resolvers answered."));
  // Turning the box on after a lookup must extend the status line at once, without asking anyone
  // again.
  the<QCheckBox>("checkAgain")->click();
  EXPECT_EQ(status()->text(),
            "8 of 8 resolvers answered. Next check at " + time_of_day(START + 200) + ".");
  // In the colour of the verdict as mended: a stale agreement is no success.
  EXPECT_EQ(ink(status()), hex(theme::WARN));
  std::filesystem::remove(dns_propagation::window_settings_path());
}

TEST(WindowView, CheckAgainLooksUpOnceWhenTheForecastComes) {
  std::filesystem::remove(dns_propagation::window_settings_path());
  auto world = std::make_shared<ViewWorld>();
  world->clock = START;
  split(*world);
  auto p = view_window(world);
  // Turned on before the lookup this time, so the next check is already announced when the lookup
  // ends.
  the<QCheckBox>("checkAgain")->click();
  ASSERT_TRUE(look_up(*p, "www.a.test"));
  EXPECT_EQ(status()->text(),
            "8 of 8 resolvers answered. Next check at " + time_of_day(START + 200) + ".");

  // One second short of the forecast, where nothing may start yet.
  world->clock = START + 199;
  p->tick();
  EXPECT_FALSE(p->busy());
  EXPECT_EQ(world->lookups, 1);

  // The moment comes; the field's text no longer matters, the same name is
  // asked again, and only once.
  domain()->setText(QStringLiteral("other.a.test"));
  world->clock = START + 200;
  p->tick();
  EXPECT_TRUE(p->busy());
  // A second tick while the lookup is running must not start another; the count of 2 below shows
  // that it did not.
  p->tick();
  ASSERT_TRUE(finishes(*p));
  EXPECT_EQ(world->lookups, 2);
  EXPECT_EQ(counts_in(verdict()).size(), 2) << "www.a.test is still split";
  // The second run began at START + 200 and again found 200 s left, so its forecast is START + 400
  // and this tick comes too early.
  p->tick();
  EXPECT_EQ(world->lookups, 2) << "the new run's forecast lies 200 s ahead";

  // Once everything is current there is no forecast, and no further check.
  world->held.clear();
  world->clock = START + 400;
  p->tick();
  ASSERT_TRUE(finishes(*p));
  EXPECT_EQ(world->lookups, 3);
  // Far beyond any earlier forecast, so a due time left over from the previous runs would start a
  // fourth lookup here.
  world->clock = START + 4000;
  p->tick();
  EXPECT_EQ(world->lookups, 3);
  std::filesystem::remove(dns_propagation::window_settings_path());
}

}  // namespace
}  // namespace window_test
