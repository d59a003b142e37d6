/*
 * Runs the freshness functions on hand-made resolver results and DNS replies, with no network
 * access. A reply gives a cache time, a resolver result gives a target, and judge_freshness sets
 * groups of results against the wanted target to mark them current, stale or failed. From the
 * stale resolvers' cache times comes a prediction in seconds, which all_current_by turns into a
 * moment. Results, cache times and per-resolver marks are matched by position, while groups name
 * their resolvers, so a test's lists must agree in order and in names.
 */
#include "tools/dns_propagation/authority/freshness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using dns_propagation::Freshness;
using dns_propagation::judge_freshness;
using dns_propagation::no_such_domain_target;
using dns_propagation::records_target;
using dns_propagation::ResolverResult;
using dns_propagation::Target;
using dns_propagation::Verdict;
using quorcore::dnsq::Reply;
using quorcore::dnsq::ResourceRecord;
using std::chrono::system_clock;

// DNS type numbers. The hand-made records below write theirs as bare numbers: 1 for A, 2 for NS, 5
// for CNAME and 6 for SOA.
constexpr std::uint16_t A = 1, TXT = 16;

// An empty answers list still counts as answered: the name exists but has no records of the type,
// which differs from a denied name.
ResolverResult answered(std::string name, std::vector<std::string> answers) {
  return {std::move(name), "192.0.2.250", true, std::move(answers), std::nullopt};
}
// The error text carries meaning, since target_of tells a denied name from other failures by it.
ResolverResult failed(std::string name, std::string error) {
  return {std::move(name), "192.0.2.250", false, {}, std::move(error)};
}

// A verdict as it groups these results: the groups are given by hand, so the
// marking is checked apart from how the verdict forms them.
Verdict grouped(std::vector<std::pair<std::string, std::vector<std::string>>> groups) {
  // No group at all also counts as consistent. group_answers stays empty, so a test that needs
  // typed groups must fill it in afterwards.
  Verdict v;
  v.groups = std::move(groups);
  v.consistent = v.groups.size() <= 1;
  return v;
}

ResourceRecord rr(std::string owner, std::uint16_t type, std::uint32_t ttl, std::string text) {
  return {std::move(owner), type, ttl, std::move(text)};
}

