// The timeline model over recorded watches: lanes, stretches, groups, when
// each lane became current and how that compares with its forecast.
#include <gtest/gtest.h>

#include "tests/dns_propagation/report/recorded_watch.h"
#include "tools/dns_propagation/report/timeline.h"

namespace {

using namespace report_test;
using namespace dnsprop_test;
using dns_propagation::report::Against;
using dns_propagation::report::build_timeline;
using dns_propagation::report::build_timelines;
using dns_propagation::report::Lane;
using dns_propagation::report::Stretch;
using dns_propagation::report::Timeline;

const Lane& lane(const Timeline& t, std::string_view name) {
  for (const Lane& l : t.lanes)
    if (l.name == name) return l;
  throw std::out_of_range(std::string(name));
}

// What a stretch says in short: "[from, to) group" or "[from, to) failed".
struct Span {
  std::chrono::milliseconds from, to;
  std::optional<std::size_t> group;
  friend bool operator==(const Span&, const Span&) = default;
};

std::vector<Span> spans(const Lane& l) {
  std::vector<Span> out;
  for (const Stretch& s : l.stretches) out.push_back({s.from - at(0ms), s.to - at(0ms), s.group});
  return out;
}

// The test world's change, watched every 5 s: the zone's servers publish
// between the first lookup and the second. A gives the new answer
// throughout (a server that already had it), B is a cache that lets the old
// one go when its TTL runs out, C fails at first, D never lets go, and E
// (one of the machine's own resolvers) is missing from the third lookup.
Timeline change_watched(bool with_d = true) {
  RecordedWatch watch;
  const auto round = [&](std::vector<ResolverResult> results, std::vector<Timing> timings,
                         const std::vector<std::string>& servers) {
    if (!with_d) {
      results.erase(results.begin() + 3);
      timings.erase(timings.begin() + 3);
    }
    watch.round(std::move(results), std::move(timings), servers_say(servers));
  };
  round({answered("A", "1.1.1.1", NEW), answered("B", "10.53.0.3", OLD),
         failed("C", "9.9.9.9", "no answer within 4s"), answered("D", "8.8.8.8", OLD),
         answered("E", "10.53.0.1", NEW)},
        {timing(12, 100), timing(9, 100), timing(std::nullopt, 4000000), timing(12, 100),
         timing(12, 100)},
        OLD);
  round({answered("A", "1.1.1.1", NEW), answered("B", "10.53.0.3", OLD),
         answered("C", "9.9.9.9", NEW), answered("D", "8.8.8.8", OLD),
         answered("E", "10.53.0.1", NEW)},
        {timing(12, 100), timing(4, 100), timing(12, 100), timing(2, 100), timing(12, 100)}, NEW);
  round({answered("A", "1.1.1.1", NEW), answered("B", "10.53.0.3", NEW),
         answered("C", "9.9.9.9", NEW), answered("D", "8.8.8.8", OLD)},
        {timing(12, 100), timing(12, 100), timing(12, 100), timing(12, 100)}, NEW);
  round({answered("A", "1.1.1.1", NEW), answered("B", "10.53.0.3", NEW),
         answered("C", "9.9.9.9", NEW), answered("D", "8.8.8.8", OLD),
         answered("E", "10.53.0.1", NEW)},
        {timing(12, 100), timing(7, 100), timing(12, 100), timing(12, 100), timing(12, 100)}, NEW);
  return build_timelines(watch.recording).at(0);
}

TEST(Timeline, DrawsEachLaneAsItsAnswersInTime) {
  const Timeline t = change_watched();
  EXPECT_EQ(t.start, at(0ms));
  EXPECT_EQ(t.last, at(15s));
  EXPECT_EQ(t.end, at(20s));  // one interval past the last lookup
  EXPECT_EQ(t.lookups, 4u);
  // The answer the servers gave last is the current one; the old one shows
  // as stale, also at the first lookup, when it was still current.
  ASSERT_EQ(t.groups.size(), 2u);
  EXPECT_EQ(t.groups[0].text, "192.0.2.10 | 192.0.2.9");
  EXPECT_TRUE(t.groups[0].current);
  EXPECT_EQ(t.groups[1].text, "192.0.2.1");
  EXPECT_FALSE(t.groups[1].current);
  EXPECT_EQ(t.groups[1].stale_place, 0u);

  std::vector<std::string> names;
  for (const Lane& l : t.lanes) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D", "E", "ns1.propagation.test",
                                             "ns2.propagation.test"}));
  EXPECT_EQ(lane(t, "ns1.propagation.test").kind, Lane::Kind::authoritative);
  EXPECT_EQ(lane(t, "ns1.propagation.test").ip, "192.0.2.53");

  EXPECT_EQ(spans(lane(t, "A")), (std::vector<Span>{{0ms, 20s, 0}}));
  EXPECT_EQ(spans(lane(t, "B")), (std::vector<Span>{{0ms, 10s, 1}, {10s, 20s, 0}}));
  EXPECT_EQ(spans(lane(t, "C")), (std::vector<Span>{{0ms, 5s, std::nullopt}, {5s, 20s, 0}}));
  EXPECT_EQ(spans(lane(t, "D")), (std::vector<Span>{{0ms, 20s, 1}}));
  // Not asked at the third lookup: a gap, not a stretch across it.
  EXPECT_EQ(spans(lane(t, "E")), (std::vector<Span>{{0ms, 10s, 0}, {15s, 20s, 0}}));
  EXPECT_EQ(spans(lane(t, "ns1.propagation.test")),
            (std::vector<Span>{{0ms, 5s, 1}, {5s, 20s, 0}}));

  const Stretch& cached = lane(t, "B").stretches[0];
  EXPECT_EQ(cached.rounds, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(cached.last_lookup, at(5s));
  EXPECT_EQ(cached.first_ttl, 9u);
  EXPECT_EQ(cached.last_ttl, 4u);
  EXPECT_EQ(lane(t, "C").stretches[0].error, "no answer within 4s");
}

