// dnsprop as its users run it, against the test world (tests/e2e/world.sh):
// five public addresses serve the old propagation.test, the other three and
// the three local resolvers of the namespace's resolv.conf the new one. Run
// by run_in_world.sh, with the dnsprop binary as the first argument.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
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
// Every record of the world's zone carries the zone's $TTL. The servers are
// authoritative, so they always give it whole; only a caching resolver would
// count it down.
constexpr int ZONE_TTL = 300;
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
    EXPECT_EQ(lines[12], row.first_after_table);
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
    EXPECT_NE(lines[i].find("ttl " + std::to_string(ZONE_TTL) + "  "), std::string::npos);
    EXPECT_TRUE(lines[i].ends_with(" ms"));
    EXPECT_EQ(lines[i].size(), lines[0].size());
  }
  EXPECT_EQ(lines.at(13), "6\u00D7  192.0.2.10 | 192.0.2.9");
  EXPECT_EQ(lines.back(), "11 of 11 resolvers answered.");
}

TEST(Json, DocumentHasTheDescribedShape) {
  const auto ran = dnsprop({"--json", "propagation.test", "MX"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const ordered_json doc = ordered_json::parse(ran.out);
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"domain", "type", "results", "verdict"}));
  EXPECT_EQ(doc["domain"], "propagation.test");
  EXPECT_EQ(doc["type"], "MX");
  ASSERT_EQ(doc["results"].size(), 11u);
  for (std::size_t i = 0; i < 11; ++i) {
    const ordered_json& r = doc["results"][i];
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(keys_of(r),
              (std::vector<std::string>{"name", "ip", "ok", "answers", "error", "min_ttl", "ms"}));
    EXPECT_EQ(r["name"], NAMES[i]);
    EXPECT_EQ(r["ip"], IPS[i]);
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["answers"],
              (ordered_json{"10 mail.propagation.test", "20 backup.mail.propagation.test"}));
    EXPECT_TRUE(r["error"].is_null());
    EXPECT_EQ(r["min_ttl"], ZONE_TTL);
    ASSERT_TRUE(r["ms"].is_number());
    EXPECT_GE(r["ms"].get<double>(), 0.0);
    EXPECT_LT(r["ms"].get<double>(), 4000.0);
  }
  const ordered_json& v = doc["verdict"];
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"consistent", "headline", "detail", "groups",
                                                  "summary", "answered", "asked"}));
  EXPECT_EQ(v["consistent"], true);
  EXPECT_EQ(v["headline"], "Agreed \u2014 11 of 11 resolvers");
  ASSERT_EQ(v["groups"].size(), 1u);
  EXPECT_EQ(keys_of(v["groups"][0]), (std::vector<std::string>{"answer", "resolvers"}));
  EXPECT_EQ(v["groups"][0]["answer"], "10 mail.propagation.test | 20 backup.mail.propagation.test");
  EXPECT_EQ(v["groups"][0]["resolvers"].size(), 11u);
  EXPECT_EQ(v["summary"], "11 of 11 resolvers answered.");
  EXPECT_EQ(v["answered"], 11);
  EXPECT_EQ(v["asked"], 11);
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
  EXPECT_EQ(v["groups"][0]["resolvers"],
            (ordered_json{"Cloudflare", "Google", "Quad9", "OpenDNS", "AdGuard"}));
  EXPECT_EQ(v["groups"][1]["answer"], "198.51.100.25");
  EXPECT_EQ(v["groups"][1]["resolvers"].size(), 6u);
  for (std::size_t i = 0; i < OLD_SIDE; ++i)
    EXPECT_EQ(doc["results"][i]["error"], "no such domain");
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
  const char* script = std::getenv("E2E_WORLD_SCRIPT");
  ASSERT_NE(script, nullptr) << "run through run_in_world.sh";
  Child child({dnsprop_path, "--watch=5", "propagation.test"});
  ASSERT_TRUE(child.read_until("11 of 11 resolvers answered.\n", 30s)) << child.out << child.err;
  const std::string converge = std::string("\"") + script + "\" converge " +
                               std::getenv("E2E_WORLD") + " \"" + std::getenv("E2E_WORLD_DIR") +
                               "\"";
  ASSERT_EQ(std::system(converge.c_str()), 0);
  EXPECT_EQ(child.wait(60s), 0) << child.out << child.err;

  // The full report (11 rows, blank, headline, two pairs, summary), then one
  // change line for each resolver of the old side, then the verdict. Should
  // a lookup fall in the middle of the reload, the changes spread over two
  // lookups; each resolver still changes once.
  const auto lines = lines_of(child.out);
  ASSERT_EQ(lines.size(), 18u + OLD_SIDE + 3u) << child.out;
  std::multiset<std::string> changed;
  // "HH:MM:SS  Cloudflare  192.0.2.1 → 192.0.2.10 | 192.0.2.9", names padded
  for (std::size_t i = 18; i < 18 + OLD_SIDE; ++i) {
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
  EXPECT_EQ(lines[23], "");
  EXPECT_EQ(lines[24], "Agreed \u2014 11 of 11 resolvers");
  EXPECT_EQ(lines[25], "11 of 11 resolvers answered.");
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
