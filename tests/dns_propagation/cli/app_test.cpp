#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/terminal.h"

namespace {

using namespace dns_propagation::cli;
using quorcore::dnsq::DnsError;
using quorcore::dnsq::Record;

// A scripted set of resolvers: each address answers with `records`, fails
// with `error`, or answers the default. The script may change between
// lookups, and a hook sees each question.
struct FakeResolvers {
  struct Reply {
    std::vector<Record> records;
    std::string error;
  };
  std::map<std::string, Reply> script;
  Reply otherwise{{{"192.0.2.1", 300}}, ""};
  std::vector<std::string> local;
  std::vector<std::string> asked;
  int lookups = 0;  // counted at discovery, once per lookup
  std::function<void()> on_question;

  AskReply ask() {
    return [this](std::string_view server, std::string_view name, std::string_view, double) {
      asked.emplace_back(server);
      if (on_question) on_question();
      const auto it = script.find(std::string(server));
      const Reply& reply = it == script.end() ? otherwise : it->second;
      if (!reply.error.empty()) throw DnsError(reply.error);
      quorcore::dnsq::Reply whole;
      for (const Record& r : reply.records)
        whole.answers.push_back({std::string(name), 1, r.ttl, r.text});
      whole.elapsed = std::chrono::microseconds(1500);
      return whole;
    };
  }
};

struct Cli {
  std::ostringstream out, err;
  FakeResolvers world;
  bool stop = false;
  std::chrono::milliseconds paused{0};
  std::function<void()> on_pause;
  Environment env{out,
                  err,
                  false,
                  false,
                  world.ask(),
                  [this] {
                    ++world.lookups;
                    return world.local;
                  },
                  [this] { return stop; },
                  [this](std::chrono::milliseconds ms) {
                    paused += ms;
                    if (on_pause) on_pause();
                  },
                  [] { return std::string("12:00:00"); },
                  {},
                  false,
                  [] { return std::chrono::system_clock::time_point(std::chrono::hours(12)); },
                  [](std::chrono::system_clock::time_point) { return std::string("12:05:00"); }};

