// dnsprop in the delegation world (tests/e2e/delegation_world.sh): its own
// root on IANA's root addresses, the TLD test., zones on Knot, NSD and BIND,
// and eleven unbound caches resolving from that root, whose TTLs really
// count down. Each case is set up as a DNS engineer would see it (caches
// primed, then the zone changed, moved or left out of step) and dnsprop's
// view is held against the caches' own remaining TTLs (the world's `ttl`
// verb reads unbound-control dump_cache). Run by run_in_delegation_world.sh
// with the dnsprop binary as the first argument; the cases that wait out
// TTLs run in worlds of their own, and only in unsanitised trees.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/cli/child.h"
#include "tests/e2e/cli/scratch.h"
#include "tests/e2e/world_guard.h"

namespace {

using dnsprop_e2e::Child;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

// Set by main before the tests run; every run of the program goes through it.
std::string dnsprop_path;
std::filesystem::path scratch;

// The order matters: the cases take results[i] in dnsprop's JSON to be the answer of CACHES[i],
// and the headline "11 of 11" counts this list.
const std::vector<std::string> CACHES = {
    "1.1.1.1",      "8.8.8.8",    "9.9.9.9",   "208.67.222.222", "94.140.14.14", "4.2.2.2",
    "84.200.69.80", "8.26.56.26", "10.53.0.1", "10.53.0.2",      "10.53.0.3"};
const std::vector<std::string> SIX(CACHES.begin(), CACHES.begin() + 6);
// Must equal the size of SIX. In the Change and Move cases, results 0 to 5 come from caches primed
// before the zone changed, and 6 to 10 from caches that first ask afterwards, unless a case primes
// all of CACHES.
constexpr std::size_t PRIMED = 6;
// The zones' TTL, and their SOA's negative-caching TTL.
constexpr int ZONE_TTL = 20;
constexpr int NEGATIVE_TTL = 8;
// Compared with the whole of standard error, so one extra message fails the case.
const std::string FOUND_BY_RESOLVERS =
    "dnsprop: zone found through the resolvers: a change of provider would not be seen\n";

// Puts the program's path first, because Child passes argv[0] to execv, which does not search
// PATH. In the cases below, exit status 0 goes with a current or expected answer, 1 with resolvers
// that disagree, 3 with an agreed answer that is stale or not the expected one, and 64 with a
// rejected argument.
dnsprop_e2e::Ran dnsprop(std::vector<std::string> args) {
  args.insert(args.begin(), dnsprop_path);
  return dnsprop_e2e::run(args);
}

// Throws when the output is not JSON, which fails the calling test; cases that expect trouble
// therefore check the status first and print both outputs.
ordered_json json_of(const dnsprop_e2e::Ran& ran) {
  return ordered_json::parse(ran.out);
}

// Lines come back without their newline, and empty text gives an empty list, so at(0) on it throws
// rather than reading past the end.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Makes one shell word of the text. It does not escape, so the text must hold no single quote.
std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// Runs a verb of delegation_world.sh on this test's world; its output.
std::optional<std::string> world(const std::string& verb, const std::vector<std::string>& args) {
  const char* script = std::getenv("E2E_WORLD_SCRIPT");
  if (script == nullptr) return std::nullopt;
  // The world's name and directory follow the verb, then the arguments. Priming one cache gives:
  // 'script' prime 'world' 'dir' 'cache' '--' 'prop.test' 'A'.
  std::string command = quoted(script) + " " + verb + " " + quoted(std::getenv("E2E_WORLD")) + " " +
                        quoted(std::getenv("E2E_WORLD_DIR"));
  for (const std::string& a : args) command += " " + quoted(a);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  // A verb that fails gives no value, while one that succeeds silently gives an empty string.
  // Callers that only need success test has_value().
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

bool prime(const std::vector<std::string>& caches, const std::string& name,
           const std::string& type) {
  std::vector<std::string> args = caches;
  // The "--" ends the list of caches, which varies in length, so that the script can tell the last
  // cache from the name.
  args.insert(args.end(), {"--", name, type});
  return world("prime", args).has_value();
}

// What the cache at `ip` has left of its answer for NAME TYPE.
std::optional<int> cache_ttl(const std::string& ip, const std::string& name,
                             const std::string& type) {
  const std::optional<std::string> out = world("ttl", {ip, name, type});
  // Empty output means the verb ran but had no TTL to report; it must not reach stoi, which would
  // throw. Otherwise stoi stops at the newline after the number.
  if (!out || out->empty()) return std::nullopt;
  return std::stoi(*out);
}

// Turns a UTC timestamp from the JSON into a time point. timegm reads the fields as UTC, where
// mktime would shift them by the machine's time zone: 1970-01-01T00:01:00Z is 60 seconds after the
// epoch.
std::chrono::system_clock::time_point moment(const ordered_json& when) {
  std::tm t = {};
  std::istringstream in(when.get<std::string>());
  in >> std::get_time(&t, "%Y-%m-%dT%H:%M:%SZ");
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

// The group of `doc` whose answer is `answer`.
const ordered_json& group(const ordered_json& doc, const std::string& answer) {
  // Static, so that the reference returned for a missing answer stays valid. It is null, and
  // indexing a constant null by key throws, so a case that looks for an absent group fails instead
  // of passing by accident. A group that is found is a reference into doc, which must outlive it.
  static const ordered_json none;
  for (const ordered_json& g : doc["verdict"]["groups"])
    if (g["answer"] == answer) return g;
  return none;
}

TEST(Walk, FindsEachZoneFromTheRootAndLeavesTheCachesAsTheyWere) {
  // A denial cached a moment ago: its SOA counts down in the cache.
  ASSERT_TRUE(prime({"1.1.1.1"}, "absent.prop.test", "A"));
  // Lets the TTL fall far enough for a refresh to show. A denial cached for 8 s has about 6 left
  // after the pause; if dnsprop's own questions renewed it, the second reading would climb back
  // towards 8 and exceed the first.
  std::this_thread::sleep_for(2100ms);
  const std::optional<int> before = cache_ttl("1.1.1.1", "absent.prop.test", "A");
  const auto ran = dnsprop({"--json", "absent.prop.test"});
  const std::optional<int> after = cache_ttl("1.1.1.1", "absent.prop.test", "A");
  // Both readings are dereferenced below, so a missing one has to stop the test here.
  ASSERT_TRUE(before && after);
  EXPECT_LE(*after, *before) << "the view's questions refreshed the cached denial";
  EXPECT_EQ(ran.err, "");
  const ordered_json doc = json_of(ran);
  const ordered_json& a = doc["authoritative"];
  EXPECT_EQ(a["found_by"], "root");
  EXPECT_EQ(a["zones"][0]["zone"], "prop.test");
  EXPECT_EQ(a["zones"][0]["parent"], "test");
  EXPECT_EQ(a["zones"][0]["delegated_ns"]["names"],
            (ordered_json{"ns1.prop.test", "ns2.prop.test", "ns3.prop.test"}));
  EXPECT_EQ(a["answer"], "(no such domain)");
  EXPECT_EQ(doc["verdict"]["groups"][0]["current"], true);
}

// The name is an alias into cdn.test, whose server is named inside prop.test. The TLD therefore
// has no glue for it, and the walk must look up that server's address before it can ask about the
// second zone.
TEST(Walk, FollowsAGluelessDelegationAndACnameIntoIt) {
  const auto ran = dnsprop({"--json", "www.prop.test"});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  const ordered_json doc = json_of(ran);
  const ordered_json& zones = doc["authoritative"]["zones"];
  ASSERT_EQ(zones.size(), 2u) << doc["authoritative"].dump();
  EXPECT_EQ(zones[1]["zone"], "cdn.test");
  EXPECT_EQ(zones[1]["servers"][0]["name"], "cdn-ns.prop.test");
  EXPECT_EQ(zones[1]["servers"][0]["ip"], "192.0.2.21");
  // The chain as the cache gave it, in reply order.
  const ordered_json& records = doc["results"][0]["records"];
  ASSERT_EQ(records.size(), 3u) << records.dump();
  EXPECT_EQ(records[0]["type"], "CNAME");
  EXPECT_EQ(records[2]["data"], "203.0.113.10");
}

// A DS record belongs to the parent's side of a zone cut, so the servers to ask are those of test,
// not those of prop.test.
TEST(Walk, TheParentsServersAnswerForTheDs) {
  const auto ran = dnsprop({"--json", "prop.test", "DS"});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  EXPECT_EQ(json_of(ran)["authoritative"]["zones"][0]["zone"], "test");
}

TEST(Lame, ServersThatGiveNoAuthoritativeAnswerAreSummedUpInOneLine) {
  const auto ran = dnsprop({"lame.test"});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  const auto lines = lines_of(ran.out);
  // The whole line has to match, counts and reasons included. The exit status of 0 shows that the
  // two failing servers do not spoil the verdict while the third answers.
  bool summed = false;
  for (const std::string& line : lines)
    summed |= line ==
              "2 of 3 servers of lame.test gave no authoritative answer: ns2 refused \u2014 not "
              "authoritative (EDE 20), ns3 connection refused.";
  EXPECT_TRUE(summed) << ran.out;
}

TEST(Nowhere, ANameNoZoneHasIsCurrentWhenEveryResolverDeniesIt) {
  const auto ran = dnsprop({"nowhere.test"});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  // The leading and trailing newlines in the pattern make it match a complete line, not part of a
  // longer one.
  EXPECT_NE(ran.out.find("\nAgreed \u2014 the name does not exist, as its zone's servers say\n"),
            std::string::npos)
      << ran.out;
}

// Each value is written differently from the way a server's answer would print, yet has to compare
// equal: the IPv6 row spells out a zero group and uses capitals, and the name row adds a final
// dot. The last row shows that a real difference still gives 3.
TEST(Expect, ValuesOfEachFormAreComparedByMeaning) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Row> rows = {
      {"an IPv6 address in another form",
       {"--expect", "2001:DB8:53:0::1", "ns1.nic.test", "AAAA"},
       0},
      {"a name in another case with its dot",
       {"--expect", "Site.CDN.test.", "www.prop.test", "CNAME"},
       0},
      {"TXT as dig prints it", {"--expect", "\"served by old-dns\"", "moved.test", "TXT"}, 0},
      {"another address", {"--expect", "198.51.100.2", "prop.test"}, 3},
  };
  for (const Row& row : rows) {
    // Names the row in any failure below, since all rows share the same two lines of checks.
    SCOPED_TRACE(row.name);
    const auto ran = dnsprop(row.args);
    EXPECT_EQ(ran.status, row.status) << ran.out << ran.err;
  }
  // An IPv4 address can never be an AAAA value, so this is a mistake in the command and not an
  // unmet expectation: 64, not 3.
  const auto bad = dnsprop({"--expect", "198.51.100.1", "ns1.nic.test", "AAAA"});
  EXPECT_EQ(bad.status, 64);
  EXPECT_EQ(lines_of(bad.err).at(0),
            "dnsprop: --expect '198.51.100.1' is not a valid value of type AAAA: give an IPv6 "
            "address, such as 2001:db8::1");
}

TEST(FallBack, WithoutTheRootTheZoneIsFoundThroughTheResolversAndSaysSo) {
  const std::filesystem::path hints = scratch / "unreachable.hints";
  // The temporary stream is closed at the end of the statement, so the hints are on disk before
  // dnsprop opens them.
  std::ofstream(hints) << "A.NOWHERE. 3600000 A 192.0.2.250\n";
  // Both ways point the walk at the same unreachable root, one by address and one by file, and
  // must end in the same fallback.
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"--root", "192.0.2.250"},
        std::vector<std::string>{"--root-hints", hints.string()}}) {
    std::vector<std::string> args = how;
    args.insert(args.end(), {"--json", "prop.test"});
    const auto ran = dnsprop(args);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, FOUND_BY_RESOLVERS);
    const ordered_json doc = json_of(ran);
    EXPECT_EQ(doc["authoritative"]["found_by"], "resolvers");
    EXPECT_EQ(doc["authoritative"]["zones"][0]["zone"], "prop.test");
    // The resolvers lead to the zone but not to the delegation above it, so no parent can be
    // named; the verdict on the answer is still given.
    EXPECT_TRUE(doc["authoritative"]["zones"][0]["parent"].is_null());
    EXPECT_EQ(doc["verdict"]["groups"][0]["current"], true);
  }
}

