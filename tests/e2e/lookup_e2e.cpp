// The lookup job against real authoritative servers: run by run_in_world.sh
// inside a network namespace where the eight public resolver addresses and
// three local ones live on `lo`. Five public addresses serve the old version
// of propagation.test, the other three and the local ones the new version
// (tests/e2e/world/). The real DNS client, the real resolv.conf discovery and
// the real verdict take part; nothing is faked.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quorcore/theme.h"
#include "tests/e2e/world_guard.h"
#include "tools/dns_propagation/roster.h"
#include "tools/dns_propagation/verdict.h"

namespace dns_propagation {

void PrintTo(const ResolverResult& r, std::ostream* os) {
  *os << "{" << r.name << " @" << r.ip << (r.ok ? " ok [" : " failed [");
  for (const auto& answer : r.answers) *os << " \"" << answer << "\"";
  *os << " ] " << (r.error ? "\"" + *r.error + "\"" : std::string("no error")) << "}";
}

}  // namespace dns_propagation

namespace {

using dns_propagation::judge;
using dns_propagation::lookup;
using dns_propagation::ResolverResult;
using Answers = std::vector<std::string>;

struct WorldResolver {
  std::string_view name, ip;
  bool serves_old;
};

// Every resolver a lookup asks in the world, in the order it must ask them.
constexpr WorldResolver WORLD[] = {
    {"Cloudflare", "1.1.1.1", true},
    {"Google", "8.8.8.8", true},
    {"Quad9", "9.9.9.9", true},
    {"OpenDNS", "208.67.222.222", true},
    {"AdGuard", "94.140.14.14", true},
    {"Level3", "4.2.2.2", false},
    {"DNS.WATCH", "84.200.69.80", false},
    {"Comodo", "8.26.56.26", false},
    {"Your resolver", "10.53.0.1", false},
    {"Your resolver 2", "10.53.0.2", false},
    {"Your resolver 3", "10.53.0.3", false},
};
constexpr std::size_t WORLD_SIZE = std::size(WORLD);

// The old zone's apex address and the new zone's two. The server sends the
// new pair in wire order (9 before 10); the job must sort them as text.
const Answers OLD_APEX{"192.0.2.1"};
const Answers NEW_APEX{"192.0.2.10", "192.0.2.9"};

ResolverResult answered(const WorldResolver& r, Answers answers) {
  return {std::string(r.name), std::string(r.ip), true, std::move(answers), std::nullopt};
}

ResolverResult failed(const WorldResolver& r, std::string error) {
  return {std::string(r.name), std::string(r.ip), false, {}, std::move(error)};
}

std::vector<ResolverResult> expected_split(const Answers& old_answers, const Answers& new_answers) {
  std::vector<ResolverResult> expected;
  for (const auto& r : WORLD)
    expected.push_back(answered(r, r.serves_old ? old_answers : new_answers));
  return expected;
}

const std::string OLD_MEMBERS = "        Cloudflare, Google, Quad9, OpenDNS, AdGuard";
const std::string NEW_MEMBERS =
    "        Level3, DNS.WATCH, Comodo, Your resolver, Your resolver 2, Your resolver 3";

TEST(Lookup, AsksPublicThenOwnResolversInOrderAndSortsAnswers) {
  EXPECT_EQ(lookup("propagation.test", "A"), expected_split(OLD_APEX, NEW_APEX));
}

TEST(Lookup, VerdictNamesBothSidesOfTheSplitLargestFirst) {
  const auto verdict = judge(lookup("propagation.test", "A"));

  EXPECT_FALSE(verdict.consistent);
  EXPECT_EQ(verdict.headline, "Disagreement \u2014 2 different answers");
  EXPECT_EQ(verdict.headline_colour, quorcore::theme::WARN);
  EXPECT_EQ(verdict.frame_colour, quorcore::theme::WARN);
  EXPECT_EQ(verdict.summary, "11 of 11 resolvers answered.");
  using Lines = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(verdict.disagreement, (Lines{{"6\u00d7  192.0.2.10 | 192.0.2.9", NEW_MEMBERS},
                                         {"5\u00d7  192.0.2.1", OLD_MEMBERS}}));
  ASSERT_EQ(verdict.groups.size(), 2u);
  EXPECT_EQ(verdict.groups[0].first, "192.0.2.1");
  EXPECT_EQ(verdict.groups[1].first, "192.0.2.10 | 192.0.2.9");
  ASSERT_EQ(verdict.rows.size(), WORLD_SIZE);
  EXPECT_EQ(verdict.rows[5].title, "Level3");
  EXPECT_EQ(verdict.rows[5].right, "4.2.2.2");
  EXPECT_EQ(verdict.rows[5].body, NEW_APEX);
  EXPECT_EQ(verdict.rows[5].dot_colour, quorcore::theme::GOOD);
}

// One question per row; `failure` set means every resolver fails with it.
struct RecordCase {
  const char* name;
  const char* domain;
  const char* rtype;
  Answers old_answers, new_answers;
  std::optional<std::string> failure;
};

const std::string LONG_TXT =
    "Quorvel test zone: a long TXT record of the kind that carries a site verification token "
    "or a DKIM key, written out here so that a row has to wrap over several lines. Its second "
    "character-string follows the first with nothing between them, the way a resolver hands "
    "both back in one record; caf\u00e9 shows that UTF-8 survives.";
const std::string SPF = "v=spf1 ip4:192.0.2.0/24 mx -all";
const std::string SOA_OLD = "ns1.propagation.test hostmaster.propagation.test 2024010101";
const std::string SOA_NEW = "ns1.propagation.test hostmaster.propagation.test 2024020101";

const RecordCase RECORD_CASES[] = {
    {"Aaaa", "propagation.test", "AAAA", {"2001:db8:0:0:0:0:0:53"}, {"2001:db8:0:0:0:0:0:53"}, {}},
    {"Mx",
     "propagation.test",
     "MX",
     {"10 mail.propagation.test", "20 backup.mail.propagation.test"},
     {"10 mail.propagation.test", "20 backup.mail.propagation.test"},
     {}},
    {"Txt", "propagation.test", "TXT", {LONG_TXT, SPF}, {LONG_TXT, SPF}, {}},
    {"Ns",
     "propagation.test",
     "NS",
     {"ns1.propagation.test", "ns2.propagation.test"},
     {"ns1.propagation.test", "ns2.propagation.test"},
     {}},
    {"Cname", "www.propagation.test", "CNAME", {"propagation.test"}, {"propagation.test"}, {}},
    {"AddressOfAnAliasShowsItsTarget",
     "www.propagation.test",
     "A",
     {"192.0.2.1", "propagation.test"},
     {"192.0.2.10", "192.0.2.9", "propagation.test"},
     {}},
    {"Soa", "propagation.test", "SOA", {SOA_OLD}, {SOA_NEW}, {}},
    {"Caa",
     "propagation.test",
     "CAA",
     {"0 issue \"letsencrypt.org\""},
     {"0 issue \"letsencrypt.org\""},
     {}},
    {"NameWithoutRecordsOfTheType", "mail.propagation.test", "AAAA", {}, {}, {}},
    {"NameThatDoesNotExist", "missing.propagation.test", "A", {}, {}, "no such domain"},
    {"ZoneTheServersDoNotServe", "example.com", "A", {}, {}, "refused"},
};

class Records : public testing::TestWithParam<RecordCase> {};

TEST_P(Records, EveryResolverShowsTheZonesText) {
  const auto& c = GetParam();
  std::vector<ResolverResult> expected;
  if (c.failure) {
    for (const auto& r : WORLD) expected.push_back(failed(r, *c.failure));
  } else {
    expected = expected_split(c.old_answers, c.new_answers);
  }
  EXPECT_EQ(lookup(c.domain, c.rtype), expected);
}

INSTANTIATE_TEST_SUITE_P(Zone, Records, testing::ValuesIn(RECORD_CASES),
                         [](const testing::TestParamInfo<RecordCase>& row) {
                           return row.param.name;
                         });

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Run in a world of its own, since it moves the old server to the new zone.
TEST(Converged, EveryResolverAgreesOnceTheOldServerHasTheNewZone) {
  ASSERT_FALSE(env("E2E_WORLD_SCRIPT").empty()) << "run through run_in_world.sh";
  const std::string converge = "\"" + env("E2E_WORLD_SCRIPT") + "\" converge " + env("E2E_WORLD") +
                               " \"" + env("E2E_WORLD_DIR") + "\"";
  ASSERT_EQ(std::system(converge.c_str()), 0);

  const auto results = lookup("propagation.test", "A");
  EXPECT_EQ(results, expected_split(NEW_APEX, NEW_APEX));
  const auto verdict = judge(results);
  EXPECT_TRUE(verdict.consistent);
  EXPECT_EQ(verdict.headline, "Agreed \u2014 11 of 11 resolvers");
  EXPECT_EQ(verdict.headline_colour, quorcore::theme::GOOD);
  EXPECT_TRUE(verdict.disagreement.empty());
}

// Run in a world whose Comodo address is held by a socket that never reads.
TEST(HeldPort, SilentResolverTimesOutAndTheRestAreStillAsked) {
  ASSERT_EQ(env("E2E_HELD"), "8.26.56.26") << "run through run_in_world.sh --hold 8.26.56.26";
  auto expected = expected_split(OLD_APEX, NEW_APEX);
  expected[7] = failed(WORLD[7], "no answer within 4s");

  const auto results = lookup("propagation.test", "A");
  EXPECT_EQ(results, expected);
  const auto verdict = judge(results);
  EXPECT_EQ(verdict.headline, "Disagreement \u2014 2 different answers");
  EXPECT_EQ(verdict.summary, "10 of 11 resolvers answered.");
  ASSERT_EQ(verdict.rows.size(), WORLD_SIZE);
  EXPECT_EQ(verdict.rows[7].body, Answers{"no answer within 4s"});
  EXPECT_EQ(verdict.rows[7].dot_colour, quorcore::theme::BAD);
}

// True only inside the test world: no interface but lo, and every public
// resolver address bound to it, so not one query can leave the machine.
bool inside_world() {
  std::vector<std::string> addresses;
  for (const auto& r : WORLD) addresses.emplace_back(r.ip);
  return e2e::inside_world(addresses);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests) && !inside_world()) {
    std::fputs(
        "lookup_e2e asks the public resolver addresses, so it runs only inside the test world, "
        "a network namespace with nothing but lo: run it through tests/e2e/run_in_world.sh\n",
        stderr);
    return 1;
  }
  return RUN_ALL_TESTS();
}