  int run(std::vector<std::string> args) { return run_cli(args, env); }
  std::vector<std::string> out_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

constexpr const char* OLD_HALF[] = {"1.1.1.1", "8.8.8.8", "9.9.9.9", "208.67.222.222",
                                    "94.140.14.14"};

void split(FakeResolvers& world) {
  for (const char* ip : OLD_HALF) world.script[ip] = {{{"192.0.2.9", 60}}, ""};
}

TEST(RunCli, ExitStatusFollowsTheVerdict) {
  struct Row {
    const char* name;
    std::function<void(FakeResolvers&)> setup;
    int status;
    std::string headline;
  };
  const std::vector<Row> rows = {
      {"all agree", [](FakeResolvers&) {}, EXIT_AGREED, "Agreed \u2014 8 of 8 resolvers"},
      {"all agree on no records", [](FakeResolvers& w) { w.otherwise = {}; }, EXIT_AGREED,
       "Agreed \u2014 8 of 8 resolvers"},
      {"split", split, EXIT_DISAGREED, "Disagreement \u2014 2 different answers"},
      {"none answers",
       [](FakeResolvers& w) {
         w.otherwise = {{}, "refused"};
       },
       EXIT_NO_ANSWER, "No resolver answered"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Cli cli;
    row.setup(cli.world);
    EXPECT_EQ(cli.run({"propagation.test"}), row.status);
    const std::vector<std::string> lines = cli.out_lines();
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[9], row.headline);
    EXPECT_EQ(cli.err.str(), "");
  }
}

TEST(RunCli, AsksTheWindowsRosterAndKeepsEachResolversOwnTiming) {
  Cli cli;
  cli.world.local = {"10.53.0.1", "10.53.0.2", "10.53.0.3", "10.53.0.4"};
  cli.world.otherwise = {{{"192.0.2.1", 300}, {"192.0.2.2", 300}}, ""};
  cli.world.script["9.9.9.9"] = {{{"192.0.2.2", 30}, {"192.0.2.1", 20}}, ""};
  cli.world.script["10.53.0.2"] = {{}, "no answer within 4s"};
  EXPECT_EQ(cli.run({"--json", "  Propagation.TEST.", "a"}), EXIT_AGREED);
  const auto doc = nlohmann::json::parse(cli.out.str());
  EXPECT_EQ(doc["domain"], "propagation.test");
  EXPECT_EQ(doc["type"], "A");
  ASSERT_EQ(doc["results"].size(), 11u);
  EXPECT_EQ(cli.world.asked.size(), 11u);
  EXPECT_EQ(doc["results"][2]["name"], "Quad9");
  EXPECT_EQ(doc["results"][2]["min_ttl"], 20);
  EXPECT_EQ(doc["results"][2]["ms"], 1.5);
  EXPECT_EQ(doc["results"][7]["min_ttl"], 300);
  EXPECT_EQ(doc["results"][9]["name"], "Your resolver 2");
  EXPECT_EQ(doc["results"][9]["ok"], false);
  EXPECT_EQ(doc["results"][9]["error"], "no answer within 4s");
  EXPECT_TRUE(doc["results"][9]["min_ttl"].is_null());
  EXPECT_EQ(doc["results"][10]["name"], "Your resolver 3");
  EXPECT_EQ(doc["verdict"]["answered"], 10);
  EXPECT_EQ(doc["verdict"]["asked"], 11);
}

TEST(RunCli, ReportsBadUsageAndInternalFailures) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string usage(dns_propagation::cli::usage());
  const std::vector<Row> rows = {
      {"no domain", {}, EXIT_USAGE, "dnsprop: missing DOMAIN\n" + usage},
      {"unknown option", {"--fast", "x"}, EXIT_USAGE, "dnsprop: unknown option '--fast'\n" + usage},
      {"empty domain",
       {" . "},
       EXIT_USAGE,
       "dnsprop: nothing to look up: the domain is empty\n" + usage},
      {"bad label", {"a..b", "mx"}, EXIT_USAGE, "dnsprop: bad label in 'a..b'\n" + usage},
      {"unknown type",
       {"x.test", "SRV"},
       EXIT_USAGE,
       "dnsprop: unknown record type 'SRV' (use one of A, AAAA, MX, TXT, NS, CNAME, SOA, CAA)\n" +
           usage},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Cli cli;
    EXPECT_EQ(cli.run(row.args), row.status);
    EXPECT_EQ(cli.err.str(), row.err);
    EXPECT_EQ(cli.out.str(), "");
    EXPECT_TRUE(cli.world.asked.empty());
  }

  Cli broken;
  broken.world.on_question = [] { throw std::runtime_error("socket table full"); };
  EXPECT_EQ(broken.run({"x.test"}), EXIT_INTERNAL);
  EXPECT_EQ(broken.err.str(), "dnsprop: internal error: socket table full\n");
  EXPECT_EQ(broken.out.str(), "");

