// dnsprop as its users run it, against the test world (tests/e2e/world.sh):
// five public addresses serve the old propagation.test, the other three and
// the three local resolvers of the namespace's resolv.conf the new one. Run
// by run_in_world.sh, with the dnsprop binary as the first argument.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/cli/child.h"
#include "tests/e2e/world_guard.h"

namespace {

using dnsprop_e2e::Child;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

std::string dnsprop_path;

constexpr std::string_view NAMES[] = {
    "Cloudflare", "Google", "Quad9",         "OpenDNS",         "AdGuard",        "Level3",
    "DNS.WATCH",  "Comodo", "Your resolver", "Your resolver 2", "Your resolver 3"};
constexpr std::string_view IPS[] = {"1.1.1.1",      "8.8.8.8",   "9.9.9.9",      "208.67.222.222",
                                    "94.140.14.14", "4.2.2.2",   "84.200.69.80", "8.26.56.26",
                                    "10.53.0.1",    "10.53.0.2", "10.53.0.3"};
constexpr std::size_t OLD_SIDE = 5;
// Every record of the world's zone carries the zone's $TTL; its SOA minimum
// bounds how long a denial is cached. The knotd servers always give the TTL
// whole; the caching resolver (Your resolver 3) counts it down.
constexpr int ZONE_TTL = 12;
constexpr int NEGATIVE_TTL = 8;
constexpr std::size_t CACHE = 10;
const std::string GREEN = "\x1b[38;2;52;211;153m";

dnsprop_e2e::Ran dnsprop(std::vector<std::string> args) {
  args.insert(args.begin(), dnsprop_path);
  return dnsprop_e2e::run(args);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The verdict's lines: those after the last blank line.
std::vector<std::string> verdict_of(const std::vector<std::string>& lines) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].empty()) start = i + 1;
  return {lines.begin() + static_cast<std::ptrdiff_t>(start), lines.end()};
}

// Runs a verb of world.sh on this test's world ("converge", "rewind",
// "publish"), and says whether it succeeded.
bool world(const std::string& verb) {
  const char* script = std::getenv("E2E_WORLD_SCRIPT");
  if (script == nullptr) return false;
  const std::string command = std::string("\"") + script + "\" " + verb + " " +
                              std::getenv("E2E_WORLD") + " \"" + std::getenv("E2E_WORLD_DIR") +
                              "\"";
  return std::system(command.c_str()) == 0;
}

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(ExitStatus, FollowsWhatTheResolversSay) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string first_after_table;  // headline, or the error line
  };
  const std::vector<Row> rows = {
      {"same record everywhere",
       {"propagation.test", "aaaa"},
       0,
       "Agreed \u2014 11 of 11 resolvers"},
      {"the changed record", {"propagation.test"}, 1, "Disagreement \u2014 2 different answers"},
      {"a zone nobody serves is refused", {"example.com"}, 2, "No resolver answered"},
      {"a name that does not exist", {"missing.propagation.test", "A"}, 2, "No resolver answered"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto ran = dnsprop(row.args);
    EXPECT_EQ(ran.status, row.status) << ran.err;
    const auto lines = lines_of(ran.out);
    ASSERT_GE(lines.size(), 13u) << ran.out;
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(verdict_of(lines).at(0), row.first_after_table);
    // Piped: no colour and no progress line.
    EXPECT_EQ(ran.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(ran.err, "");
  }
}

TEST(ExitStatus, RefusesBadInputBeforeAskingAnyone) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string first_line;
  };
  const std::vector<Row> rows = {
      {"empty label", {"a..propagation.test"}, "dnsprop: bad label in 'a..propagation.test'"},
      {"blank domain", {"  "}, "dnsprop: nothing to look up: the domain is empty"},
      {"type not offered",
       {"propagation.test", "SRV"},
       "dnsprop: unknown record type 'SRV' (use one of A, AAAA, MX, TXT, NS, CNAME, SOA, CAA)"},
      {"huge domain",
       {std::string(100000, 'x')},
       "dnsprop: bad label in '" + std::string(64, 'x') + "\u2026'"},
      {"unknown option",
       {"--recursive", "propagation.test"},
       "dnsprop: unknown option '--recursive'"},
      {"watch too often",
       {"--watch=1", "propagation.test"},
       "dnsprop: --watch needs at least 5 seconds, not '1'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto ran = dnsprop(row.args);
    EXPECT_EQ(ran.status, 64);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(lines_of(ran.err).at(0), row.first_line);
    EXPECT_NE(ran.err.find("usage: dnsprop"), std::string::npos);
  }
}