// Every cache holds the old sync.test answer; then ns1 takes the new
// version and ns2 does not.
TEST(OutOfSync, NoForecastWhileTheLaggingServerGivesTheOldAnswer) {
  // All eleven caches are primed before the lag begins, so none can have picked up the new version
  // from ns1 and the agreement is on the old answer.
  ASSERT_TRUE(prime(CACHES, "sync.test", "A"));
  ASSERT_TRUE(world("lag", {"sync.test"}));
  const auto ran = dnsprop({"--json", "sync.test"});
  EXPECT_EQ(ran.status, 3) << ran.out << ran.err;
  const ordered_json doc = json_of(ran);
  // ordered_json compares objects with their keys in order, so this literal fixes the order of the
  // keys as well as their values, and that ns2 is the only lagging server.
  EXPECT_EQ(doc["authoritative"]["lagging"],
            ordered_json::parse(R"([{"zone": "sync.test", "name": "ns2.sync.test",
                                      "ip": "192.0.2.42", "serial": 2024010101}])"));
  EXPECT_EQ(doc["authoritative"]["answer"], "198.51.100.71");
  // A cache whose copy runs out may ask ns2 and store the old answer afresh, so no moment can be
  // promised; a reason is given in place of the time.
  EXPECT_TRUE(doc["verdict"]["all_current_by"].is_null());
  EXPECT_TRUE(doc["verdict"]["no_forecast"].is_string());
  const auto text = dnsprop({"sync.test"});
  EXPECT_NE(text.out.find("  ns2.sync.test  192.0.2.42  198.51.100.70  serial 2024010101  lagging"),
            std::string::npos)
      << text.out;
}

