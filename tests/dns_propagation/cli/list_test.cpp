// dnsprop over a list (--file): the list's lines, the order of the output
// whatever order the lookups finish in, the bounds the scheduler keeps over
// a whole list, the exit status over mixed outcomes, and whole runs against
// resolvers scripted by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorcore/dnsq.h"
#include "tests/dns_propagation/cli/fixtures.h"
#include "tests/dns_propagation/cli/test_pipe.h"
#include "tests/quorcore/store/scratch.h"
#include "tests/support/virtual_engine.h"
#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/cli/domain_list.h"
#include "tools/dns_propagation/cli/list_input.h"
#include "tools/dns_propagation/cli/list_run.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace dns_propagation::cli;
using dns_propagation::Asked;
using dns_propagation::Asking;
using dns_propagation::Engine;
using dns_propagation::Limits;
using dns_propagation::LookupPlan;
using dns_propagation::Purpose;
using dns_propagation::Query;
using dns_propagation::RosterEntry;
using dns_propagation::Run;
using dns_propagation::SteadyClock;
using quorcore::dnsq::DnsError;
using quorcore::dnsq::QueryOptions;
using test_support::VirtualEngine;
using namespace std::chrono_literals;

// ---- The list's lines

struct LineRow {
  const char* name;
  std::string line;
  ListLine::Kind kind;
  // A query row leaves error empty, and a skip or bad row leaves domain and type empty, so the
  // table also checks that a refused line carries no half-read query.
  std::string domain, type, error;
};

// One byte more than the 63 that a DNS label may hold.
const std::string LONG_LABEL(64, 'a');
// Four labels of 63 bytes: 4 * 64 + 1 = 257 bytes in wire form.
const std::string LONG_NAME = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                              std::string(63, 'c') + "." + std::string(63, 'd');

TEST(ReadListLine, TakesADomainAndATypeAndRefusesWhatASingleRunRefuses) {
  using K = ListLine::Kind;
  // Error texts are compared whole, so a new record type or a changed wording has to be carried
  // over here and into the RunList tests that quote the same messages. A # opens a comment only
  // where a field would begin: "example.com #MX" falls back to type A, while "a#b.example" stays
  // one domain. The label error quotes 64 bytes of the domain and then an ellipsis.
  const std::vector<LineRow> rows = {
      {"domain alone", "example.com", K::query, "example.com", "A", ""},
      {"domain and type", "example.com MX", K::query, "example.com", "MX", ""},
      {"type in any case, domain normalised", "Example.COM. txt", K::query, "example.com", "TXT",
       ""},
      {"tabs and runs of blanks", "\t example.com \t\tAAAA  ", K::query, "example.com", "AAAA", ""},
      {"CRLF line end", "example.com NS\r", K::query, "example.com", "NS", ""},
      {"comment after the fields", "example.com CAA # renewed in May", K::query, "example.com",
       "CAA", ""},
      {"comment right after the domain", "example.com #MX", K::query, "example.com", "A", ""},
      {"a # inside a field is no comment", "a#b.example", K::query, "a#b.example", "A", ""},
      {"comment line", "# clients moving in May", K::skip, "", "", ""},
      {"indented comment", "   # note", K::skip, "", "", ""},
      {"blank line", "", K::skip, "", "", ""},
      {"blanks only", " \t ", K::skip, "", "", ""},
      {"CRLF blank line", "\r", K::skip, "", "", ""},
      {"empty label", "a..example.com", K::bad, "", "", "bad label in 'a..example.com'"},
      {"label over 63 bytes", LONG_LABEL + ".example", K::bad, "", "",
       "bad label in '" + std::string(64, 'a') + "\u2026'"},
      {"name over 255 bytes", LONG_NAME, K::bad, "", "",
       "domain too long: 257 bytes in wire form, at most 255"},
      {"dots only", "...", K::bad, "", "", "nothing to look up: the domain is empty"},
      {"type not offered", "example.com SPF", K::bad, "", "",
       "unknown record type 'SPF' (use one of A, AAAA, MX, TXT, NS, CNAME, SOA, CAA, PTR, SRV, DS, "
       "DNSKEY, CDS, CDNSKEY, HTTPS, SVCB, TLSA, NAPTR, SSHFP, or TYPEnnn with nnn from 0 to "
       "65535)"},
      {"extra field", "example.com MX 10", K::bad, "", "",
       "unexpected field '10' (a line holds DOMAIN [TYPE])"},
  };
  for (const LineRow& row : rows) {
    // Adds the row's name to a failure inside the loop, which would otherwise not say which row it
    // came from.
    SCOPED_TRACE(row.name);
    const ListLine got = read_list_line(row.line);
    EXPECT_EQ(got.kind, row.kind);
    EXPECT_EQ(got.query.domain, row.domain);
    EXPECT_EQ(got.query.type, row.type);
    EXPECT_EQ(got.error, row.error);
  }
  // -t gives the type of the lines that name none.
  EXPECT_EQ(read_list_line("example.com", "mx").query.type, "MX");
  // A type on the line wins over the default, which is itself accepted in lower case.
  EXPECT_EQ(read_list_line("example.com A", "mx").query.type, "A");
}

