// dnsprop as its users run it, against the test world (tests/e2e/world.sh):
// five public addresses serve the old propagation.test, the other three and
// the three local resolvers of the namespace's resolv.conf the new one, as do
// the public resolvers' IPv6 addresses and the local fd53::1. Run by
// run_in_world.sh, with the dnsprop binary as the first argument. Every run
// sees a per-user folder (APPDATA, HOME) of its own, so none reads or leaves a
// real user's resolvers file.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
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

std::string dnsprop_path;
std::filesystem::path scratch;  // the per-user folder every run sees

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
const std::string FOUND_BY_RESOLVERS =
    "dnsprop: zone found through the resolvers: a change of provider would not be seen\n";
const std::string BASIC_GREEN = "\x1b[32m";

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
    std::string err = "";
  };
  const std::vector<Row> rows = {
      {"same record everywhere",
       {"propagation.test", "aaaa"},
       0,
       "Agreed \u2014 11 of 11 resolvers"},
      {"the changed record", {"propagation.test"}, 1, "Disagreement \u2014 2 different answers"},
      // The world's root denies com., so only the resolvers could know it.
      {"a zone nobody serves is refused",
       {"example.com"},
       2,
       "No resolver answered",
       FOUND_BY_RESOLVERS},
      // Every resolver denies it, and so do the zone's servers.
      {"a name that does not exist",
       {"missing.propagation.test", "A"},
       0,
       "Agreed \u2014 the name does not exist, as its zone's servers say"},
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
    EXPECT_EQ(ran.err, row.err);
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
       {"propagation.test", "AXFR"},
       "dnsprop: unknown record type 'AXFR' (use one of A, AAAA, MX, TXT, NS, CNAME, SOA, CAA, "
       "PTR, SRV, DS, DNSKEY, CDS, CDNSKEY, HTTPS, SVCB, TLSA, NAPTR, SSHFP, or TYPEnnn with nnn "
       "from 0 to 65535)"},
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
  EXPECT_EQ(keys_of(doc),
            (std::vector<std::string>{"schema_version", "checked_at", "domain", "type", "results",
                                      "verdict", "expected", "authoritative"}));
  EXPECT_EQ(doc["schema_version"], 1);
  EXPECT_EQ(doc["domain"], "propagation.test");
  EXPECT_EQ(doc["type"], "MX");
  ASSERT_EQ(doc["results"].size(), 11u);
  for (std::size_t i = 0; i < 11; ++i) {
    const ordered_json& r = doc["results"][i];
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(keys_of(r),
              (std::vector<std::string>{
                  "name",         "ip",        "port",     "ok",      "answers",   "records",
                  "error",        "code",      "rcode",    "min_ttl", "ms",        "expires_in",
                  "stale_reason", "transport", "source",   "edns",    "validated", "signed",
                  "ede",          "nsid",      "identity", "subnet"}));
    EXPECT_EQ(r["port"], 53);
    EXPECT_TRUE(r["code"].is_null());
    EXPECT_EQ(r["rcode"], "NOERROR");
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
                                      "answered", "asked", "all_current_by", "no_forecast"}));
  EXPECT_EQ(v["consistent"], true);
  EXPECT_EQ(v["headline"], "Agreed \u2014 11 of 11 resolvers");
  ASSERT_EQ(v["groups"].size(), 1u);
  EXPECT_EQ(keys_of(v["groups"][0]),
            (std::vector<std::string>{"answer", "resolvers", "current", "stale_reason"}));
  EXPECT_EQ(v["groups"][0]["current"], true);
  EXPECT_EQ(v["groups"][0]["answer"], "10 mail.propagation.test | 20 backup.mail.propagation.test");
  EXPECT_EQ(v["groups"][0]["resolvers"].size(), 11u);
  EXPECT_EQ(v["summary"], "11 of 11 resolvers answered.");
  EXPECT_EQ(v["answered"], 11);
  EXPECT_EQ(v["asked"], 11);
  EXPECT_TRUE(v["all_current_by"].is_string());
  EXPECT_TRUE(doc["expected"].is_null());
  const ordered_json& a = doc["authoritative"];
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"found_by", "answer", "answers", "problem",
                                                  "lagging", "zones", "dnssec"}));
  EXPECT_EQ(a["found_by"], "root");
  EXPECT_EQ(a["answer"], "10 mail.propagation.test | 20 backup.mail.propagation.test");
  ASSERT_EQ(a["zones"].size(), 1u);
  EXPECT_EQ(a["zones"][0]["zone"], "propagation.test");
  EXPECT_EQ(a["zones"][0]["serial"], 2024020101);
  ASSERT_EQ(a["zones"][0]["servers"].size(), 2u);
  EXPECT_EQ(keys_of(a["zones"][0]),
            (std::vector<std::string>{"zone", "name", "serial", "consistent", "parent",
                                      "delegated_ns", "own_ns", "servers"}));
  EXPECT_EQ(a["zones"][0]["parent"], "");
  EXPECT_EQ(keys_of(a["zones"][0]["servers"][0]),
            (std::vector<std::string>{"name", "ip", "serial", "ok", "answers", "error", "ms",
                                      "delegated", "asked"}));
}