// prop.test changes with six caches holding what they asked for before,
// and every cache holding the denial of a name the change adds. The cases
// are looked at at once, while the caches still hold the old answers (the
// denials for 8 s only); then the watches wait them out side by side.
class Change : public testing::Test {
 protected:
  // Runs once, before the first Change case. The steps are joined with &&, so the first failure
  // skips the rest and leaves ready false. The change has to come last: a cache primed after it
  // would hold the new answers.
  static void SetUpTestSuite() {
    ready = world("flush", CACHES).has_value();
    for (const auto& [name, type] : {std::pair{"changed.prop.test", "A"},
                                     {"deleted.prop.test", "A"},
                                     {"lowered.prop.test", "A"},
                                     {"alias.prop.test", "A"}})
      ready = ready && prime(SIX, name, type);
    // The denial of the challenge name goes to six caches only, that of fresh.prop.test to all
    // eleven; the first gives a disagreement, the second an agreement that is wrong.
    ready = ready && prime(SIX, "_acme-challenge.prop.test", "TXT") &&
            prime(CACHES, "fresh.prop.test", "TXT") &&
            world("change", {"prop.test", "new"}).has_value();
  }
  // Fails each case with a clear message when the shared setup did not finish, rather than letting
  // it report misleading answers.
  void SetUp() override { ASSERT_TRUE(ready) << "the world could not be set up"; }
  // Static, because GoogleTest builds a new fixture object for every test, and an ordinary member
  // would be lost between them.
  static bool ready;
  // When changed.prop.test should be current everywhere, by its forecast.
  static std::optional<std::chrono::system_clock::time_point> changed_by;
};
bool Change::ready = false;
std::optional<std::chrono::system_clock::time_point> Change::changed_by;