// Flattens what the reader gives into "number domain type", or "number error" for a bad line, so
// that a whole list can be compared in one expectation.
std::vector<std::string> entries_of(const std::string& text) {
  std::istringstream in(text);
  ListReader reader(in, "");
  std::vector<std::string> out;
  // An empty optional marks the end of the list. Bad lines come back as entries and do not end the
  // loop.
  while (const std::optional<ListEntry> e = reader.next())
    out.push_back(std::to_string(e->number) + " " +
                  (e->line.kind == ListLine::Kind::query
                       ? e->line.query.domain + " " + e->line.query.type
                       : e->line.error));
  return out;
}

TEST(ListReader, NumbersTheLinesItGivesAndPassesOverTheRest) {
  EXPECT_EQ(
      entries_of("\xEF\xBB\xBF"
                 "first.example\r\n# note\r\n\r\nsecond.example mx\r\nlast.example"),
      (std::vector<std::string>{"1 first.example A", "4 second.example MX", "5 last.example A"}));
  EXPECT_EQ(entries_of(""), std::vector<std::string>{});
  EXPECT_EQ(entries_of("\n\n# only comments\n"), std::vector<std::string>{});
}

TEST(ListReader, ALineTooLongIsBadUnlessItIsAComment) {
  // Three times the limit, so the rest of the line is still arriving long after the reader has
  // passed the point where it may refuse it.
  const std::string huge(MAX_LIST_LINE * 3, 'x');
  EXPECT_EQ(entries_of("a.example\n" + huge + "\nb.example # " + huge + "\n" +
                       std::string(MAX_LIST_LINE + 1, ' ') + "\nc.example\n"),
            (std::vector<std::string>{"1 a.example A", "2 line too long: more than 4096 bytes",
                                      "3 b.example A", "4 line too long: more than 4096 bytes",
                                      "5 c.example A"}));
}

// ---- The scheduler over a list

std::vector<RosterEntry> roster_of(std::size_t n) {
  std::vector<RosterEntry> roster;
  for (std::size_t i = 0; i < n; ++i)
    roster.push_back({{"R" + std::to_string(i), "10.0.0." + std::to_string(i + 1)}});
  return roster;
}

struct ListFixture {
  // The plan that every domain of a list starts from, without a roster. A test may change it
  // before calling look_up.
  LookupPlan each = [] {
    LookupPlan plan;
    plan.pace = dns_propagation::Pace::parallel;
    return plan;
  }();

  // Looks up `names` over `roster`, and gives the domains in the order
  // they were handed on.
  std::vector<std::string> look_up(const std::vector<std::string>& names, std::size_t at_once,
                                   Asking& asking, const std::vector<RosterEntry>& roster) {
    // Works on a copy, so the roster of one call does not stay behind in the shared plan.
    const auto with_roster = [this](const std::vector<RosterEntry>& r) {
      LookupPlan plan = each;
      plan.roster = r;
      return plan;
    };
    // Position of the next name to give out. The source below moves it on by one each time the
    // scheduler asks for a domain, so names are taken one at a time.
    std::size_t taken = 0;
    std::vector<std::string> order;
    look_up_list(
        [&]() -> std::optional<Query> {
          // An empty optional tells the scheduler that the list has ended. The check comes before
          // the index is used, which also covers an empty list.
          if (taken == names.size()) return std::nullopt;
          return Query{names[taken++], "A"};
        },
        at_once, asking, with_roster(roster), [&](Run run) { order.push_back(run.query.domain); });
    return order;
  }
};