  for (const char* mode : {"--json", "--watch"}) {
    SCOPED_TRACE(mode);
    Cli unwritable;
    split(unwritable.world);
    unwritable.out.setstate(std::ios::badbit);
    EXPECT_EQ(unwritable.run({mode, "x.test"}), EXIT_INTERNAL);
    EXPECT_EQ(unwritable.err.str(), "dnsprop: internal error: cannot write to standard output\n");
    EXPECT_EQ(unwritable.world.lookups, 1);
  }
}

TEST(RunCli, HelpAndVersionGoToStandardOutput) {
  Cli help;
  EXPECT_EQ(help.run({"--help"}), 0);
  EXPECT_EQ(help.out.str(), dns_propagation::cli::help());
  Cli version;
  EXPECT_EQ(version.run({"--version", "--nonsense"}), 0);
  EXPECT_EQ(version.out.str(), "dnsprop 1.0.0\n");
}

TEST(RunCli, ShowsProgressOnlyWhenAskedAndWipesIt) {
  Cli quiet;
  quiet.run({"x.test"});
  EXPECT_EQ(quiet.err.str(), "");

  Cli shown;
  shown.env.progress = true;
  shown.world.local = {"10.53.0.1"};
  EXPECT_EQ(shown.run({"x.test"}), EXIT_AGREED);
  const std::string err = shown.err.str();
  EXPECT_TRUE(err.starts_with("\rasking 1 of 9: Cloudflare\u2026")) << err;
  EXPECT_NE(err.find("\rasking 9 of 9: Your resolver\u2026"), std::string::npos);
  // The longer "DNS.WATCH" line is blanked out under the shorter "Comodo".
  EXPECT_NE(err.find("\rasking 8 of 9: Comodo\u2026   \rasking 8 of 9: Comodo\u2026"),
            std::string::npos);
  const std::string wipe =
      "\r" + std::string(std::string_view("asking 9 of 9: Your resolver.").size(), ' ') + "\r";
  EXPECT_TRUE(err.ends_with(wipe)) << err;
}

TEST(RunCli, ColoursOnlyWhenTheEnvironmentSaysSo) {
  Cli plain;
  plain.run({"x.test"});
  EXPECT_EQ(plain.out.str().find('\x1b'), std::string::npos);
  Cli painted;
  painted.env.colour = true;
  painted.run({"x.test"});
  EXPECT_NE(painted.out.str().find("\x1b[38;2;52;211;153mCloudflare\x1b[0m"), std::string::npos);
}

TEST(RunCli, StopRequestedDuringALookupEndsWith130) {
  Cli cli;
  cli.env.progress = true;
  cli.world.on_question = [&] {
    if (cli.world.asked.size() == 3) cli.stop = true;
  };
  EXPECT_EQ(cli.run({"x.test"}), EXIT_INTERRUPTED);
  EXPECT_EQ(cli.world.asked.size(), 3u);
  EXPECT_EQ(cli.out.str(), "");
  EXPECT_TRUE(cli.err.str().ends_with("\r")) << cli.err.str();
}

TEST(WantColour, OnlyOnATerminalWithoutNoColor) {
  EXPECT_TRUE(want_colour(true, nullptr));
  EXPECT_TRUE(want_colour(true, ""));
  EXPECT_FALSE(want_colour(true, "1"));
  EXPECT_FALSE(want_colour(true, "0"));
  EXPECT_FALSE(want_colour(false, nullptr));
}

TEST(Watch, ReportsChangesUntilTheResolversAgree) {
  Cli cli;
  split(cli.world);
  // The old half changes over after the second lookup.
  cli.world.on_question = [&] {
    if (cli.world.lookups == 3) cli.world.script.clear();
  };
  EXPECT_EQ(cli.run({"--watch=5", "propagation.test"}), EXIT_AGREED);
  EXPECT_EQ(cli.world.lookups, 3);
  EXPECT_EQ(cli.paused, std::chrono::seconds(10));
  const std::vector<std::string> lines = cli.out_lines();
  // The full report once (8 rows, blank, headline, 2 pairs, summary: 15), then
  // the second lookup changes nothing, then five change lines and the verdict.
  ASSERT_EQ(lines.size(), 15u + 5u + 3u);
  EXPECT_EQ(lines[9], "Disagreement \u2014 2 different answers");
  EXPECT_EQ(lines[15], "12:00:00  Cloudflare  192.0.2.9 \u2192 192.0.2.1");
  EXPECT_EQ(lines[16], "12:00:00  Google      192.0.2.9 \u2192 192.0.2.1");
  EXPECT_EQ(lines[19], "12:00:00  AdGuard     192.0.2.9 \u2192 192.0.2.1");
  EXPECT_EQ(lines[20], "");
  EXPECT_EQ(lines[21], "Agreed \u2014 8 of 8 resolvers");
  EXPECT_EQ(lines[22], "8 of 8 resolvers answered.");
}

TEST(Watch, EndsAtOnceWhenTheFirstLookupAgrees) {
  Cli cli;
  EXPECT_EQ(cli.run({"--watch", "propagation.test"}), EXIT_AGREED);
  EXPECT_EQ(cli.world.lookups, 1);
  EXPECT_EQ(cli.paused.count(), 0);
  EXPECT_EQ(cli.out_lines().size(), 11u);
}

TEST(Watch, WritesOneJsonDocumentPerLineAndLookup) {
  Cli cli;
  split(cli.world);
  cli.world.on_question = [&] {
    if (cli.world.lookups == 2) cli.world.script.clear();
  };
  EXPECT_EQ(cli.run({"--json", "--watch=5", "propagation.test"}), EXIT_AGREED);
  const std::vector<std::string> lines = cli.out_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(lines[0])["verdict"]["consistent"], false);
  EXPECT_EQ(nlohmann::json::parse(lines[1])["verdict"]["consistent"], true);
}

