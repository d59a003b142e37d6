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
#include <filesystem>
#include <fstream>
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
std::filesystem::path scratch;  // the per-user folder every run sees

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
       {"propagation.test", "AXFR"},
       "dnsprop: unknown record type 'AXFR' (use one of A, AAAA, MX, TXT, NS, CNAME, SOA, CAA, "
       "PTR, "
       "SRV)"},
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
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"name", "ip", "ok", "answers", "error",
                                                    "min_ttl", "ms", "transport", "source"}));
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
    EXPECT_NE(child.out.find("\rwaiting for 11 of 11 resolvers\u2026"), std::string::npos);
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

TEST(Transport, ABigRecordSetComesWholeOverTcp) {
  const auto ran = dnsprop({"--json", "big.propagation.test", "TXT"});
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
  const auto table = dnsprop({"big.propagation.test", "TXT"});
  const auto lines = lines_of(table.out);
  ASSERT_GE(lines.size(), 11u);
  const std::string dkim = answers[1];
  for (std::size_t i = 0; i < 11; ++i) {
    EXPECT_NE(lines[i].find(dkim), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("  TCP  "), std::string::npos) << lines[i];
  }

  const auto udp_only = dnsprop({"--json", "--no-tcp", "big.propagation.test", "TXT"});
  for (const ordered_json& r : ordered_json::parse(udp_only.out)["results"])
    EXPECT_EQ(r["error"], "reply truncated (needs TCP)");
}

TEST(Roster, AddsResolversByAddressAndByName) {
  const auto ran =
      dnsprop(with(ONLY_ADDED, {"@10.53.0.1", "--resolver", "Old side=1.1.1.1",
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
  const auto ran = dnsprop({"--json", "-6", "propagation.test", "MX"});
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

  // -4 leaves every IPv6 address out, an added one too.
  const auto v4 = dnsprop({"--json", "-4", "@::1", "propagation.test", "MX"});
  EXPECT_EQ(ordered_json::parse(v4.out)["results"].size(), 11u);
}

// Run in a world of its own, with IPv6 switched off inside.
TEST(NoIpv6, EachIpv6ResolverFailsInItsOwnRowAtOnce) {
  const auto ran = dnsprop({"--json", "-6", "--timeout", "3", "propagation.test", "AAAA"});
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
  const auto ran = dnsprop({"propagation.test"});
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
  char folder[] = "/tmp/dnsprop-e2e-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  scratch = folder;
  setenv("APPDATA", folder, 1);
  setenv("HOME", folder, 1);
  const int status = RUN_ALL_TESTS();
  std::filesystem::remove_all(scratch);
  return status;
}