TEST(LookUpList, HandsOnInTheListsOrderWhateverOrderTheLookupsFinishIn) {
  VirtualEngine engine;
  // The first domain is the slowest, so the results of the other three are ready before it and
  // have to be held back. quick2.example has no entry and takes the engine's default latency.
  engine.latency_of = {{"slow.example", 90ms}, {"middling.example", 40ms}, {"quick.example", 1ms}};
  Asking asking(engine);
  ListFixture f;
  const std::vector<std::string> names = {"slow.example", "quick.example", "middling.example",
                                          "quick2.example"};
  EXPECT_EQ(f.look_up(names, 4, asking, roster_of(3)), names);
  // All four at once: the list costs its slowest domain.
  EXPECT_EQ(engine.most_names, 4u);
  // The virtual clock counts from 1 h. One after another, the three latencies set above would
  // already cost 90 + 1 + 40 = 131 ms, so 90 ms is possible only if the lookups overlap.
  EXPECT_EQ(engine.clock, SteadyClock::time_point(1h) + 90ms);
}

// Checks both bounds at once: at most 3 domains under way, and at most 7 questions in flight over
// all of them.
TEST(LookUpList, KeepsToTheDomainsUnderWayAndTheQuestionsInFlight) {
  VirtualEngine engine;
  // Every fifth domain is slow: the ones after it finish, and wait.
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("n" + std::to_string(i) + ".example");
    // Slow are n0, n5, n10 and so on. Finished domains behind a slow one must not let the
    // scheduler start more than the bound allows.
    if (i % 5 == 0) engine.latency_of[names.back()] = 30ms;
  }
  Limits limits;
  // Three domains over four servers could put 12 questions in flight, so a limit of 7 really holds
  // some back.
  limits.concurrency = 7;
  Asking asking(engine, limits);
  ListFixture f;
  EXPECT_EQ(f.look_up(names, 3, asking, roster_of(4)), names);
  EXPECT_LE(engine.most_names, 3u);
  // Equality and not only an upper bound: the limit must also be reached, or a scheduler that
  // asked one question at a time would pass.
  EXPECT_EQ(engine.most_in_flight, 7u);
  // After the list nothing may be left queued or in flight.
  EXPECT_TRUE(asking.idle());
}

TEST(LookUpList, KeepsEveryServerBusyAtItsRate) {
  // 50 domains over 4 servers at 100 questions a second each: 50 questions
  // per server, the last of which goes 490 ms in. A list that starved a
  // server's queue would take longer.
  VirtualEngine engine;
  Limits limits;
  limits.rate = 100;
  // Together with the 64 domains allowed at once, more than the 50 in the list, this leaves the
  // rate as the only limit that can slow the run.
  limits.concurrency = 64;
  Asking asking(engine, limits);
  ListFixture f;
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) names.push_back("n" + std::to_string(i) + ".example");
  EXPECT_EQ(f.look_up(names, 64, asking, roster_of(4)), names);
  for (const auto& [server, n] : engine.asked_of) EXPECT_EQ(n, 50u) << server;
  // At 100 a second the questions to one server are 10 ms apart, the first at 0 and the fiftieth
  // at 49 * 10 = 490 ms. The last 1 ms is the wait for that question's answer.
  EXPECT_EQ(engine.clock, SteadyClock::time_point(1h) + 490ms + 1ms);
}

// ---- Standing and exit status