TEST(Json, FailuresCarryTheirErrorAndNoTtl) {
  const auto ran = dnsprop({"--json", "example.com"});
  EXPECT_EQ(ran.status, 2);
  const ordered_json doc = ordered_json::parse(ran.out);
  for (std::size_t i = 0; i < doc["results"].size(); ++i) {
    const ordered_json& r = doc["results"][i];
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["answers"], ordered_json::array());
    EXPECT_TRUE(r["min_ttl"].is_null());
    // The world's knotd servers say why with an extended error (RFC 8914);
    // its caching unbound refuses without one.
    if (i == CACHE) {
      EXPECT_EQ(r["error"], "refused");
      EXPECT_EQ(r["ede"], ordered_json::array());
    } else {
      EXPECT_EQ(r["error"], "refused \u2014 not authoritative (EDE 20)");
      EXPECT_EQ(r["ede"][0]["code"], 20);
      EXPECT_EQ(r["ede"][0]["name"], "Not Authoritative");
    }
  }
  EXPECT_EQ(doc["verdict"]["groups"], ordered_json::array());
  EXPECT_EQ(doc["verdict"]["answered"], 0);
  // Nobody serves the zone: the root denies com., the resolvers name
  // nothing, the authoritative view says so, and the run goes on.
  EXPECT_EQ(doc["authoritative"]["found_by"], "resolvers");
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
    std::string green;  // how "good" is painted; empty: no colour at all
  };
  const std::vector<Row> rows = {
      {"NO_COLOR unset", {"TERM=xterm"}, {"NO_COLOR", "COLORTERM"}, BASIC_GREEN},
      {"NO_COLOR empty", {"NO_COLOR=", "TERM=xterm"}, {"COLORTERM"}, BASIC_GREEN},
      {"NO_COLOR set", {"NO_COLOR=1", "TERM=xterm"}, {"COLORTERM"}, ""},
      {"a dumb terminal", {"TERM=dumb"}, {"NO_COLOR", "COLORTERM"}, ""},
      {"24-bit colour", {"COLORTERM=truecolor", "TERM=xterm"}, {"NO_COLOR"}, GREEN},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Child child({dnsprop_path, "propagation.test", "AAAA"}, Child::Output::terminal, row.set,
                row.unset);
    EXPECT_EQ(child.wait(30s), 0);
    EXPECT_NE(child.out.find("\rwaiting for 11 of 11 resolvers\u2026"), std::string::npos);
    if (row.green.empty())
      EXPECT_EQ(child.out.find("\x1b["), std::string::npos);
    else
      EXPECT_NE(child.out.find(row.green + "Cloudflare"), std::string::npos) << child.out;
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

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text between `before` and the next `after` in `text`; empty without it.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
  const std::size_t start = text.find(before);
  if (start == std::string::npos) return {};
  const std::size_t end = text.find(after, start + before.size());
  return text.substr(start + before.size(), end - start - before.size());
}

