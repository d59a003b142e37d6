#include <gtest/gtest.h>

#include "tests/dns_propagation/atlas/scripted_http.h"
#include "tools/dns_propagation/atlas/fold.h"

namespace {

namespace atlas = dns_propagation::atlas;
using dns_propagation::Outcome;
using LookupRun = dns_propagation::Run;

std::chrono::system_clock::time_point at(std::int64_t unix_seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds));
}

// The recorded measurement as read at `now`, judged against the new
// version of propagation.test.
atlas::Probed recorded_at(std::int64_t now, LookupRun local = {}) {
  std::vector<atlas::ProbeAnswer> answers =
      atlas::read_results(atlas_test::recorded("results.json"));
  for (atlas::ProbeAnswer& a : answers) a.time = 1000;
  const atlas::ProbePage probes = atlas::read_probes(atlas_test::recorded("probes.json"));
  local.query = {"propagation.test", "A"};
  local.expected = dns_propagation::records_target({"192.0.2.9", "192.0.2.10"});
  return atlas::fold_probes(std::move(local), answers, probes.probes,
                            {1000001, 24, true, "Stopped"}, at(now));
}

TEST(FoldProbes, EachProbeResolverIsARowJudgedAgainstTheCurrentAnswer) {
  const atlas::Probed p = recorded_at(1000);
  EXPECT_EQ(p.here, 0u);
  ASSERT_EQ(p.run.outcomes.size(), 30u);
  ASSERT_EQ(p.rows.size(), 30u);
  EXPECT_EQ(p.run.outcomes[0].result.name, "probe 6000");
  EXPECT_EQ(p.run.outcomes[1].result.name, "probe 6000 #2");
  EXPECT_EQ(p.run.outcomes[0].result.ip, "1.1.1.1");
  EXPECT_EQ(p.rows[0].country, "DE");
  EXPECT_EQ(p.rows[0].asn, 64496u);
  EXPECT_FALSE(p.run.verdict.consistent);
  ASSERT_EQ(p.run.verdict.groups.size(), 2u);
  EXPECT_EQ(p.run.verdict.groups[0].first, "192.0.2.1");
  EXPECT_EQ(p.run.freshness.group_current, (std::vector<bool>{false, true}));
  // Stale probes have their reply's TTL left, counted from when they answered.
  EXPECT_TRUE(p.run.freshness.stale[0]);
  EXPECT_EQ(p.run.freshness.expires_in[0], 12u);
  EXPECT_EQ(recorded_at(1005).run.freshness.expires_in[0], 7u);
  EXPECT_EQ(recorded_at(2000).run.freshness.expires_in[0], 0u);
  EXPECT_EQ(recorded_at(900).run.freshness.expires_in[0], 12u);  // a clock behind the probe's
  const atlas::ProbeCounts counts = atlas::probe_counts(p);
  EXPECT_EQ(counts.reported, 24u);
  EXPECT_EQ(counts.answered, 24u);
}

TEST(FoldProbes, GroupsCountEachProbeOnceByCountry) {
  const atlas::Probed p = recorded_at(1000);
  const std::vector<atlas::GroupMembers> groups = atlas::group_members(p);
  ASSERT_EQ(groups.size(), 2u);
  std::size_t sum = 0;
  for (const auto& [cc, n] : groups[0].countries) sum += n;
  EXPECT_EQ(sum, groups[0].probes);
  EXPECT_TRUE(groups[0].here.empty());
  EXPECT_EQ(atlas::countries_text({{"DE", 12}, {"US", 9}, {"", 4}}), "DE 12, US 9, ?? 4");
  EXPECT_EQ(atlas::countries_text({{"DE", 3}, {"US", 2}, {"BR", 1}}, 2), "DE 3, US 2, \u2026");
}

TEST(FoldProbes, KeepsTheLocalRosterFirstAndApart) {
  LookupRun local;
  Outcome here;
  here.result = {"Cloudflare", "1.1.1.1", true, {"192.0.2.10", "192.0.2.9"}, std::nullopt};
  quorcore::dnsq::Reply reply;
  reply.answers = {{"propagation.test", 1, 60, "192.0.2.10"},
                   {"propagation.test", 1, 60, "192.0.2.9"}};
  here.asked.reply = reply;
  local.outcomes = {here};
  local.sources = {dns_propagation::Source::public_resolver};
  const atlas::Probed p = recorded_at(1000, local);
  EXPECT_EQ(p.here, 1u);
  EXPECT_EQ(p.run.outcomes.size(), 31u);
  const std::vector<atlas::GroupMembers> groups = atlas::group_members(p);
  // Its group comes first, as the verdict orders groups by first appearance.
  EXPECT_EQ(p.run.verdict.groups[0].first, "192.0.2.10 | 192.0.2.9");
  EXPECT_EQ(groups[0].here, std::vector<std::string>{"Cloudflare"});
  EXPECT_TRUE(groups[1].here.empty());
  const LookupRun alone = atlas::here_part(p);
  ASSERT_EQ(alone.outcomes.size(), 1u);
  EXPECT_TRUE(alone.freshness.all_current());
}

TEST(ProbeOutcome, ReadsAFailedReplyAsTheClientWould) {
  atlas::ProbeAnswer a;
  a.probe = 9;
  a.resolver = "192.0.2.53";
  quorcore::dnsq::Reply denied;
  denied.rcode = 3;
  a.reply = denied;
  EXPECT_EQ(atlas::probe_outcome(a, "probe 9").result.error, "no such domain");
  a.reply.reset();
  a.error = "no answer within 5s";
  const Outcome o = atlas::probe_outcome(a, "probe 9");
  EXPECT_FALSE(o.result.ok);
  EXPECT_EQ(o.result.error, "no answer within 5s");
}

}  // namespace