TEST(ListStatus, TheWorstDomainDecides) {
  struct Row {
    const char* name;
    std::vector<int> statuses;
    int worst;
  };
  const std::vector<Row> rows = {
      {"all current", {0, 0, 0}, 0},
      {"stale beats current", {0, 3, 0}, 3},
      {"disagreement beats stale", {3, 1, 0}, 1},
      {"no answer beats everything", {1, 2, 3, 0}, 2},
      {"no answer first", {2, 1}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // EXIT_AGREED is the neutral start: any other status replaces it.
    int worst = EXIT_AGREED;
    // Folds the statuses pairwise, as a list run has to. The ranking is not numeric: 0, 3, 1, 2
    // from best to worst, so taking the larger number would wrongly give 3 for the row {3, 1, 0}.
    for (const int s : row.statuses) worst = worse_status(worst, s);
    EXPECT_EQ(worst, row.worst);
  }
}

TEST(ListLine, GivesTheStandingTheCountsAndWhatIsCurrent) {
  using namespace dnsprop_test;
  using Lookup = dnsprop_test::Lookup;
  // Two servers answer differently and the third fails, which gives "2/3 answered, 2 answers". The
  // failed one has an empty timing.
  Lookup split = make_run({answered("Cloudflare", "1.1.1.1", {"192.0.2.1"}),
                           answered("Google", "8.8.8.8", {"192.0.2.9"}),
                           failed("Quad9", "9.9.9.9", "no answer within 4s")},
                          {timing(300, 1000), timing(60, 1000), {}});
  EXPECT_EQ(list_line(split, ColourDepth::none),
            "propagation.test              A      disagreeing  2/3 answered, 2 answers");
  split = with_target(std::move(split), dns_propagation::records_target({"192.0.2.9"}));
  EXPECT_EQ(
      list_line(split, ColourDepth::none),
      "propagation.test              A      disagreeing  2/3 answered, 2 answers     1 stale, "
      "5 min left");
  // The third argument set to false leaves out the time left and keeps the stale count.
  EXPECT_EQ(
      list_line(split, ColourDepth::none, false),
      "propagation.test              A      disagreeing  2/3 answered, 2 answers     1 stale");

  const Lookup agreed = with_target(make_run({answered("Cloudflare", "1.1.1.1", {"192.0.2.9"})},
                                             {timing(60, 1000)}, "www.example.com", "CNAME"),
                                    dns_propagation::records_target({"192.0.2.9"}));
  EXPECT_EQ(
      list_line(agreed, ColourDepth::none),
      "www.example.com               CNAME  agreed       1/1 answered                current");
  EXPECT_EQ(standing_of(agreed), Standing::agreed);

  // With no answer at all the line ends after the count: there is nothing to call stale or
  // current.
  const Lookup none = make_run({failed("Cloudflare", "1.1.1.1", "no answer within 4s")}, {});
  EXPECT_EQ(list_line(none, ColourDepth::none),
            "propagation.test              A      failed       0/1 answered");
  // The word in the verdict's colour on a terminal.
  EXPECT_NE(list_line(none, ColourDepth::truecolor).find("\x1b[38;2;255;107;107mfailed"),
            std::string::npos);
}

// ---- Whole runs

// Resolvers scripted by name: every server gives a name's answer, or the
// old half (the first two addresses) gives its old one.
struct NamedWorld {
  std::map<std::string, std::string> answer;      // by name
  std::map<std::string, std::string> old_answer;  // by name, from the old half
  std::set<std::string> silent;                   // names that fail everywhere
  // Guards the asked list, which the threaded engine's lookups append to at the same time. The
  // maps and the silent set are read without it, so change them only while no question is in
  // flight.
  std::mutex mutex;
  std::vector<std::string> asked;  // names, in the order asked

  // The function returned holds a pointer to this world, which therefore has to outlive every
  // engine built from it.
  dns_propagation::QueryFn ask() {
    return [this](std::string_view server, std::string_view name, std::string_view,
                  const QueryOptions&) {
      const std::string n(name);
      {
        const std::lock_guard<std::mutex> lock(mutex);
        // Recorded before the silent check, so questions that end in an error are counted too.
        asked.push_back(n);
      }
      // Checked ahead of both maps: a silent name fails on all servers, whatever answers it has
      // been given.
      if (silent.count(n) > 0) throw DnsError("no answer within 4s");
      std::string text = answer.count(n) > 0 ? answer.at(n) : "192.0.2.9";
      const bool old_half = server == "10.0.0.1" || server == "10.0.0.2";
      if (old_half && old_answer.count(n) > 0) text = old_answer.at(n);
      quorcore::dnsq::Reply reply;
      // The same record goes back whatever type was asked. Its 60 s are what the tests see printed
      // as "1 min left".
      reply.answers = {{n, 1, 60, text}};
      reply.elapsed = 1ms;
      return reply;
    };
  }
};

// One dnsprop run held in memory: the streams, the scripted resolvers and the environment that
// ties them to run_cli. Tests adjust world and env first, then call run and read the streams.
struct ListCli {
  std::ostringstream out, err;
  std::istringstream in;
  NamedWorld world;
  int pauses = 0;
  std::function<void()> on_pause;
  // Comes after the streams and the world because its initialisers refer to them and capture this.
  // The clock stands still at 12:00:00 unless a test replaces it, and a pause returns at once, so
  // a watch takes no real waiting time.
  Environment env{
      .out = out,
      .err = err,
      .in = &in,
      .engine = [this] { return dns_propagation::threaded_engine(world.ask(), {}); },
      .authority = false,
      .stop_requested = [] { return false; },
      .pause =
          [this](std::chrono::milliseconds) {
            // Counted before the hook runs, so on_pause sees 1 during the first pause.
            ++pauses;
            if (on_pause) on_pause();
          },
      .now = [] { return std::chrono::system_clock::time_point(12h); },
      .local_time = dnsprop_test::utc_time_of_day,
  };

  int run(const std::string& list, std::vector<std::string> args) {
    // Use a fresh ListCli for each run: str() replaces the text but does not clear an end-of-file
    // state, and out, err, pauses and world.asked keep what an earlier run left in them.
    in.str(list);
    // Placed ahead of the test's own options, so a test can still give a later --file. The first
    // two addresses are the old half of NamedWorld, and the public and local resolvers are
    // switched off so that these four are the whole roster.
    args.insert(args.begin(), {"--no-public", "--no-local", "@10.0.0.1", "@10.0.0.2", "@10.0.0.3",
                               "@10.0.0.4", "--file", "-"});
    return run_cli(args, env);
  }
  std::vector<std::string> out_lines() const { return lines_of(out.str()); }
  std::vector<std::string> err_lines() const { return lines_of(err.str()); }
  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream s(text);
    // getline drops the line ends and keeps blank lines as empty strings, so the blank line ahead
    // of the summary shows up in the expected output.
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
  }
};