TEST(Table, ShowsEveryResolverWithAnswersTtlAndTime) {
  const auto ran = dnsprop({"Propagation.Test."});
  const auto lines = lines_of(ran.out);
  ASSERT_GE(lines.size(), 11u) << ran.out;
  const std::size_t ttl_column = lines[0].find("ttl ");
  for (std::size_t i = 0; i < 11; ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_TRUE(lines[i].starts_with(std::string(NAMES[i]) + " "));
    EXPECT_NE(lines[i].find("  " + std::string(IPS[i]) + " "), std::string::npos);
    const std::string answer = i < OLD_SIDE ? "  192.0.2.1  " : "  192.0.2.10 | 192.0.2.9  ";
    EXPECT_NE(lines[i].find(answer), std::string::npos);
    EXPECT_EQ(lines[i].find("ttl "), ttl_column);
    if (i == CACHE) {
      const int ttl = std::stoi(lines[i].substr(ttl_column + 4));
      EXPECT_GE(ttl, 0);
      EXPECT_LE(ttl, ZONE_TTL);
    } else {
      EXPECT_NE(lines[i].find("ttl " + std::to_string(ZONE_TTL) + "  "), std::string::npos);
    }
    // The old side is stale, with the whole TTL left: those servers never
    // count down.
    EXPECT_EQ(
        lines[i].find(" ms  stale, " + std::to_string(ZONE_TTL) + " s left") != std::string::npos,
        i < OLD_SIDE);
    if (i >= OLD_SIDE) {
      EXPECT_TRUE(lines[i].ends_with(" ms"));
    }
  }
  EXPECT_EQ(lines.at(12), "Authoritative servers of propagation.test, serial 2024020101:");
  EXPECT_EQ(lines.at(13),
            "  ns1.propagation.test  192.0.2.53  192.0.2.10 | 192.0.2.9  serial 2024020101");
  EXPECT_EQ(lines.at(14),
            "  ns2.propagation.test  192.0.2.54  192.0.2.10 | 192.0.2.9  serial 2024020101");
  const auto verdict = verdict_of(lines);
  EXPECT_EQ(verdict.at(1), "6\u00D7  192.0.2.10 | 192.0.2.9  (current)");
  EXPECT_EQ(verdict.at(3), "5\u00D7  192.0.2.1  (stale)");
  EXPECT_TRUE(verdict.at(5).starts_with("All resolvers should give the current answer by "));
  EXPECT_TRUE(verdict.at(5).ends_with(", in at most 12 s.")) << verdict.at(5);
  EXPECT_EQ(lines.back(), "11 of 11 resolvers answered.");
}

TEST(Json, DocumentHasTheDescribedShape) {
  const auto ran = dnsprop({"--json", "propagation.test", "MX"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const ordered_json doc = ordered_json::parse(ran.out);
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"domain", "type", "results", "verdict",
                                                    "expected", "authoritative"}));
  EXPECT_EQ(doc["domain"], "propagation.test");
  EXPECT_EQ(doc["type"], "MX");
  ASSERT_EQ(doc["results"].size(), 11u);
  for (std::size_t i = 0; i < 11; ++i) {
    const ordered_json& r = doc["results"][i];
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"name", "ip", "ok", "answers", "error",
                                                    "min_ttl", "ms", "expires_in"}));
    EXPECT_EQ(r["name"], NAMES[i]);
    EXPECT_EQ(r["ip"], IPS[i]);
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["answers"],
              (ordered_json{"10 mail.propagation.test", "20 backup.mail.propagation.test"}));
    EXPECT_TRUE(r["error"].is_null());
    if (i == CACHE) {
      EXPECT_LE(r["min_ttl"].get<int>(), ZONE_TTL);
    } else {
      EXPECT_EQ(r["min_ttl"], ZONE_TTL);
    }
    EXPECT_TRUE(r["expires_in"].is_null());
    ASSERT_TRUE(r["ms"].is_number());
    EXPECT_GE(r["ms"].get<double>(), 0.0);
    EXPECT_LT(r["ms"].get<double>(), 4000.0);
  }
  const ordered_json& v = doc["verdict"];
  EXPECT_EQ(keys_of(v),
            (std::vector<std::string>{"consistent", "headline", "detail", "groups", "summary",
                                      "answered", "asked", "all_current_by"}));
  EXPECT_EQ(v["consistent"], true);
  EXPECT_EQ(v["headline"], "Agreed \u2014 11 of 11 resolvers");
  ASSERT_EQ(v["groups"].size(), 1u);
  EXPECT_EQ(keys_of(v["groups"][0]), (std::vector<std::string>{"answer", "resolvers", "current"}));
  EXPECT_EQ(v["groups"][0]["current"], true);
  EXPECT_EQ(v["groups"][0]["answer"], "10 mail.propagation.test | 20 backup.mail.propagation.test");
  EXPECT_EQ(v["groups"][0]["resolvers"].size(), 11u);
  EXPECT_EQ(v["summary"], "11 of 11 resolvers answered.");
  EXPECT_EQ(v["answered"], 11);
  EXPECT_EQ(v["asked"], 11);
  EXPECT_TRUE(v["all_current_by"].is_string());
  EXPECT_TRUE(doc["expected"].is_null());
  const ordered_json& a = doc["authoritative"];
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"answer", "answers", "problem", "zones"}));
  EXPECT_EQ(a["answer"], "10 mail.propagation.test | 20 backup.mail.propagation.test");
  ASSERT_EQ(a["zones"].size(), 1u);
  EXPECT_EQ(a["zones"][0]["zone"], "propagation.test");
  EXPECT_EQ(a["zones"][0]["serial"], 2024020101);
  ASSERT_EQ(a["zones"][0]["servers"].size(), 2u);
  EXPECT_EQ(keys_of(a["zones"][0]["servers"][0]),
            (std::vector<std::string>{"name", "ip", "serial", "ok", "answers", "error", "ms"}));
}