TEST_F(Change, ANewNameThatSomeCachesStillDenyIsStaleForItsNegativeTtl) {
  const auto ran = dnsprop({"--json", "_acme-challenge.prop.test", "TXT"});
  EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
  const ordered_json doc = json_of(ran);
  EXPECT_EQ(group(doc, "(no such domain)")["current"], false);
  // The six denials were cached under the negative TTL of 8 s, not the zone's 20 s, so a forecast
  // above 8 would have used the wrong one.
  for (std::size_t i = 0; i < PRIMED; ++i) EXPECT_LE(doc["results"][i]["expires_in"], NEGATIVE_TTL);
}

TEST_F(Change, ANewNameThatEveryCacheStillDeniesIsStale) {
  const auto ran = dnsprop({"--json", "fresh.prop.test", "TXT"});
  EXPECT_EQ(ran.status, 3) << ran.out << ran.err;
  const ordered_json doc = json_of(ran);
  // The resolvers do agree, and the headline says so. Only the comparison with the zone's servers
  // shows the shared denial to be out of date, hence status 3 and not 1.
  EXPECT_EQ(doc["verdict"]["headline"], "Agreed \u2014 11 of 11 resolvers");
  EXPECT_EQ(doc["verdict"]["groups"][0]["answer"], "(no such domain)");
  EXPECT_EQ(doc["verdict"]["groups"][0]["current"], false);
  for (const ordered_json& r : doc["results"]) EXPECT_LE(r["expires_in"], NEGATIVE_TTL);
}