// current.test agrees on the expected answer, old.test agrees on an old
// one, split.test has its old half left, gone.test is answered by nobody.
void mixed(NamedWorld& world) {
  // Set for all four servers, so old.test agrees with itself and is stale only against --expect.
  world.answer["old.test"] = "192.0.2.1";
  world.old_answer["split.test"] = "192.0.2.1";
  world.silent.insert("gone.test");
}

TEST(RunList, TheExitStatusIsTheWorstOverTheList) {
  struct Row {
    const char* name;
    std::string list;
    int status;
  };
  // Each row adds one worse outcome to a better one, in differing positions. Bad lines do not
  // count towards the status as long as one good line remains; with none, the run is a usage error
  // and not a success.
  const std::vector<Row> rows = {
      {"every domain current", "current.test\ncurrent.test MX\n", EXIT_AGREED},
      {"one stale", "current.test\nold.test\n", EXIT_STALE},
      {"a disagreement beats stale", "old.test\nsplit.test\ncurrent.test\n", EXIT_DISAGREED},
      {"no answer beats the rest", "split.test\ngone.test\nold.test\n", EXIT_NO_ANSWER},
      {"a bad line changes nothing", "bad..name\ncurrent.test\n", EXIT_AGREED},
      {"no good line", "# nothing\nbad..name\n\n", EXIT_USAGE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ListCli cli;
    mixed(cli.world);
    EXPECT_EQ(cli.run(row.list, {"--expect", "192.0.2.9"}), row.status) << cli.err.str();
  }
}

TEST(RunList, OneLinePerDomainInTheListsOrderThenTheSummary) {
  ListCli cli;
  mixed(cli.world);
  const int status = cli.run(
      "# moving in May\r\nsplit.test\r\ncurrent.test mx\r\nbad..name\r\nold.test\r\n"
      "gone.test\r\nweird.test SPF\r\n",
      {"--expect", "192.0.2.9"});
  EXPECT_EQ(status, EXIT_NO_ANSWER);
  // Bad lines leave no trace here except the count in the summary, whose 4 domains are the good
  // lines only.
  EXPECT_EQ(
      cli.out_lines(),
      (std::vector<std::string>{
          "split.test                    A      disagreeing  4/4 answered, 2 answers     2 stale, "
          "1 min left",
          "current.test                  MX     agreed       4/4 answered                current",
          "old.test                      A      stale        4/4 answered                4 stale, "
          "1 min left",
          "gone.test                     A      failed       0/4 answered",
          "",
          "4 domains: 1 agreed, 1 disagreeing, 1 stale, 1 failed; 2 bad lines skipped.",
      }));
  EXPECT_EQ(cli.err_lines(),
            (std::vector<std::string>{
                "dnsprop: line 4: bad label in 'bad..name'",
                "dnsprop: line 7: unknown record type 'SPF' (use one of A, AAAA, MX, TXT, NS, "
                "CNAME, SOA, CAA, PTR, SRV, DS, DNSKEY, CDS, CDNSKEY, HTTPS, SVCB, TLSA, NAPTR, "
                "SSHFP, or TYPEnnn with nnn from 0 to 65535)",
            }));
}

TEST(RunList, JsonIsOneDocumentPerGoodLineAndTheSummaryGoesToStandardError) {
  ListCli cli;
  mixed(cli.world);
  // "not a line at all" reads as the domain "not" with type "a", so the first field refused is
  // "line". Without --expect nothing can be stale, and the split alone decides the status.
  EXPECT_EQ(cli.run("split.test\nnot a line at all\ncurrent.test AAAA\n", {"--json"}),
            EXIT_DISAGREED);
  const std::vector<std::string> lines = cli.out_lines();
  // Stops the test here on a wrong count, since both lines are indexed next.
  ASSERT_EQ(lines.size(), 2u);
  const nlohmann::json first = nlohmann::json::parse(lines[0]);
  // The ordered variant keeps members as written. The plain json type sorts its keys, which would
  // hide a change in their order.
  const nlohmann::ordered_json second = nlohmann::ordered_json::parse(lines[1]);
  EXPECT_EQ(first["domain"], "split.test");
  EXPECT_EQ(first["verdict"]["consistent"], false);
  EXPECT_EQ(second["domain"], "current.test");
  EXPECT_EQ(second["type"], "AAAA");
  EXPECT_EQ(second["results"].size(), 4u);
  // The same members as a single run's document.
  std::vector<std::string> keys;
  for (const auto& item : second.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"schema_version", "checked_at", "domain", "type",
                                            "results", "verdict", "expected", "authoritative"}));
  EXPECT_EQ(cli.err_lines(),
            (std::vector<std::string>{
                "dnsprop: line 2: unexpected field 'line' (a line holds DOMAIN [TYPE])",
                "dnsprop: 2 domains: 1 agreed, 1 disagreeing, 0 stale, 0 failed; 1 bad line "
                "skipped.",
            }));
}