TEST(Json, FailuresCarryTheirErrorAndNoTtl) {
  const auto ran = dnsprop({"--json", "example.com"});
  EXPECT_EQ(ran.status, 2);
  const ordered_json doc = ordered_json::parse(ran.out);
  for (const ordered_json& r : doc["results"]) {
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["answers"], ordered_json::array());
    EXPECT_EQ(r["error"], "refused");
    EXPECT_TRUE(r["min_ttl"].is_null());
  }
  EXPECT_EQ(doc["verdict"]["groups"], ordered_json::array());
  EXPECT_EQ(doc["verdict"]["answered"], 0);
  // Nobody serves the zone: the authoritative view says so, and the run
  // goes on.
  EXPECT_EQ(doc["authoritative"]["problem"], "no resolver named the zone of example.com");
  EXPECT_EQ(doc["authoritative"]["zones"], ordered_json::array());
}

// A name added with the change: the old side denying it is one of the two
// answers, so the run is a disagreement and says who still denies it.
TEST(Json, NameOnlyInTheNewZoneDisagreesWithTheOldSideDenyingIt) {
  const auto ran = dnsprop({"--json", "fresh.propagation.test"});
  EXPECT_EQ(ran.status, 1) << ran.err;
  const ordered_json doc = ordered_json::parse(ran.out);
  const ordered_json& v = doc["verdict"];
  EXPECT_EQ(v["consistent"], false);
  EXPECT_EQ(v["headline"], "Disagreement \u2014 2 different answers");
  EXPECT_EQ(v["summary"], "11 of 11 resolvers answered.");
  EXPECT_EQ(v["answered"], 11);
  ASSERT_EQ(v["groups"].size(), 2u) << v["groups"].dump();
  EXPECT_EQ(v["groups"][0]["answer"], "(no such domain)");
  EXPECT_EQ(v["groups"][0]["current"], false);
  EXPECT_EQ(v["groups"][1]["current"], true);
  EXPECT_EQ(v["groups"][0]["resolvers"],
            (ordered_json{"Cloudflare", "Google", "Quad9", "OpenDNS", "AdGuard"}));
  EXPECT_EQ(v["groups"][1]["answer"], "198.51.100.25");
  EXPECT_EQ(v["groups"][1]["resolvers"].size(), 6u);
  for (std::size_t i = 0; i < OLD_SIDE; ++i) {
    EXPECT_EQ(doc["results"][i]["error"], "no such domain");
    EXPECT_EQ(doc["results"][i]["expires_in"], NEGATIVE_TTL);
  }
}