TEST(Watch, StopsDuringThePauseWith130AndAWipedLine) {
  Cli cli;
  cli.env.progress = true;
  split(cli.world);
  cli.on_pause = [&] {
    if (cli.paused >= std::chrono::seconds(2)) cli.stop = true;
  };
  EXPECT_EQ(cli.run({"--watch=30", "propagation.test"}), EXIT_INTERRUPTED);
  EXPECT_EQ(cli.world.lookups, 1);
  EXPECT_LT(cli.paused, std::chrono::seconds(3));
  const std::string err = cli.err.str();
  EXPECT_NE(err.find("\rnext lookup in 30 s\u2026"), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("\r"));
  EXPECT_EQ(cli.out_lines().size(), 15u);
}

// The zone's authoritative servers, found through the public resolvers:
// SOA, NS and A for discovery, then the servers' own answer. Read-only once
// built, since the view asks from several threads at once.
struct FakeAuthority {
  std::map<std::string, quorcore::dnsq::Reply> replies;  // "server name type"
  std::atomic<int> questions{0};

  static quorcore::dnsq::ResourceRecord rr(std::string owner, std::uint16_t type,
                                           std::string text) {
    return {std::move(owner), type, 300, std::move(text)};
  }
  explicit FakeAuthority(std::string answer) {
    const quorcore::dnsq::ResourceRecord soa =
        rr("propagation.test", 6, "ns1.propagation.test hostmaster.propagation.test 7");
    for (const char* resolver : OLD_HALF) {
      replies[std::string(resolver) + " propagation.test SOA"].answers = {soa};
      replies[std::string(resolver) + " propagation.test NS"].answers = {
          rr("propagation.test", 2, "ns1.propagation.test")};
      replies[std::string(resolver) + " ns1.propagation.test A"].answers = {
          rr("ns1.propagation.test", 1, "192.0.2.53")};
    }
    quorcore::dnsq::Reply& own_soa = replies["192.0.2.53 propagation.test SOA"];
    own_soa.authoritative = true;
    own_soa.answers = {soa};
    quorcore::dnsq::Reply& own = replies["192.0.2.53 propagation.test A"];
    own.authoritative = true;
    own.answers = {rr("propagation.test", 1, std::move(answer))};
  }

  dns_propagation::QueryFn query() {
    return [this](std::string_view server, std::string_view name, std::string_view type,
                  const quorcore::dnsq::QueryOptions&) {
      ++questions;
      const auto it =
          replies.find(std::string(server) + " " + std::string(name) + " " + std::string(type));
      if (it != replies.end()) return it->second;
      quorcore::dnsq::Reply refused;
      refused.rcode = 5;
      return refused;
    };
  }
};