TEST(RunList, AsksEachDomainOfTheListOnce) {
  ListCli cli;
  EXPECT_EQ(cli.run("a.test\nb.test\nc.test\n",
                    {"--no-authoritative", "--concurrency", "2", "--rate", "0"}),
            EXIT_AGREED);
  std::map<std::string, int> per_name;
  for (const std::string& n : cli.world.asked) ++per_name[n];
  // Four questions per name is one for each server. Comparing whole maps also shows that no other
  // name was asked.
  EXPECT_EQ(per_name, (std::map<std::string, int>{{"a.test", 4}, {"b.test", 4}, {"c.test", 4}}));
}

TEST(RunList, ReadsANamedFileAndSaysWhenItCannot) {
  const store_test::ScratchDir scratch;
  const std::filesystem::path list = scratch.path() / "domains.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // run opens the file.
  std::ofstream(list) << "current.test\n";
  ListCli cli;
  // Calls run_cli directly, because ListCli::run would add "--file -". The path has to stay last:
  // the cases below replace it through args.back().
  std::vector<std::string> args = {"--no-public", "--no-local", "@10.0.0.1", "--file",
                                   list.string()};
  EXPECT_EQ(run_cli(args, cli.env), EXIT_AGREED) << cli.err.str();
  // The domain's line, a blank line and the summary.
  EXPECT_EQ(cli.out_lines().size(), 3u);

  ListCli missing;
  args.back() = (scratch.path() / "nowhere.txt").string();
  EXPECT_EQ(run_cli(args, missing.env), EXIT_NO_INPUT);
  // rfind with position 0 tests for a prefix. What follows the path is left open.
  EXPECT_EQ(missing.err.str().rfind("dnsprop: cannot read the list '", 0), 0u) << missing.err.str();
  EXPECT_EQ(missing.out.str(), "");

  ListCli folder;
  args.back() = scratch.path().string();
  EXPECT_EQ(run_cli(args, folder.env), EXIT_NO_INPUT);
  EXPECT_TRUE(folder.err.str().ends_with(": it is a folder\n")) << folder.err.str();
}

TEST(RunList, ShowsProgressOnlyOnATerminal) {
  ListCli piped;
  EXPECT_EQ(piped.run("a.test\nb.test\n", {"--no-authoritative"}), EXIT_AGREED);
  EXPECT_EQ(piped.err.str(), "");

  ListCli terminal;
  // Stands for a terminal on standard error. The piped run above leaves it off and must write
  // nothing there.
  terminal.env.progress = true;
  terminal.world.silent.insert("b.test");
  EXPECT_EQ(terminal.run("a.test\nb.test\n", {"--no-authoritative"}), EXIT_NO_ANSWER);
  const std::string err = terminal.err.str();
  EXPECT_NE(err.find("\rchecked 0 domains, "), std::string::npos) << err;
  // The run ends with the cursor back at the start of the line, so later output does not get
  // appended to the progress text.
  EXPECT_TRUE(err.ends_with("\r")) << err;
}