TEST(Terminal, ColoursAndProgressOnlyOnATerminalAndHonoursNoColor) {
  struct Row {
    const char* name;
    std::vector<std::string> set, unset;
    bool colour;
  };
  const std::vector<Row> rows = {
      {"NO_COLOR unset", {}, {"NO_COLOR"}, true},
      {"NO_COLOR empty", {"NO_COLOR="}, {}, true},
      {"NO_COLOR set", {"NO_COLOR=1"}, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Child child({dnsprop_path, "propagation.test", "AAAA"}, Child::Output::terminal, row.set,
                row.unset);
    EXPECT_EQ(child.wait(30s), 0);
    EXPECT_NE(child.out.find("\rasking 1 of 11: Cloudflare\u2026"), std::string::npos);
    EXPECT_NE(child.out.find("\rasking 11 of 11: Your resolver 3\u2026"), std::string::npos);
    EXPECT_EQ(child.out.find(GREEN + "Cloudflare") != std::string::npos, row.colour);
    EXPECT_EQ(child.out.find("\x1b[") != std::string::npos, row.colour);
  }
}

TEST(Interrupt, CtrlCEndsAWatchCleanlyWith130) {
  Child child({dnsprop_path, "--watch=30", "propagation.test"});
  ASSERT_TRUE(child.read_until("11 of 11 resolvers answered.\n", 30s)) << child.out << child.err;
  child.signal(SIGINT);
  EXPECT_EQ(child.wait(10s), 130);
  EXPECT_EQ(child.err, "");
}

// Run in a world of its own: it moves the old server to the new zone.
TEST(Watch, EndsByItselfWhenTheWorldConverges) {
  Child child({dnsprop_path, "--watch=5", "propagation.test"});
  ASSERT_TRUE(child.read_until("11 of 11 resolvers answered.\n", 30s)) << child.out << child.err;
  ASSERT_TRUE(world("converge"));
  EXPECT_EQ(child.wait(60s), 0) << child.out << child.err;

  // The full report (11 rows, blank, 3 lines of authoritative servers,
  // blank, headline, two pairs, prediction, summary), then one change line
  // for each resolver of the old side, then the verdict. Should a lookup
  // fall in the middle of the reload, the changes spread over two lookups;
  // each resolver still changes once.
  const auto lines = lines_of(child.out);
  constexpr std::size_t REPORT = 23;
  ASSERT_EQ(lines.size(), REPORT + OLD_SIDE + 4u) << child.out;
  std::multiset<std::string> changed;
  // "HH:MM:SS  Cloudflare  192.0.2.1 → 192.0.2.10 | 192.0.2.9", names padded
  for (std::size_t i = REPORT; i < REPORT + OLD_SIDE; ++i) {
    const std::string rest = lines[i].substr(10);
    const std::size_t name_end = rest.find("  ");
    ASSERT_NE(name_end, std::string::npos) << lines[i];
    changed.insert(rest.substr(0, name_end) + " " +
                   rest.substr(rest.find_first_not_of(' ', name_end)));
  }
  std::multiset<std::string> expected;
  for (std::size_t i = 0; i < OLD_SIDE; ++i)
    expected.insert(std::string(NAMES[i]) + " 192.0.2.1 \u2192 192.0.2.10 | 192.0.2.9");
  EXPECT_EQ(changed, expected);
  EXPECT_EQ(lines[28], "");
  EXPECT_EQ(lines[29], "Agreed \u2014 11 of 11 resolvers");
  EXPECT_EQ(lines[30], "Current: every resolver that answered gives the authoritative answer.");
  EXPECT_EQ(lines[31], "11 of 11 resolvers answered.");
}

// The moment `doc` predicts for every resolver to give the current answer.
std::chrono::system_clock::time_point all_current_by(const ordered_json& doc) {
  std::tm t = {};
  std::istringstream in(doc["verdict"]["all_current_by"].get<std::string>());
  in >> std::get_time(&t, "%Y-%m-%dT%H:%M:%SZ");
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

// Every resolver but the caching one already gives the new version; the
// caching resolver asked while ns1 and ns2 still served the old one, and
// they have just published the new version.
void stale_cache(const std::vector<std::string>& names) {
  ASSERT_TRUE(world("converge"));
  ASSERT_TRUE(world("rewind"));
  // Asking it caches the old answers: it alone gives them, against the rest.
  for (const std::string& name : names)
    ASSERT_EQ(dnsprop({"--no-authoritative", name}).status, 1) << name;
  ASSERT_TRUE(world("publish"));
}

// Run in a world of its own: it changes what ns1 and ns2 serve and waits
// out the caching resolver's TTLs.
TEST(Stale, TheCachingResolverCountsDownToThePredictedMoment) {
  stale_cache({"propagation.test", "fresh.propagation.test"});
  if (HasFatalFailure()) return;
  const auto first = dnsprop({"--json", "propagation.test"});
  const auto denied = dnsprop({"--json", "fresh.propagation.test"});
  std::this_thread::sleep_for(2s);
  const auto second = dnsprop({"--json", "propagation.test"});
  ASSERT_EQ(first.status, 1) << first.out << first.err;
  const ordered_json a = ordered_json::parse(first.out);
  const ordered_json b = ordered_json::parse(second.out);

  // The servers named, with their serial; the caching resolver alone stale.
  const ordered_json& zone = a["authoritative"]["zones"][0];
  EXPECT_EQ(zone["serial"], 2024020101);
  EXPECT_EQ(zone["servers"][0]["name"], "ns1.propagation.test");
  EXPECT_EQ(zone["servers"][1]["name"], "ns2.propagation.test");
  const ordered_json& groups = a["verdict"]["groups"];
  ASSERT_EQ(groups.size(), 2u) << groups.dump();
  EXPECT_EQ(groups[0]["answer"], "192.0.2.10 | 192.0.2.9");
  EXPECT_EQ(groups[0]["current"], true);
  EXPECT_EQ(groups[1]["answer"], "192.0.2.1");
  EXPECT_EQ(groups[1]["resolvers"], ordered_json{"Your resolver 3"});
  EXPECT_EQ(groups[1]["current"], false);

  // Its time left is within the TTL and falls between two runs.
  const int left = a["results"][CACHE]["expires_in"].get<int>();
  EXPECT_GE(left, 1);
  EXPECT_LE(left, ZONE_TTL);
  EXPECT_LT(b["results"][CACHE]["expires_in"].get<int>(), left);
  for (std::size_t i = 0; i < CACHE; ++i) EXPECT_TRUE(a["results"][i]["expires_in"].is_null());

  // A name the change added: the cached denial is stale, for its negative
  // cache time at most.
  const ordered_json n = ordered_json::parse(denied.out);
  const ordered_json& denial = n["verdict"]["groups"][1];
  EXPECT_EQ(denial["answer"], "(no such domain)");
  EXPECT_EQ(denial["current"], false);
  EXPECT_LE(n["results"][CACHE]["expires_in"].get<int>(), NEGATIVE_TTL);

  // The cache keeps the prediction: still stale just before, current after.
  const auto by = all_current_by(b);
  std::this_thread::sleep_until(by - 1500ms);
  const auto before = dnsprop({"--json", "propagation.test"});
  EXPECT_EQ(before.status, 1) << "already refreshed before the predicted moment";
  std::this_thread::sleep_until(by + 1s);
  const auto after = dnsprop({"--json", "propagation.test"});
  EXPECT_EQ(after.status, 0) << after.out;
  EXPECT_EQ(ordered_json::parse(after.out)["verdict"]["groups"][0]["current"], true);
}

// Run in a world of its own, like the one above.
TEST(Stale, WatchEndsByItselfOnceEveryResolverIsCurrent) {
  stale_cache({"propagation.test"});
  if (HasFatalFailure()) return;
  const auto start = std::chrono::steady_clock::now();
  Child child({dnsprop_path, "--watch=5", "propagation.test"});
  EXPECT_EQ(child.wait(60s), 0) << child.out << child.err;
  const auto lines = lines_of(child.out);
  ASSERT_GE(lines.size(), 11u) << child.out;
  EXPECT_NE(lines[CACHE].find("  stale, "), std::string::npos) << lines[CACHE];
  EXPECT_EQ(lines.back(), "11 of 11 resolvers answered.");
  EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::seconds(ZONE_TTL + 10));
}

TEST(Expect, AValueThatNeverArrivesWatchesOnUntilTheLimit) {
  Child child({dnsprop_path, "--watch=5", "--expect", "203.0.113.99", "propagation.test"});
  // Everything agrees once the world converges, but not on the value expected.
  ASSERT_TRUE(world("converge"));
  EXPECT_EQ(child.wait(15s), std::nullopt) << child.out << child.err;
  EXPECT_NE(child.out.find("Expected answer: 203.0.113.99"), std::string::npos) << child.out;
}

// True only inside the test world: no interface but lo, and every resolver
// address bound to it, so not one query can leave the machine.
bool inside_world() {
  return e2e::inside_world({std::begin(IPS), std::end(IPS)});
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  if (argc != 2) {
    std::fputs("usage: dnsprop_e2e [gtest flags] PATH_TO_DNSPROP\n", stderr);
    return 1;
  }
  if (!inside_world()) {
    std::fputs(
        "dnsprop_e2e asks the public resolver addresses, so it runs only inside the test world, "
        "a network namespace with nothing but lo: run it through tests/e2e/run_in_world.sh\n",
        stderr);
    return 1;
  }
  dnsprop_path = argv[1];
  return RUN_ALL_TESTS();
}