// A change line: "HH:MM:SS  NAME  before → after", the name padded.
struct ChangeLine {
  std::string clock, name, after;
};
std::optional<ChangeLine> change_line(const std::string& line) {
  const std::size_t arrow = line.find(" \u2192 ");
  if (line.size() < 10 || line[2] != ':' || line[8] != ' ' || arrow == std::string::npos)
    return std::nullopt;
  const std::string rest = line.substr(10);
  return ChangeLine{line.substr(0, 8), rest.substr(0, rest.find("  ")),
                    line.substr(arrow + std::string(" \u2192 ").size())};
}

// Run in a world of its own: the zone's servers give the old version at the
// first lookup and publish the new one right after it; the caching resolver
// holds the old answer until its TTL runs out.
TEST(Report, BecameCurrentWhenTheChangeLinesSaySo) {
  ASSERT_TRUE(world("converge"));
  ASSERT_TRUE(world("rewind"));
  const std::filesystem::path page = scratch / "watch.html", json = scratch / "watch.json";
  Child child({dnsprop_path, "--watch=5", "--report", page.string(), "--report", json.string(),
               "propagation.test"});
  ASSERT_TRUE(child.read_until("11 of 11 resolvers answered.\n", 30s)) << child.out << child.err;
  ASSERT_TRUE(world("publish"));
  EXPECT_EQ(child.wait(60s), 0) << child.out << child.err;

  const std::string html = file_text(page);
  const ordered_json doc = ordered_json::parse(file_text(json));
  const ordered_json& domain = doc["domains"][0];
  EXPECT_EQ(doc["watching"], false);
  EXPECT_EQ(domain["current"]["answer"], "192.0.2.10 | 192.0.2.9");
  std::map<std::string, std::string> changed;  // name -> when it took the current answer
  for (const std::string& line : lines_of(child.out))
    if (const auto change = change_line(line); change && change->after == "192.0.2.10 | 192.0.2.9")
      changed[change->name] = change->clock;
  // The caching resolver let the old answer go, in a later lookup.
  ASSERT_EQ(changed.count("Your resolver 3"), 1u) << child.out;
  for (const std::string_view name : NAMES) {
    SCOPED_TRACE(name);
    const std::string row = between(html, "<tr data-lane=\"" + std::string(name) + "\"", "</tr>");
    const std::string became = between(row, "<td class=\"became\">", "</td>");
    const auto it = changed.find(std::string(name));
    if (it == changed.end()) {
      EXPECT_EQ(became, "from the start");
    } else {
      EXPECT_TRUE(became.starts_with("<time datetime=\"")) << became;
      EXPECT_TRUE(became.ends_with(">" + it->second + "</time>")) << became;
    }
  }
  // The zone's servers became current at the lookup after the publication.
  const ordered_json& rounds = domain["rounds"];
  ASSERT_GE(rounds.size(), 3u);
  for (const ordered_json& lane : domain["lanes"]) {
    if (lane["kind"] != "authoritative") continue;
    EXPECT_EQ(lane["became_current"], rounds[1]["at"]) << lane.dump();
  }
}