TEST(RunList, WatchAsksAgainOnlyWhatHasNotSettledAndPrintsWhatChanged) {
  ListCli cli;
  mixed(cli.world);
  cli.world.silent.clear();
  // The old half takes the new answer during the first wait; old.test
  // agrees on the expected answer after the second.
  cli.on_pause = [&] {
    // A wait of 5 s is 50 slices of 100 ms, so pause 1 opens the first wait and pause 51 the
    // second. Each change is in place before the next round asks.
    if (cli.pauses == 1) cli.world.old_answer.clear();
    // With its entry gone, old.test falls back to 192.0.2.9.
    if (cli.pauses == 51) cli.world.answer.clear();
  };
  const int status =
      cli.run("current.test\nsplit.test\nold.test\n", {"--watch=5", "--expect", "192.0.2.9"});
  EXPECT_EQ(status, EXIT_AGREED) << cli.err.str();
  EXPECT_EQ(cli.pauses, 100);  // two waits of 5 s in slices of 100 ms
  // The first round prints every domain; later rounds print only a domain whose standing changed,
  // with the time in front. old.test is still stale in the second round and so gets no line for
  // it.
  EXPECT_EQ(
      cli.out_lines(),
      (std::vector<std::string>{
          "current.test                  A      agreed       4/4 answered                current",
          "split.test                    A      disagreeing  4/4 answered, 2 answers     2 stale, "
          "1 min left",
          "old.test                      A      stale        4/4 answered                4 stale, "
          "1 min left",
          "12:00:00  split.test                    A      agreed       4/4 answered                "
          "current",
          "12:00:00  old.test                      A      agreed       4/4 answered                "
          "current",
          "",
          "3 domains: 3 agreed, 0 disagreeing, 0 stale, 0 failed.",
      }));
  // current.test once; split.test twice; old.test three times.
  std::map<std::string, int> per_name;
  for (const std::string& n : cli.world.asked) ++per_name[n];
  // Four servers times the rounds a domain took part in: 1, 2 and 3.
  EXPECT_EQ(per_name["current.test"], 4);
  EXPECT_EQ(per_name["split.test"], 8);
  EXPECT_EQ(per_name["old.test"], 12);
}

// ---- Input that never ends, and a stop

// The list on a pipe that the test holds open: the first line is looked up
// and printed while the pipe stays silent, and the stop that comes then ends
// the run with 130, that line written.
TEST(RunList, PrintsALineBeforeTheNextComesAndEndsOnAStop) {
  // Declared ahead of cli, so the pipe is still there for as long as the environment's reference
  // to it.
  dnsprop_test::TestPipe pipe;
  ListCli cli;
  cli.env.standard_input = [&pipe] { return handle_input(pipe.read_end()); };
  // Looked at by the asking thread only, which is also the one that writes.
  cli.env.stop_requested = [&cli] { return cli.out.str().find("first.test") != std::string::npos; };
  // Written before the run starts. The write end stays open, so the reader finds one line and then
  // silence, not an end of file.
  pipe.put("first.test\n");
  EXPECT_EQ(cli.run("", {"--no-authoritative"}), EXIT_INTERRUPTED) << cli.err.str();
  EXPECT_EQ(cli.out_lines(), std::vector<std::string>{
                                 "first.test                    A      agreed       4/4 answered"});
  // Exactly one question to each of the four servers: waiting for more input does not repeat the
  // lookup.
  EXPECT_EQ(cli.world.asked, (std::vector<std::string>(4, "first.test")));
}

// A line of 'x' without end, as `tr '\0' x < /dev/zero` gives it.
struct EndlessLine : std::streambuf {
  char bytes[4096];
  // Called whenever the buffer has been used up. It refills the whole buffer and never returns end
  // of file, so a reader that waits for the line to end would never finish.
  int_type underflow() override {
    std::memset(bytes, 'x', sizeof bytes);
    setg(bytes, bytes, bytes + sizeof bytes);
    // The stream's contract is to return the first character without consuming it; setg has left
    // the read position on it.
    return 'x';
  }
};

// Inputs that never end on their own, each stopped after a few looks at the
// stop request: the run ends with 130 whatever the input is doing.
TEST(RunList, AStopEndsTheRunWhateverTheInputDoes) {
  struct Row {
    const char* name;
    std::function<std::unique_ptr<ListInput>()> input;
    std::string err;
  };
  dnsprop_test::TestPipe silent;
  EndlessLine endless;
  std::istream endless_in(&endless);
  // The endless line is reported once, as soon as it passes the limit and without its end having
  // been seen. The two silent inputs give no message at all.
  std::vector<Row> rows = {
      {"a pipe that stays silent", [&] { return handle_input(silent.read_end()); }, ""},
      {"an endless line", [&] { return stream_input(endless_in); },
       "dnsprop: line 1: line too long: more than 4096 bytes\n"},
  };
#ifndef _WIN32
  const store_test::ScratchDir dir;
  // A plain blocking open for reading would wait until a writer came, so this row also checks that
  // opening the list does not hang the run before it can look at the stop request.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  rows.push_back({"a FIFO that no writer opens",
                  [&] { return std::move(open_list_input(dir / "fifo").input); }, ""});