TEST(Currency, AgreementOnAnOldAnswerExitsThree) {
  Cli cli;
  FakeAuthority authority("192.0.2.9");
  cli.env.authority = authority.query();
  EXPECT_EQ(cli.run({"propagation.test"}), EXIT_STALE);
  const std::vector<std::string> lines = cli.out_lines();
  ASSERT_EQ(lines.size(), 8u + 1u + 2u + 1u + 4u);
  EXPECT_TRUE(lines[0].ends_with("  stale, 5 min left")) << lines[0];
  EXPECT_EQ(lines[9], "Authoritative servers of propagation.test, serial 7:");
  EXPECT_EQ(lines[10], "  ns1.propagation.test  192.0.2.53  192.0.2.9  serial 7");
  EXPECT_EQ(lines[12], "Agreed — 8 of 8 resolvers");
  EXPECT_EQ(lines[13], "Stale: the authoritative servers now give 192.0.2.9.");
  EXPECT_EQ(lines[14],
            "All resolvers should give the current answer by 12:05:00, in at most 5 min.");
  // The lookup itself asked each resolver once; the view asked on its own seam.
  EXPECT_EQ(cli.world.asked.size(), 8u);
  EXPECT_GE(authority.questions.load(), 4);
}

TEST(Currency, TheSourceOfTheCurrentAnswerCanBeChosen) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    bool authority_asked;
  };
  const std::vector<Row> rows = {
      {"servers agree with the resolvers", {"propagation.test"}, EXIT_AGREED, true},
      {"not asked", {"--no-authoritative", "propagation.test"}, EXIT_AGREED, false},
      {"expected by hand instead",
       {"--expect", "192.0.2.7", "propagation.test"},
       EXIT_STALE,
       false},
      {"the expected answer has arrived",
       {"--expect=192.0.2.1", "propagation.test"},
       EXIT_AGREED,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Cli cli;
    FakeAuthority authority("192.0.2.1");
    cli.env.authority = authority.query();
    EXPECT_EQ(cli.run(row.args), row.status);
    EXPECT_EQ(authority.questions.load() > 0, row.authority_asked);
  }

  // Servers that cannot be found are one line, and the run goes on as before.
  Cli lost;
  FakeAuthority authority("192.0.2.9");
  authority.replies.clear();
  lost.env.authority = authority.query();
  EXPECT_EQ(lost.run({"propagation.test"}), EXIT_AGREED);
  const std::vector<std::string> lines = lost.out_lines();
  ASSERT_EQ(lines.size(), 8u + 1u + 2u + 2u);
  EXPECT_EQ(lines[9],
            "Authoritative servers: not found (no resolver named the zone of propagation.test).");
  EXPECT_EQ(lines[11], "Agreed — 8 of 8 resolvers");
}

TEST(Watch, WaitsForTheCurrentAnswerNotMereAgreement) {
  Cli cli;
  FakeAuthority authority("192.0.2.9");
  cli.env.authority = authority.query();
  // Every resolver agrees on the old answer until the third lookup.
  cli.world.on_question = [&] {
    if (cli.world.lookups == 3) cli.world.otherwise = {{{"192.0.2.9", 300}}, ""};
  };
  EXPECT_EQ(cli.run({"--watch=5", "--json", "propagation.test"}), EXIT_AGREED);
  EXPECT_EQ(cli.world.lookups, 3);
  const std::vector<std::string> lines = cli.out_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(lines[0])["verdict"]["groups"][0]["current"], false);
  EXPECT_EQ(nlohmann::json::parse(lines[2])["verdict"]["groups"][0]["current"], true);
}

TEST(Watch, AnExpectedValueThatNeverArrivesKeepsWatching) {
  Cli cli;
  cli.on_pause = [&] {
    if (cli.paused >= std::chrono::seconds(20)) cli.stop = true;
  };
  EXPECT_EQ(cli.run({"--watch=5", "--expect", "192.0.2.99", "propagation.test"}), EXIT_INTERRUPTED);
  EXPECT_EQ(cli.world.lookups, 4);
}

}  // namespace