TEST(Timeline, TellsWhenEachLaneBecameCurrentAndHowItsForecastHeld) {
  const Timeline t = change_watched();
  struct Row {
    const char* name;
    std::optional<Moment> became;
    bool throughout;
    std::optional<Moment> forecast;
    Against against;
  };
  // B's forecast: 4 s left at 12:00:05.250, rounded up to the second.
  const Moment b_forecast = std::chrono::floor<std::chrono::seconds>(at(10s));
  const std::vector<Row> rows = {
      {"A", at(0ms), true, std::nullopt, Against::none},
      {"B", at(10s), false, b_forecast, Against::held},
      // A failure is no stale answer: current from its first answer on.
      {"C", at(5s), true, std::nullopt, Against::none},
      {"D", std::nullopt, false, std::chrono::floor<std::chrono::seconds>(at(8s)), Against::late},
      {"E", at(0ms), true, std::nullopt, Against::none},
      {"ns1.propagation.test", at(5s), false, std::nullopt, Against::none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Lane& l = lane(t, row.name);
    EXPECT_EQ(l.became_current, row.became);
    EXPECT_EQ(l.current_throughout, row.throughout);
    EXPECT_EQ(l.forecast, row.forecast);
    EXPECT_EQ(l.against, row.against);
  }
  // The first prediction under the current answer was for 12:00:10; D was
  // still stale after it.
  EXPECT_EQ(t.forecast, b_forecast);
  EXPECT_EQ(t.all_current_at, std::nullopt);
  EXPECT_EQ(t.against, Against::late);
}

TEST(Timeline, AllCurrentOnceTheLastStaleResolverLetsGo) {
  const Timeline t = change_watched(false);
  EXPECT_EQ(t.forecast, std::chrono::floor<std::chrono::seconds>(at(10s)));
  EXPECT_EQ(t.all_current_at, at(10s));
  EXPECT_EQ(t.against, Against::held);
}

TEST(Timeline, AForecastNotYetDueIsPendingAndAnEarlyCacheSaysSo) {
  RecordedWatch watch;
  watch.round({answered("A", "1.1.1.1", OLD), answered("B", "8.8.8.8", OLD)},
              {timing(300, 100), timing(300, 100)}, servers_say(NEW));
  watch.round({answered("A", "1.1.1.1", OLD), answered("B", "8.8.8.8", NEW)},
              {timing(295, 100), timing(12, 100)}, servers_say(NEW));
  const Timeline t = build_timelines(watch.recording).at(0);
  EXPECT_EQ(lane(t, "A").against, Against::pending);
  EXPECT_EQ(lane(t, "A").forecast, std::chrono::ceil<std::chrono::seconds>(at(300s)));
  EXPECT_EQ(lane(t, "B").against, Against::early);
  EXPECT_EQ(lane(t, "B").became_current, at(5s));
  EXPECT_EQ(t.against, Against::pending);
}

TEST(Timeline, WithoutACurrentAnswerNothingIsCurrentOrForecast) {
  RecordedWatch watch;
  for (int i = 0; i < 2; ++i)
    watch.round({answered("A", "1.1.1.1", OLD), answered("B", "8.8.8.8", NEW)},
                {timing(12, 100), timing(12, 100)}, std::nullopt);
  const Timeline t = build_timelines(watch.recording).at(0);
  EXPECT_FALSE(t.current);
  ASSERT_EQ(t.groups.size(), 2u);
  EXPECT_FALSE(t.groups[0].current);
  EXPECT_EQ(t.groups[1].stale_place, 1u);
  for (const Lane& l : t.lanes) {
    EXPECT_FALSE(l.became_current);
    EXPECT_FALSE(l.forecast);
  }
  EXPECT_FALSE(t.all_current_at);
  EXPECT_EQ(t.against, Against::none);
}

// A name that goes away: the servers deny it, and so, in time, do the
// resolvers; a denial is an answer like any other, and so is a truncated
// reply.
TEST(Timeline, ADenialCanBeTheCurrentAnswerAndATruncationIsAStaleOne) {
  RecordedWatch watch;
  dns_propagation::AuthorityView gone;
  gone.answer = dns_propagation::no_such_domain_target();
  watch.round({answered("A", "1.1.1.1", OLD), failed("B", "8.8.8.8", "no such domain"),
               failed("C", "9.9.9.9", "reply truncated (needs TCP): Connection refused")},
              {timing(12, 100)}, gone);
  watch.round({failed("A", "1.1.1.1", "no such domain"), failed("B", "8.8.8.8", "no such domain"),
               failed("C", "9.9.9.9", "no such domain")},
              {}, gone);
  const Timeline t = build_timelines(watch.recording).at(0);
  ASSERT_EQ(t.groups.size(), 3u);
  EXPECT_EQ(t.groups[1].text, "(no such domain)");
  EXPECT_TRUE(t.groups[1].current);
  EXPECT_EQ(t.groups[2].text, "(reply truncated)");
  EXPECT_FALSE(t.groups[2].current);
  EXPECT_EQ(lane(t, "A").became_current, at(5s));
  EXPECT_EQ(lane(t, "C").became_current, at(5s));
  EXPECT_TRUE(lane(t, "B").current_throughout);
  EXPECT_EQ(t.all_current_at, at(5s));
}

TEST(Timeline, EachDomainOfAListHasItsOwnLanesAndTimes) {
  RecordedWatch watch;
  watch.round({answered("A", "1.1.1.1", OLD)}, {timing(12, 100)}, servers_say(NEW), 0, "one.test");
  watch.round({answered("A", "1.1.1.1", NEW)}, {timing(12, 100)}, servers_say(NEW), 1, "two.test");
  watch.round({answered("A", "1.1.1.1", NEW)}, {timing(12, 100)}, servers_say(NEW), 0, "one.test");
  const std::vector<Timeline> timelines = build_timelines(watch.recording);
  ASSERT_EQ(timelines.size(), 2u);
  EXPECT_EQ(timelines[0].domain, "one.test");
  EXPECT_EQ(timelines[0].lookups, 2u);
  EXPECT_EQ(timelines[0].last, at(10s));
  EXPECT_EQ(timelines[1].domain, "two.test");
  EXPECT_EQ(timelines[1].start, at(5s));
  EXPECT_EQ(timelines[1].end, at(10s));
  // A domain is recorded first in the list's order.
  EXPECT_THROW(watch.round({answered("A", "1.1.1.1", NEW)}, {}, std::nullopt, 3), std::logic_error);
}

TEST(Timeline, NoLookupsDrawNothing) {
  const Timeline t = build_timeline({"propagation.test", "A", {}}, std::chrono::seconds(5));
  EXPECT_EQ(t.lookups, 0u);
  EXPECT_TRUE(t.lanes.empty());
  EXPECT_TRUE(t.groups.empty());
}

}  // namespace