#endif
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ListCli cli;
    cli.env.standard_input = row.input;
    int looks = 0;
    // The first five looks let the run go on and the sixth stops it, so the input has been waited
    // on or read before the stop arrives.
    cli.env.stop_requested = [&looks] { return ++looks > 5; };
    EXPECT_EQ(cli.run("", {"--no-authoritative"}), EXIT_INTERRUPTED);
    EXPECT_EQ(cli.out.str(), "");
    EXPECT_EQ(cli.err.str(), row.err);
  }
}

#ifndef _WIN32
// Endless too, but its first bytes are NULs, as only UTF-16 without a byte
// order mark begins: one bad line, and the run ends at once.
TEST(RunList, DevZeroIsOneBadLineAndEndsAtOnce) {
  ListCli cli;
  // Nothing stops this run from outside: a reader that went on to look for the end of the input
  // would hang here and not fail.
  cli.env.stop_requested = [] { return false; };
  // ListCli::run has already given "--file -"; the later option counts, as the path in the second
  // message shows.
  EXPECT_EQ(cli.run("", {"--file", "/dev/zero"}), EXIT_USAGE);
  EXPECT_EQ(cli.err.str(), "dnsprop: line 1: " + std::string(UNMARKED_UTF16) +
                               "\ndnsprop: no domain to check in the list '/dev/zero'\n");
}

TEST(RunList, AReadErrorOnStandardInputIs66) {
  const store_test::ScratchDir dir;
  // Opening a folder for reading succeeds on POSIX and only read() fails, with EISDIR. That puts
  // the error in the middle of the reading, after the input was opened without trouble.
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ListCli cli;
  cli.env.standard_input = [folder] { return handle_input(folder); };
  EXPECT_EQ(cli.run("", {}), EXIT_NO_INPUT);
  EXPECT_EQ(cli.err.str(), "dnsprop: cannot read the list standard input: " +
                               std::string(std::strerror(EISDIR)) + "\n");
  ::close(folder);
}
#endif

// A watch over a list reports each domain in a section of its own, with
// the lookups of that domain alone: a domain that settled is not asked again.
TEST(RunList, WatchReportsEveryDomainWithItsOwnLookups) {
  ListCli cli;
  mixed(cli.world);
  cli.world.silent.clear();
  // Time follows the pauses: 50 slices of 100 ms make 12:00:05 and 100 make 12:00:10, the times
  // checked below.
  cli.env.now = [&] { return std::chrono::system_clock::time_point(12h) + cli.pauses * 100ms; };
  cli.on_pause = [&] {
    if (cli.pauses == 1) cli.world.old_answer.clear();
    if (cli.pauses == 51) cli.world.answer.clear();
  };
  const store_test::ScratchDir dir;
  const std::filesystem::path page = dir / "list.html", json = dir / "list.json";
  EXPECT_EQ(cli.run("current.test\nsplit.test\nold.test\n",
                    {"--watch=5", "--expect", "192.0.2.9", "--report", page.string(), "--report",
                     json.string()}),
            EXIT_AGREED)
      << cli.err.str();
  std::ifstream in(json, std::ios::binary);
  const nlohmann::json doc = nlohmann::json::parse(in);
  ASSERT_EQ(doc["domains"].size(), 3u);
  EXPECT_EQ(doc["domains"][0]["domain"], "current.test");
  // Rounds count only the lookups of that domain: current.test settles in the first, split.test in
  // the second and old.test in the third.
  EXPECT_EQ(doc["domains"][0]["rounds"].size(), 1u);
  EXPECT_EQ(doc["domains"][1]["rounds"].size(), 2u);
  EXPECT_EQ(doc["domains"][2]["rounds"].size(), 3u);
  // The old half of split.test changed with the line that said so.
  EXPECT_EQ(doc["domains"][1]["lanes"][0]["became_current"], "1970-01-01T12:00:05Z");
  EXPECT_EQ(cli.out_lines()[3].substr(0, 20), "12:00:05  split.test");
  EXPECT_EQ(doc["domains"][2]["all_current_at"], "1970-01-01T12:00:10Z");
  std::ifstream page_in(page, std::ios::binary);
  const std::string html{std::istreambuf_iterator<char>(page_in), {}};
  EXPECT_NE(html.find("<h1>Propagation of 3 domains</h1>"), std::string::npos);
  // Section ids count from 1, so domain-3 is the entry at index 2 in the JSON report.
  EXPECT_NE(html.find("<section class=\"domain\" id=\"domain-3\">"), std::string::npos);
}

}  // namespace