TEST_F(Change, AChangedRecordIsStaleForEachCachesOwnTimeLeft) {
  const auto ran = dnsprop({"--json", "changed.prop.test"});
  EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
  const ordered_json doc = json_of(ran);
  EXPECT_EQ(group(doc, "198.51.100.10")["current"], false);
  EXPECT_EQ(group(doc, "198.51.100.11")["current"], true);
  for (std::size_t i = 0; i < PRIMED; ++i) {
    SCOPED_TRACE(CACHES[i]);
    const std::optional<int> left = cache_ttl(CACHES[i], "changed.prop.test", "A");
    ASSERT_TRUE(left.has_value());
    const int said = doc["results"][i]["expires_in"].get<int>();
    EXPECT_LE(said, ZONE_TTL);
    // The cache is read after dnsprop has finished, and both sides are whole seconds, so they may
    // differ by one: 17 reported, then 16 in the cache a moment later.
    EXPECT_NEAR(said, *left, 1);
    EXPECT_EQ(doc["results"][i]["stale_reason"], "cached");
  }
  // Kept for the last Change case, which waits for this moment. That case therefore needs this one
  // to have run before it in the same process.
  changed_by = moment(doc["verdict"]["all_current_by"]);
}

TEST_F(Change, ALoweredTtlIsTheSameAnswer) {
  const auto ran = dnsprop({"--json", "lowered.prop.test"});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  const ordered_json doc = json_of(ran);
  // Only the five caches that first asked after the change can show the lowered TTL; the primed
  // six still count down from the old one. The data is equal in both, so the status is 0.
  for (std::size_t i = PRIMED; i < CACHES.size(); ++i) EXPECT_LE(doc["results"][i]["min_ttl"], 4);
}

// Here the denial is the current answer and the address the stale one, the reverse of a newly
// added name.
TEST_F(Change, ADeletionThatSomeCachesHaveNotSeenIsADisagreement) {
  const auto ran = dnsprop({"--json", "deleted.prop.test"});
  EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
  const ordered_json doc = json_of(ran);
  EXPECT_EQ(group(doc, "(no such domain)")["current"], true);
  EXPECT_EQ(group(doc, "198.51.100.20")["current"], false);
}