TEST(Page, ShowsTheWorldsHostileTextsAsTheTableDoes) {
  const std::filesystem::path page = scratch / "hostile.html";
  const auto ran =
      dnsprop({"--watch=5", "--report", page.string(), "hostile.propagation.test", "TXT"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  // The table's answer column, between the address and the TTL.
  const std::string first = lines_of(ran.out).at(0);
  const std::string shown = between(first, "1.1.1.1         ", "  ttl");
  EXPECT_EQ(shown, "\\x1B[31mred | line one\\x0Aline two | user\\u202Egnp.exe");
  const std::string html = file_text(page);
  EXPECT_NE(html.find("<span class=\"mono answer\">" + shown + "</span>"), std::string::npos);
  for (const std::string_view raw : {"\u202E", "\x1b", "line one\nline two"})
    EXPECT_EQ(html.find(raw), std::string::npos) << raw;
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

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

const std::vector<std::string> ONLY_ADDED = {"--no-public", "--no-local"};

TEST(Transport, AClosedPortFailsAtOnceAndASilentOneTimesOutAlone) {
  // A limit long enough that a closed port waiting it out would show.
  const auto ran =
      dnsprop(with(ONLY_ADDED, {"--json", "--timeout", "3", "@10.53.9.1", "@10.53.8.1", "@1.1.1.1",
                                "--resolver", "New=4.2.2.2", "propagation.test", "AAAA"}));
  EXPECT_EQ(ran.status, 0) << ran.err;
  const ordered_json doc = ordered_json::parse(ran.out);
  ASSERT_EQ(doc["results"].size(), 4u);
  const ordered_json& closed = doc["results"][0];
  EXPECT_EQ(closed["error"], "Connection refused");
  EXPECT_LT(closed["ms"].get<double>(), 3000.0);
  EXPECT_EQ(doc["results"][1]["error"], "no answer within 3s");
  EXPECT_GE(doc["results"][1]["ms"].get<double>(), 3000.0);
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(doc["results"][i]["ok"], true);
    EXPECT_EQ(doc["results"][i]["answers"], (ordered_json{"2001:db8:0:0:0:0:0:53"}));
  }
  EXPECT_EQ(doc["results"][3]["name"], "New");
  EXPECT_EQ(doc["verdict"]["headline"], "Agreed \u2014 2 of 4 resolvers");
}

// A question that a silent resolver holds for its whole limit does not hold
// the stop: a single run and a run over a list end with 130 at the first
// signal, long before the 30-second limit, and with no summary.
TEST(Interrupt, ASignalEndsARunWaitingOnASilentResolverWith130) {
  for (const int signo : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signo);
    // Without the view: what is tested is the resolver's question. (A run
    // stopped during the view's walk leaves the walk's state for the exit to
    // free, which LeakSanitizer reports.)
    Child single({dnsprop_path, "--no-public", "--no-local", "--no-authoritative", "--timeout",
                  "30", "@10.53.8.1", "propagation.test"});
    ASSERT_TRUE(single.wait_until_catching(signo, 10s));
    std::this_thread::sleep_for(300ms);
    single.signal(signo);
    EXPECT_EQ(single.wait(10s), 130);
    EXPECT_EQ(single.out, "");

    const std::filesystem::path list = scratch / "interrupted-list.txt";
    std::ofstream(list) << "propagation.test\nfresh.propagation.test\n";
    Child listed({dnsprop_path, "--no-public", "--no-local", "--no-authoritative", "--timeout",
                  "30", "@10.53.0.1", "--file", list.string(), "--resolver", "Silent=10.53.8.1"});
    ASSERT_TRUE(listed.wait_until_catching(signo, 10s));
    std::this_thread::sleep_for(300ms);
    listed.signal(signo);
    EXPECT_EQ(listed.wait(10s), 130);
    EXPECT_EQ(listed.out.find(" domains: "), std::string::npos) << listed.out;
  }
}

// Without EDNS a reply stays within 512 bytes: the set comes over TCP.
TEST(Transport, ABigRecordSetComesWholeOverTcp) {
  const auto ran = dnsprop({"--json", "--no-edns", "big.propagation.test", "TXT"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  const ordered_json doc = ordered_json::parse(ran.out);
  ASSERT_EQ(doc["results"].size(), 11u);
  for (const ordered_json& r : doc["results"]) {
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(r["transport"], "tcp");
    EXPECT_EQ(r["answers"], doc["results"][0]["answers"]);
  }
  // Sorted: the verification token, the DKIM key, the SPF policy; more text
  // than a 512-byte reply can hold.
  const ordered_json& answers = doc["results"][0]["answers"];
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_TRUE(answers[1].get<std::string>().starts_with("v=DKIM1; k=rsa; p=MIIBIjAN"));
  std::size_t bytes = 0;
  for (const ordered_json& a : answers) bytes += a.get<std::string>().size();
  EXPECT_GT(bytes, 512u);

  // The table shows every record in full and marks the row.
  const auto table = dnsprop({"--no-edns", "big.propagation.test", "TXT"});
  const auto lines = lines_of(table.out);
  ASSERT_GE(lines.size(), 11u);
  const std::string dkim = answers[1];
  for (std::size_t i = 0; i < 11; ++i) {
    EXPECT_NE(lines[i].find(dkim), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("  TCP  "), std::string::npos) << lines[i];
  }

  const auto udp_only = dnsprop({"--json", "--no-edns", "--no-tcp", "big.propagation.test", "TXT"});
  const ordered_json truncated = ordered_json::parse(udp_only.out);
  for (const ordered_json& r : truncated["results"])
    EXPECT_EQ(r["error"], "reply truncated (needs TCP)");

  // With EDNS's 1232 bytes the same set comes whole in one datagram.
  const auto edns = dnsprop({"--json", "--no-tcp", "big.propagation.test", "TXT"});
  EXPECT_EQ(edns.status, 0) << edns.err;
  const ordered_json whole = ordered_json::parse(edns.out);
  for (const ordered_json& r : whole["results"]) {
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(r["transport"], "udp");
    EXPECT_EQ(r["answers"], answers);
  }
}

TEST(Types, SrvShowsPriorityWeightPortAndTarget) {
  const auto ran = dnsprop({"--json", "_sip._tcp.propagation.test", "srv"});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  const ordered_json doc = ordered_json::parse(ran.out);
  EXPECT_EQ(doc["type"], "SRV");
  for (const ordered_json& r : doc["results"])
    EXPECT_EQ(r["answers"], (ordered_json{"10 5 5060 sip.propagation.test"})) << r.dump();
  // The servers' own answer reads the same way, so it is the current one.
  EXPECT_EQ(doc["verdict"]["groups"][0]["current"], true);
}

TEST(Roster, AddsResolversByAddressAndByName) {
  const auto ran = dnsprop(
      with(ONLY_ADDED, {"--no-authoritative", "@10.53.0.1", "--resolver", "Old side=1.1.1.1",
                        "--resolver=new6=2606:4700:4700::1111", "propagation.test"}));
  EXPECT_EQ(ran.status, 1) << ran.err;
  const auto lines = lines_of(ran.out);
  ASSERT_GE(lines.size(), 5u) << ran.out;
  EXPECT_TRUE(lines[0].starts_with("10.53.0.1  10.53.0.1             192.0.2.10 | 192.0.2.9"))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with("Old side   1.1.1.1               192.0.2.1 ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("new6       2606:4700:4700::1111  192.0.2.10 | 192.0.2.9"))
      << lines[2];
  EXPECT_EQ(lines[4], "Disagreement \u2014 2 different answers");
}

TEST(Ipv6, AsksThePublicAndLocalIpv6ResolversToo) {
  const auto ran = dnsprop({"--json", "-4", "-6", "propagation.test", "MX"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  const ordered_json doc = ordered_json::parse(ran.out);
  const std::vector<std::pair<std::string, std::string>> ipv6 = {
      {"Cloudflare IPv6", "2606:4700:4700::1111"},
      {"Google IPv6", "2001:4860:4860::8888"},
      {"Quad9 IPv6", "2620:fe::fe"},
      {"OpenDNS IPv6", "2620:119:35::35"},
      {"AdGuard IPv6", "2a10:50c0::ad1:ff"},
      {"DNS.WATCH IPv6", "2001:1608:10:25::1c04:b12f"}};
  ASSERT_EQ(doc["results"].size(), 8u + 6u + 3u + 1u);
  for (std::size_t i = 0; i < ipv6.size(); ++i) {
    EXPECT_EQ(doc["results"][8 + i]["name"], ipv6[i].first);
    EXPECT_EQ(doc["results"][8 + i]["ip"], ipv6[i].second);
  }
  EXPECT_EQ(doc["results"][17]["name"], "Your IPv6 resolver");
  EXPECT_EQ(doc["results"][17]["ip"], "fd53::1");
  EXPECT_EQ(doc["results"][17]["source"], "local");
  EXPECT_EQ(doc["verdict"]["headline"], "Agreed \u2014 18 of 18 resolvers");

  // -4 leaves every IPv6 address out, an added one too, and -6 every IPv4
  // one, as dig means them.
  const auto v4 = dnsprop({"--json", "-4", "@::1", "propagation.test", "MX"});
  EXPECT_EQ(ordered_json::parse(v4.out)["results"].size(), 11u);
  EXPECT_EQ(v4.err, "dnsprop: leaving out ::1: -4 asks IPv4 resolvers only\n");
  const auto v6 = dnsprop({"--json", "-6", "propagation.test", "MX"});
  const ordered_json only6 = ordered_json::parse(v6.out);
  ASSERT_EQ(only6["results"].size(), 6u + 1u);
  EXPECT_EQ(only6["results"][0]["name"], "Cloudflare IPv6");
  EXPECT_EQ(only6["results"][6]["name"], "Your IPv6 resolver");
}

// Run in a world of its own, with IPv6 switched off inside.
TEST(NoIpv6, EachIpv6ResolverFailsInItsOwnRowAtOnce) {
  const auto ran = dnsprop({"--json", "-4", "-6", "--timeout", "3", "propagation.test", "AAAA"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  const ordered_json doc = ordered_json::parse(ran.out);
  ASSERT_EQ(doc["results"].size(), 18u);
  for (const ordered_json& r : doc["results"]) {
    SCOPED_TRACE(r.dump());
    const bool v6 = r["ip"].get<std::string>().find(':') != std::string::npos;
    EXPECT_EQ(r["ok"], !v6);
    if (v6) {
      // The operating system's own word for it, not a time-out.
      EXPECT_FALSE(r["error"].get<std::string>().starts_with("no answer")) << r["error"];
      EXPECT_LT(r["ms"].get<double>(), 3000.0);
    }
  }
  EXPECT_EQ(doc["verdict"]["headline"], "Agreed \u2014 11 of 18 resolvers");
}

TEST(List, ChecksEveryDomainOfTheListInItsOrder) {
  const std::filesystem::path list = scratch / "clients.txt";
  std::ofstream(list, std::ios::binary) << "# the world's names\r\n"
                                           "propagation.test\r\n"
                                           "propagation.test AAAA\r\n"
                                           "www.propagation.test CNAME\r\n"
                                           "mail..propagation.test\r\n"
                                           "fresh.propagation.test\r\n"
                                           "big.propagation.test TXT\r\n"
                                           "missing.propagation.test\r\n"
                                           "example.com MX\r\n";
  const auto ran = dnsprop({"--file", list.string()});
  EXPECT_EQ(ran.status, 2) << ran.err;
  EXPECT_EQ(ran.err,
            "dnsprop: line 5: bad label in 'mail..propagation.test'\n" + FOUND_BY_RESOLVERS);
  const std::vector<std::string> lines = lines_of(ran.out);
  ASSERT_EQ(lines.size(), 9u) << ran.out;
  // Domain, type and standing; the counts and what is current after them.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"propagation.test              A      disagreeing  11/11 answered, 2 answers", "5 stale"},
      {"propagation.test              AAAA   agreed       11/11 answered", "current"},
      {"www.propagation.test          CNAME  agreed       11/11 answered", "current"},
      {"fresh.propagation.test        A      disagreeing  11/11 answered, 2 answers", "5 stale"},
      {"big.propagation.test          TXT    agreed       11/11 answered", "current"},
      {"missing.propagation.test      A      agreed       11/11 answered", "current"},
      {"example.com                   MX     failed       0/11 answered", ""},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_TRUE(lines[i].starts_with(expected[i].first));
    EXPECT_NE(lines[i].find(expected[i].second), std::string::npos);
  }
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "7 domains: 4 agreed, 2 disagreeing, 0 stale, 1 failed; 1 bad line skipped.");

  // The same list as newline-delimited JSON from standard input, the
  // summary apart.
  const auto piped = dnsprop_e2e::run(
      {"/bin/sh", "-c", "\"$0\" --json --rate 0 --file - < \"$1\"", dnsprop_path, list.string()});
  EXPECT_EQ(piped.status, 2) << piped.err;
  const std::vector<std::string> documents = lines_of(piped.out);
  ASSERT_EQ(documents.size(), 7u);
  EXPECT_EQ(ordered_json::parse(documents[0])["domain"], "propagation.test");
  EXPECT_EQ(ordered_json::parse(documents[1])["type"], "AAAA");
  EXPECT_EQ(ordered_json::parse(documents[6])["domain"], "example.com");
  EXPECT_EQ(ordered_json::parse(documents[3])["authoritative"]["answer"], "198.51.100.25");
  EXPECT_NE(piped.err.find("dnsprop: 7 domains: 4 agreed"), std::string::npos) << piped.err;
}

struct ResolversFile : testing::Test {
  std::filesystem::path file = scratch / "Quorvel" / "dnsprop" / "resolvers.json";
  void SetUp() override { std::filesystem::remove_all(scratch / "Quorvel"); }
  void TearDown() override { std::filesystem::remove_all(scratch / "Quorvel"); }
  void write(const std::string& text) const {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(ResolversFile, MissingAddsNothingAndCreatesNothing) {
  const auto ran = dnsprop({"--no-authoritative", "propagation.test"});
  EXPECT_EQ(lines_of(ran.out).at(12), "Disagreement \u2014 2 different answers");
  EXPECT_EQ(ran.err, "");
  EXPECT_FALSE(std::filesystem::exists(scratch / "Quorvel"));
}

TEST_F(ResolversFile, GoodAddsItsResolversOnEveryRun) {
  write(R"({"resolvers": [{"name": "Office", "ip": "10.53.0.2"}, {"ip": "fd53::1"}]})");
  const auto ran = dnsprop({"--json", "propagation.test"});
  EXPECT_EQ(ran.err, "");
  const ordered_json doc = ordered_json::parse(ran.out);
  ASSERT_EQ(doc["results"].size(), 13u);
  EXPECT_EQ(doc["results"][11]["name"], "Office");
  EXPECT_EQ(doc["results"][11]["source"], "file");
  EXPECT_EQ(doc["results"][12]["name"], "fd53::1");
  EXPECT_EQ(doc["results"][12]["ok"], true);
}

TEST_F(ResolversFile, DamagedGivesOneLineAndTheBuiltInRoster) {
  write("{\"resolvers\": [");
  const auto ran = dnsprop({"--json", "propagation.test"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ordered_json::parse(ran.out)["results"].size(), 11u);
  EXPECT_EQ(lines_of(ran.err).size(), 1u) << ran.err;
  EXPECT_TRUE(ran.err.starts_with("dnsprop: ignoring the resolvers file " + file.string() + ": "))
      << ran.err;
  EXPECT_EQ(read(file), "{\"resolvers\": [");

  // Saving keeps the damaged copy aside, and the next run reads the new list.
  const auto saved = dnsprop({"--save-resolvers", "--resolver", "Office=10.53.0.2"});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.err, "dnsprop: kept the damaged resolvers file as " + file.string() +
                           ".damaged\ndnsprop: saved 1 resolver to " + file.string() + "\n");
  EXPECT_EQ(read(file.string() + ".damaged"), "{\"resolvers\": [");
  const auto after = dnsprop({"--json", "propagation.test"});
  EXPECT_EQ(after.err, "");
  EXPECT_EQ(ordered_json::parse(after.out)["results"][11]["name"], "Office");
}

TEST(Pipe, AClosedOutputEndsQuietlyWithItsOwnStatus) {
  Child child({dnsprop_path, "propagation.test"}, Child::Output::closed_pipe);
  EXPECT_EQ(child.wait(30s), 141);
  EXPECT_EQ(child.err, "");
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
  return dnsprop_e2e::run_in_scratch("/tmp/dnsprop-e2e-XXXXXX", scratch,
                                     [] { return RUN_ALL_TESTS(); });
}