TEST(CacheTimeLeft, FollowsTheAnswerOrTheDenialsSoa) {
  // The expected 8 is this record's TTL. Its text has no times in it to read.
  const ResourceRecord soa = rr("propagation.test", 6, 8, "ns1.propagation.test h 2024020101");
  struct Row {
    const char* name;
    int rcode;
    std::vector<ResourceRecord> answers, authority;
    // No value means that the reply gives no cache time, which is distinct from 0, a time that has
    // already run out.
    std::optional<std::uint32_t> left;
  };
  // With TTLs 12 and 7 the set is good for 7 s, as its first record to run out ends it. An alias
  // held for 30 s that leads to a denial held for 8 s gives 8. Read as a plain number, 0x80000005
  // would be a wait of some 68 years, so it counts as 0.
  const std::vector<Row> rows = {
      {"smallest TTL of the answer",
       0,
       {rr("a.test", 1, 12, "192.0.2.1"), rr("a.test", 1, 7, "192.0.2.2")},
       {},
       7},
      {"top bit set counts as zero", 0, {rr("a.test", 1, 0x80000005U, "192.0.2.1")}, {}, 0},
      {"no such domain: the SOA's TTL", 3, {}, {soa}, 8},
      {"no records: the SOA's TTL", 0, {}, {soa}, 8},
      {"an alias to nothing: the shorter of the two",
       0,
       {rr("www.a.test", 5, 30, "a.test")},
       {soa},
       8},
      {"a denial without SOA tells nothing", 3, {}, {}, std::nullopt},
      {"a referral's NS records are no cache time",
       0,
       {},
       {rr("a.test", 2, 99, "ns.a.test")},
       std::nullopt},
      {"a failure tells nothing", 2, {}, {soa}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, so that no records or rcode carry over from the row before.
    Reply reply;
    reply.rcode = row.rcode;
    reply.answers = row.answers;
    reply.authority = row.authority;
    EXPECT_EQ(dns_propagation::cache_time_left(reply), row.left);
  }
}

TEST(TargetOf, ReadsAnswersAndTheNamesAbsenceOnly) {
  // Order does not count: b, a and a, b make the same target.
  EXPECT_EQ(dns_propagation::target_of(answered("A", {"b", "a"})), records_target({"a", "b"}));
  EXPECT_EQ(dns_propagation::target_of(answered("A", {})), records_target({}));
  EXPECT_EQ(dns_propagation::target_of(failed("A", "no such domain")), no_such_domain_target());
  // The denial is still recognised when a reason follows the fixed words.
  EXPECT_EQ(dns_propagation::target_of(failed("A", "no such domain \u2014 blocked (EDE 15)")),
            no_such_domain_target());
  // A timeout or a cut-off reply says nothing about the records, so there is no target rather than
  // an empty one.
  EXPECT_EQ(dns_propagation::target_of(failed("A", "no answer within 4s")), std::nullopt);
  EXPECT_EQ(dns_propagation::target_of(failed("A", "reply truncated (needs TCP)")), std::nullopt);
  // Keys are sorted and joined with a bar, the same form as the group names used in the tests
  // below.
  EXPECT_EQ(dns_propagation::target_key(records_target({"b", "a"})), "a | b");
  EXPECT_EQ(dns_propagation::target_key(records_target({})), "(no records)");
  EXPECT_EQ(dns_propagation::target_key(no_such_domain_target()), "(no such domain)");
}

TEST(JudgeFreshness, MarksGroupsAndGivesStaleResolversTheirTime) {
  const std::vector<ResolverResult> results = {
      answered("Old1", {"192.0.2.1"}), answered("New1", {"192.0.2.9", "192.0.2.10"}),
      answered("Old2", {"192.0.2.1"}), failed("Dead", "no answer within 4s"),
      answered("New2", {"192.0.2.10", "192.0.2.9"})};
  const Verdict v =
      grouped({{"192.0.2.1", {"Old1", "Old2"}}, {"192.0.2.10 | 192.0.2.9", {"New1", "New2"}}});
  const Freshness f = judge_freshness(v, results, {12, 300, 5, std::nullopt, 300},
                                      records_target({"192.0.2.9", "192.0.2.10"}), A);
  // group_current has one entry per group, stale one per resolver. Dead belongs to no group and is
  // not stale.
  EXPECT_EQ(f.group_current, (std::vector<bool>{false, true}));
  EXPECT_EQ(f.stale, (std::vector<bool>{true, false, true, false, false}));
  // Only stale resolvers have a time left; current ones have nothing to wait for.
  EXPECT_EQ(f.expires_in, (std::vector<std::optional<std::uint32_t>>{12, std::nullopt, 5,
                                                                     std::nullopt, std::nullopt}));
  // The longest wait among the stale resolvers, 12 and 5, decides. The 300 s of New1 and New2 do
  // not count, as they are current already.
  EXPECT_EQ(f.all_current_in, 12u);
  EXPECT_TRUE(f.any_stale());
  EXPECT_FALSE(f.all_current());
}

TEST(JudgeFreshness, AgreementOnAnOldAnswerIsStale) {
  const std::vector<ResolverResult> results = {answered("A", {"192.0.2.1"}),
                                               answered("B", {"192.0.2.1"})};
  // One group makes the verdict consistent, yet it can be stale as a whole: agreement among
  // resolvers says nothing about the zone's present answer.
  const Verdict v = grouped({{"192.0.2.1", {"A", "B"}}});
  const Freshness stale = judge_freshness(v, results, {9, 40}, records_target({"192.0.2.9"}), A);
  EXPECT_EQ(stale.group_current, std::vector<bool>{false});
  EXPECT_EQ(stale.all_current_in, 40u);
  const Freshness current = judge_freshness(v, results, {9, 40}, records_target({"192.0.2.1"}), A);
  EXPECT_TRUE(current.all_current());
  // Zero means that there is nothing to wait for. An unknown wait is no value instead.
  EXPECT_EQ(current.all_current_in, 0u);
}

TEST(JudgeFreshness, NoSuchDomainIsCurrentOnlyWhenTheServersDenyTheName) {
  const std::vector<ResolverResult> results = {failed("Old", "no such domain"),
                                               answered("New", {"198.51.100.25"})};
  const Verdict v = grouped({{"(no such domain)", {"Old"}}, {"198.51.100.25", {"New"}}});
  const Freshness appeared =
      judge_freshness(v, results, {8, 12}, records_target({"198.51.100.25"}), A);
  EXPECT_EQ(appeared.group_current, (std::vector<bool>{false, true}));
  EXPECT_EQ(appeared.expires_in[0], 8u);
  // The same results with the opposite target swap the marks: now the resolver that still has the
  // address is stale, for its 12 s.
  const Freshness removed = judge_freshness(v, results, {8, 12}, no_such_domain_target(), A);
  EXPECT_EQ(removed.group_current, (std::vector<bool>{true, false}));
  EXPECT_EQ(removed.expires_in[1], 12u);
}

// A DNSSEC failure is never current, and no cache time ends it: its
// resolvers are not stale, and the prediction does not wait for them.
TEST(JudgeFreshness, ADnssecFailureIsNeitherCurrentNorStale) {
  // The flag set on the next line marks the failure. The text is not a denial, so target_of finds
  // no target in it.
  ResolverResult bogus = failed("Validating", "server failure \u2014 DNSSEC bogus (EDE 6)");
  bogus.dnssec_failure = true;
  const std::vector<ResolverResult> results = {answered("Plain", {"x"}), bogus};
  Verdict v = grouped({{"x", {"Plain"}}, {"(DNSSEC failure)", {"Validating"}}});
  // Runs parallel to groups, with one entry for each in the same order.
  v.group_answers = {{dns_propagation::GroupAnswer::Kind::records, {"x"}},
                     {dns_propagation::GroupAnswer::Kind::dnssec_failure, {}}};
  const Freshness f = judge_freshness(v, results, {30, std::nullopt}, records_target({"x"}), TXT);
  EXPECT_EQ(f.group_current, (std::vector<bool>{true, false}));
  EXPECT_EQ(f.group_failed, (std::vector<bool>{false, true}));
  EXPECT_EQ(f.stale, (std::vector<bool>{false, false}));
  EXPECT_EQ(f.group_reason.size(), 2u);
  EXPECT_FALSE(f.any_stale());
  EXPECT_TRUE(f.any_failed());
  EXPECT_FALSE(f.all_current());
  // Zero here does not mean that all are current: the failed group keeps all_current false, so a
  // caller has to ask both.
  EXPECT_EQ(f.all_current_in, 0u);
  EXPECT_EQ(dns_propagation::target_of(bogus), std::nullopt);
  // Known apart from any target.
  EXPECT_TRUE(judge_freshness(v, results, {}, std::nullopt, TXT).any_failed());
}

TEST(JudgeFreshness, AnUnknownTimeLeavesThePredictionOpen) {
  const std::vector<ResolverResult> results = {answered("A", {"x"}), answered("B", {"x"})};
  const Verdict v = grouped({{"x", {"A", "B"}}});
  // The list of times is shorter than the results. B has no entry and is treated as having an
  // unknown time.
  const Freshness f = judge_freshness(v, results, {30}, records_target({"y"}), TXT);
  EXPECT_EQ(f.expires_in, (std::vector<std::optional<std::uint32_t>>{30, std::nullopt}));
  // B is stale for an unknown time, so giving A's 30 s as the answer would promise too much.
  EXPECT_EQ(f.all_current_in, std::nullopt);
  EXPECT_EQ(dns_propagation::all_current_by(f, system_clock::now()), std::nullopt);
}

TEST(JudgeFreshness, WithoutATargetNothingIsMarked) {
  const std::vector<ResolverResult> results = {answered("A", {"x"})};
  const Freshness f = judge_freshness(grouped({{"x", {"A"}}}), results, {30}, std::nullopt, TXT);
  // Empty, not filled with false, so check for that before indexing by group. The stale list keeps
  // one entry per resolver even without a target.
  EXPECT_TRUE(f.group_current.empty());
  EXPECT_FALSE(f.all_current());
  EXPECT_FALSE(f.any_stale());
  EXPECT_EQ(f.stale, std::vector<bool>{false});
}

TEST(AllCurrentBy, CountsFromTheGivenClock) {
  // 2024-05-01T14:27:55Z, a fixed clock.
  const system_clock::time_point now{std::chrono::seconds(1714573675)};
  const std::vector<ResolverResult> results = {answered("A", {"x"})};
  const Freshness f =
      judge_freshness(grouped({{"x", {"A"}}}), results, {250}, records_target({"y"}), TXT);
  const auto by = dns_propagation::all_current_by(f, now);
  ASSERT_TRUE(by.has_value());
  // 250 s is 4 min 10 s, which takes 14:27:55 to 14:32:05.
  EXPECT_EQ(dns_propagation::rfc3339_utc(*by), "2024-05-01T14:32:05Z");
  // Formatting cuts off the fraction, so rounding up has to happen earlier, in all_current_by.
  EXPECT_EQ(dns_propagation::rfc3339_utc(now + std::chrono::milliseconds(999)),
            "2024-05-01T14:27:55Z");
  // A moment within a second rounds up: the caches count whole seconds.
  EXPECT_EQ(dns_propagation::rfc3339_utc(
                *dns_propagation::all_current_by(f, now + std::chrono::milliseconds(300))),
            "2024-05-01T14:32:06Z");
  EXPECT_EQ(dns_propagation::rfc3339_utc(system_clock::time_point{}), "1970-01-01T00:00:00Z");
}

TEST(SpanText, UsesTheTwoLargestUnits) {
  // Smaller units are dropped, not rounded: 7503 s is 2 h 5 min 3 s and loses the 3 s. A zero
  // second unit is left out, so 3600 gives 1 h. The last row is the largest 32-bit value, which
  // must not overflow on the way.
  const std::vector<std::pair<std::uint32_t, std::string>> rows = {
      {0, "0 s"},    {45, "45 s"},        {60, "1 min"},       {250, "4 min 10 s"},
      {3600, "1 h"}, {7503, "2 h 5 min"}, {273600, "3 d 4 h"}, {0xFFFFFFFFU, "49710 d 6 h"}};
  for (const auto& [seconds, text] : rows) EXPECT_EQ(dns_propagation::span_text(seconds), text);
}

}  // namespace