TEST_F(Change, AChangedCnameIsForecastByTheCnamesOwnTimeNotItsTargets) {
  const auto ran = dnsprop({"--json", "alias.prop.test"});
  EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
  const ordered_json doc = json_of(ran);
  for (std::size_t i = 0; i < PRIMED; ++i) {
    SCOPED_TRACE(CACHES[i]);
    const ordered_json& r = doc["results"][i];
    EXPECT_EQ(r["records"][0]["type"], "CNAME");
    EXPECT_EQ(r["records"][0]["data"], "site.cdn.test");
    // Asks for the alias record alone, because its own remaining time decides when the cache
    // fetches the new target. A record further down the chain may run out earlier, but renewing it
    // only repeats the old chain. With 15 s left on the alias and 5 s on its target, the forecast
    // is 15.
    const std::optional<int> alias = cache_ttl(CACHES[i], "alias.prop.test", "CNAME");
    ASSERT_TRUE(alias.has_value());
    EXPECT_NEAR(r["expires_in"].get<int>(), *alias, 1);
    EXPECT_GT(r["expires_in"].get<int>(), r["min_ttl"].get<int>())
        << "the forecast is not the chain's smallest TTL";
  }
}

TEST_F(Change, TheWatchesEndOnCurrentAndTheForecastHolds) {
  // Both watches are started before either is waited for, so they run through the same expiries
  // together and the case lasts about as long as the slower one.
  Child deleted({dnsprop_path, "--watch=5", "deleted.prop.test"});
  Child fresh({dnsprop_path, "--watch=5", "fresh.prop.test", "TXT"});
  EXPECT_EQ(fresh.wait(40s), 0) << fresh.out << fresh.err;
  EXPECT_EQ(deleted.wait(60s), 0) << deleted.out << deleted.err;
  EXPECT_NE(
      deleted.out.find("\nAgreed \u2014 the name does not exist, as its zone's servers say\n"),
      std::string::npos)
      << deleted.out;
  // Empty when the case that records the forecast was filtered out or stopped early.
  ASSERT_TRUE(changed_by.has_value());
  // One second past the forecast every cache should have dropped its old copy, so a status other
  // than 0 means the forecast was too early. If the watches have already outlasted it, this
  // returns at once.
  std::this_thread::sleep_until(*changed_by + 1s);
  const auto after = dnsprop({"--json", "changed.prop.test"});
  EXPECT_EQ(after.status, 0) << after.out;
}

// moved.test goes from old-dns (NSD) to new-dns (BIND) at the TLD; the old
// provider goes on serving its copy.
class Move : public testing::Test {
 protected:
  // Runs before every case, unlike the setup of Change, because each case moves the zone itself.
  // Flushing and returning to the old provider undoes what the case before it left behind.
  void SetUp() override {
    ASSERT_TRUE(world("flush", CACHES));
    ASSERT_TRUE(world("move", {"moved.test", "old"}));
  }
};

TEST_F(Move, CachesOnTheOldDelegationAreStaleOldProviderUntilTheirNsSetRunsOut) {
  ASSERT_TRUE(prime(SIX, "moved.test", "A"));
  // Must follow the priming: the six caches then hold the old delegation as well as the old
  // address, and the other five find the new provider.
  ASSERT_TRUE(world("move", {"moved.test", "new"}));
  const auto ran = dnsprop({"--json", "moved.test"});
  EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
  const ordered_json doc = json_of(ran);
  EXPECT_EQ(doc["authoritative"]["answer"], "198.51.100.200");
  const ordered_json& old = group(doc, "198.51.100.100");
  EXPECT_EQ(old["current"], false);
  EXPECT_EQ(old["stale_reason"], "old delegation");
  for (std::size_t i = 0; i < PRIMED; ++i) {
    SCOPED_TRACE(CACHES[i]);
    const ordered_json& r = doc["results"][i];
    EXPECT_EQ(r["stale_reason"], "old delegation");
    // At most the NS set it holds, then the old record once more.
    EXPECT_LE(r["expires_in"].get<int>(), 2 * ZONE_TTL);
    // The cached answer itself cannot be replaced before its TTL runs out, so the forecast is
    // never shorter than that; the upper bound is twice 20, or 40 s.
    EXPECT_GE(r["expires_in"].get<int>(), r["min_ttl"].get<int>());
  }
  // The TLD no longer names the old provider's servers, but they still have to be listed, marked
  // as not delegated, to explain where the stale answers come from.
  bool old_servers_listed = false;
  for (const ordered_json& s : doc["authoritative"]["zones"][0]["servers"])
    old_servers_listed |= s["name"] == "ns1.old-dns.test" && s["delegated"] == false;
  EXPECT_TRUE(old_servers_listed);

  const auto start = std::chrono::system_clock::now();
  Child watch({dnsprop_path, "--watch=5", "moved.test"});
  EXPECT_EQ(watch.wait(90s), 0) << watch.out << watch.err;
  // Measures from the later of the watch's start and the forecast, so a forecast already past when
  // the watch begins does not fail the case. The 12 s allow for the watch noticing the last change
  // some time after it happens.
  EXPECT_LE(std::chrono::system_clock::now(),
            std::max(start, moment(doc["verdict"]["all_current_by"])) + 12s)
      << "the forecast held: " << doc["verdict"]["all_current_by"];
}

TEST_F(Move, WithEveryCacheOnTheOldDelegationTheAgreementIsStale) {
  ASSERT_TRUE(prime(CACHES, "moved.test", "A"));
  ASSERT_TRUE(world("move", {"moved.test", "new"}));
  const auto ran = dnsprop({"moved.test"});
  // With all eleven caches following the old delegation there is no disagreement to report, so
  // status 3 and the text have to give the warning.
  EXPECT_EQ(ran.status, 3) << ran.out << ran.err;
  EXPECT_NE(ran.out.find("\nStale: the authoritative servers now give 198.51.100.200; the "
                         "resolvers follow the old delegation.\n"),
            std::string::npos)
      << ran.out;
  EXPECT_NE(ran.out.find("stale, old provider"), std::string::npos);
}

// In the signed world: the DS of signed.test is the TLD's.
TEST(Signed, TheDsOfASignedZoneIsTheParents) {
  const auto ran = dnsprop({"--json", "signed.test", "DS"});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  const ordered_json doc = json_of(ran);
  EXPECT_EQ(doc["authoritative"]["zones"][0]["zone"], "test");
  ASSERT_EQ(doc["authoritative"]["answers"].size(), 1u);
  // A DS reads key tag, algorithm, digest type, digest. The spaces around the pattern make 13 and
  // 2 match as whole fields, whatever the tag and digest are.
  EXPECT_TRUE(doc["authoritative"]["answers"][0].get<std::string>().find(" 13 2 ") !=
              std::string::npos)
      << doc["authoritative"].dump();
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing comes before the other checks, so the tests can be listed without a path to dnsprop
  // and outside the world.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // InitGoogleTest has taken its own flags out of argv, so what remains is the program's name and
  // one path.
  if (argc != 2) {
    std::fputs("usage: delegation_e2e [gtest flags] PATH_TO_DNSPROP\n", stderr);
    return 1;
  }
  std::vector<std::string> bound = CACHES;
  bound.insert(bound.end(), {"198.41.0.4", "192.0.2.1", "192.0.2.11"});
  // Checked before any test runs, because outside the world the same addresses belong to real
  // public servers, which the cases would then query.
  if (!e2e::inside_world(bound)) {
    std::fputs(
        "delegation_e2e asks the root servers' and public resolvers' addresses, so it runs only "
        "inside the delegation world: run it through tests/e2e/run_in_delegation_world.sh\n",
        stderr);
    return 1;
  }
  dnsprop_path = argv[1];
  // Runs the tests within the scratch directory's lifetime and passes their result on as the exit
  // status.
  return dnsprop_e2e::run_in_scratch("/tmp/dnsprop-delegation-XXXXXX", scratch,
                                     [] { return RUN_ALL_TESTS(); });
}
