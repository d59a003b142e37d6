/*
 * Runs the dnsprop command line inside the test process and checks its exit status, standard
 * output, standard error and the questions it put. A test first fills a Cli's world (`script` for
 * single resolvers, `otherwise` for the rest), its environment and its hooks, then calls run, and
 * reads the streams afterwards. The hooks act in the middle of a run: on a question, at the start
 * of a lookup, or during a watch's pause. Questions come from several threads unless --sequential
 * is given, so the order of `asked` means something only in that mode. Later tests put a loopback
 * DNS server, a scratch resolvers file or a fake set of authoritative servers behind the same run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorcore/dnsq.h"
#include "quorcore/store.h"
#include "quorcore/text.h"
#include "tests/dns_propagation/cli/fake_cli.h"
#include "tests/dns_propagation/cli/fixtures.h"
#include "tests/quorcore/store/scratch.h"
#include "tests/support/fake_dns_server.h"
#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/terminal.h"
#include "tools/dns_propagation/roster/resolvers_file.h"

namespace {

using namespace dnsprop_test;

using namespace dns_propagation::cli;
using dns_propagation::QueryFn;
using quorcore::dnsq::DnsError;
using quorcore::dnsq::QueryOptions;
using quorcore::dnsq::ResourceRecord;
using quorcore::dnsq::Transport;

// Agreement is about the answers given, so eight resolvers that all say "no records" agree just as
// eight addresses do. Only when none of them gives a usable reply does the status change to
// EXIT_NO_ANSWER.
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
         // An outcome is its records and an error text. A non-empty error makes it a failure,
         // while empty records without one are an answer.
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
    // Eight resolver rows, a blank line, then the headline at index 9. The size is asserted first
    // because indexing a shorter vector would be undefined.
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[9], row.headline);
    EXPECT_EQ(cli.err.str(), "");
  }
}

TEST(RunCli, AsksTheWindowsRosterAndKeepsEachResolversOwnTiming) {
  Cli cli;
  // Four local resolvers are configured, but only the first three are asked: 8 built-in ones plus
  // 3 make the 11 results below.
  cli.world.local = {"10.53.0.1", "10.53.0.2", "10.53.0.3", "10.53.0.4"};
  cli.world.otherwise = {{a_record("192.0.2.1", 300), a_record("192.0.2.2", 300)}, ""};
  // The same two addresses in another order and with other TTLs still count as the same answer, so
  // the run ends in agreement.
  cli.world.script["9.9.9.9"] = {{a_record("192.0.2.2", 30), a_record("192.0.2.1", 20)}, ""};
  cli.world.script["10.53.0.2"] = {{}, "no answer within 4s"};
  // The domain is trimmed, lower-cased and loses its final dot, and the type may be given in lower
  // case.
  EXPECT_EQ(cli.run({"--json", "  Propagation.TEST.", "a"}), EXIT_AGREED);
  const auto doc = nlohmann::json::parse(cli.out.str());
  EXPECT_EQ(doc["domain"], "propagation.test");
  EXPECT_EQ(doc["type"], "A");
  ASSERT_EQ(doc["results"].size(), 11u);
  EXPECT_EQ(cli.world.asked.size(), 11u);
  EXPECT_EQ(doc["results"][2]["name"], "Quad9");
  // The smaller of this resolver's own TTLs, 30 and 20, and not the 300 the others gave.
  EXPECT_EQ(doc["results"][2]["min_ttl"], 20);
  EXPECT_EQ(doc["results"][2]["ms"], 1.5);
  EXPECT_EQ(doc["results"][7]["min_ttl"], 300);
  // Numbering starts with the second local resolver: index 8 is plain "Your resolver", index 9 is
  // "Your resolver 2", the one that timed out.
  EXPECT_EQ(doc["results"][9]["name"], "Your resolver 2");
  EXPECT_EQ(doc["results"][9]["ok"], false);
  EXPECT_EQ(doc["results"][9]["error"], "no answer within 4s");
  // A failed resolver has no TTL; null keeps that apart from a TTL of 0.
  EXPECT_TRUE(doc["results"][9]["min_ttl"].is_null());
  EXPECT_EQ(doc["results"][10]["name"], "Your resolver 3");
  // The failed one counts as asked but not as answered, and it does not break the agreement of the
  // other ten.
  EXPECT_EQ(doc["verdict"]["answered"], 10);
  EXPECT_EQ(doc["verdict"]["asked"], 11);
}

// Bad usage is settled before any question goes out: the message and the usage text go to standard
// error, and standard output stays empty, so a script reading it never sees half a result.
TEST(RunCli, ReportsBadUsageAndInternalFailures) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string usage(dns_propagation::cli::usage());
  // With several domains one bad name stops the whole run, a.test included. When a family option
  // leaves a named resolver out, that line comes before the error it leads to.
  const std::vector<Row> rows = {
      {"no domain", {}, EXIT_USAGE, "dnsprop: missing DOMAIN\n" + usage},
      {"unknown option", {"--fast", "x"}, EXIT_USAGE, "dnsprop: unknown option '--fast'\n" + usage},
      {"empty domain",
       {" . "},
       EXIT_USAGE,
       "dnsprop: nothing to look up: the domain is empty\n" + usage},
      {"bad label", {"a..b", "mx"}, EXIT_USAGE, "dnsprop: bad label in 'a..b'\n" + usage},
      {"unknown type",
       {"x.test", "AXFR"},
       EXIT_USAGE,
       "dnsprop: unknown record type 'AXFR' (use one of A, AAAA, MX, TXT, NS, CNAME, SOA, CAA, "
       "PTR, SRV, DS, DNSKEY, CDS, CDNSKEY, HTTPS, SVCB, TLSA, NAPTR, SSHFP, or TYPEnnn with nnn "
       "from 0 to 65535)\n" +
           usage},
      {"a URL",
       {"https://www.example.com/"},
       EXIT_USAGE,
       "dnsprop: 'https://www.example.com/' is a URL, not a domain (did you mean "
       "'www.example.com'?)\n" +
           usage},
      {"one bad domain of several",
       {"a.test", "b..test"},
       EXIT_USAGE,
       "dnsprop: bad label in 'b..test'\n" + usage},
      {"nobody left of the family asked",
       {"--no-public", "--no-local", "-6", "@10.0.0.1", "x.test"},
       EXIT_USAGE,
       "dnsprop: leaving out 10.0.0.1: -6 asks IPv6 resolvers only\n"
       "dnsprop: no resolver left to ask: add one with @ADDRESS or --resolver\n" +
           usage},
      {"nobody left to ask",
       {"--no-public", "--no-local", "x.test"},
       EXIT_USAGE,
       "dnsprop: no resolver left to ask: add one with @ADDRESS or --resolver\n" + usage},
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
  // Thrown while a question is being asked, so the exception has to travel from there to run,
  // which turns it into one line and EXIT_INTERNAL.
  broken.world.on_question = [](std::string_view) {
    throw std::runtime_error("socket table full");
  };
  EXPECT_EQ(broken.run({"x.test"}), EXIT_INTERNAL);
  EXPECT_EQ(broken.err.str(), "dnsprop: internal error: socket table full\n");
  EXPECT_EQ(broken.out.str(), "");

  // Both modes notice a failed stream after the first lookup. The split world matters for --watch:
  // without the write failure it would go on to a second lookup.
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

// "dnsprop a.test b.test MX" is the list of those two lines: the same lines,
// summary and exit status, as text and as JSON.
TEST(RunCli, SeveralDomainsRunAsAListOfThem) {
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
    SCOPED_TRACE(mode.empty() ? "text" : "json");
    Cli typed;
    split(typed.world);
    std::vector<std::string> args = mode;
    // The type comes first here, so it is recognised wherever it stands among the domains.
    for (const char* a : {"MX", "a.propagation.test", "b.propagation.test"}) args.emplace_back(a);
    const int status = typed.run(args);
    EXPECT_EQ(status, EXIT_DISAGREED);

    Cli listed;
    // Both runs need the same world, otherwise their outputs could differ for a reason other than
    // how the domains were given.
    split(listed.world);
    std::istringstream list("a.propagation.test MX\nb.propagation.test MX\n");
    // The file name "-" reads the list from the environment's input stream; it has to outlive the
    // run, as only its address is stored.
    listed.env.in = &list;
    std::vector<std::string> file_args = mode;
    file_args.insert(file_args.end(), {"--file", "-"});
    EXPECT_EQ(listed.run(file_args), status);
    EXPECT_EQ(typed.out.str(), listed.out.str());
    EXPECT_EQ(typed.err.str(), listed.err.str());
    EXPECT_EQ(typed.out_lines().size(), mode.empty() ? 4u : 2u) << typed.out.str();
  }
}

// -4 and -6 as dig means them: a resolver named on the command line in a
// family left out is dropped, with one line each.
TEST(RunCli, SaysWhichNamedResolversItsFamiliesLeaveOut) {
  Cli cli;
  // The machine's own IPv6 resolver stays under -6, so it appears among those asked beside the one
  // IPv6 address named.
  cli.world.local6 = {"fd53::1"};
  EXPECT_EQ(cli.run({"--json", "-6", "--no-public", "@10.0.0.1", "--resolver", "Office=10.0.0.2",
                     "@2001:db8::53", "x.test"}),
            EXIT_AGREED);
  // A resolver given with a name is shown as name and address, one without by its address alone.
  // The run still succeeds, as others are left to ask.
  EXPECT_EQ(cli.err.str(),
            "dnsprop: leaving out 10.0.0.1: -6 asks IPv6 resolvers only\n"
            "dnsprop: leaving out Office (10.0.0.2): -6 asks IPv6 resolvers only\n");
  std::vector<std::string> asked = cli.world.asked;  // from threads of their own
  // Sorted because the order in which the threads asked is not fixed.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"2001:db8::53", "fd53::1"}));
}

// A port of its own shows after the address and goes into the question;
// -p gives the rest theirs.
TEST(RunCli, AsksEachResolverOnItsOwnPort) {
  Cli cli;
  EXPECT_EQ(cli.run({"--no-public", "--no-local", "-p", "5300", "@10.0.0.1#5353", "@[::1]:53",
                     "@10.0.0.2", "x.test"}),
            EXIT_AGREED);
  const std::vector<std::string> lines = cli.out_lines();
  ASSERT_GE(lines.size(), 3u);
  // The first column is the resolver's name, padded to the longest of them, and the second its
  // address. The port is shown in the address unless it is 53, and appears in the name only when
  // typed there.
  EXPECT_TRUE(lines[0].starts_with("10.0.0.1#5353  10.0.0.1#5353  192.0.2.1")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("::1            ::1            192.0.2.1")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("10.0.0.2       10.0.0.2#5300  192.0.2.1")) << lines[2];
  std::map<std::string, std::uint16_t> ports;  // the questions come from threads of their own
  // The entries of `asked` and `options` at the same index belong to one question, so a map by
  // address gives a comparison free of thread order.
  for (std::size_t i = 0; i < cli.world.asked.size(); ++i)
    ports[cli.world.asked[i]] = cli.world.options[i].port;
  EXPECT_EQ(ports, (std::map<std::string, std::uint16_t>{
                       {"10.0.0.1", 5353}, {"::1", 53}, {"10.0.0.2", 5300}}));

  Cli json;
  json.run({"--json", "--no-public", "--no-local", "@10.0.0.1#5353", "x.test"});
  EXPECT_EQ(json.json()["results"][0]["ip"], "10.0.0.1");
  EXPECT_EQ(json.json()["results"][0]["port"], 5353);
}

TEST(RunCli, HelpAndVersionGoToStandardOutput) {
  Cli help;
  EXPECT_EQ(help.run({"--help"}), 0);
  EXPECT_EQ(help.out.str(), dns_propagation::cli::help());
  Cli version;
  // The unknown option after --version is not complained about, so a request for the version
  // succeeds whatever else is on the line.
  EXPECT_EQ(version.run({"--version", "--nonsense"}), 0);
  EXPECT_EQ(version.out.str(), "dnsprop 1.0.0\n");
  // The build's HTTP client, when it has one.
  Cli with_client;
  // The second line of the version names the HTTP client, and appears only when the environment
  // supplies one.
  with_client.env.http_name = [] { return std::string("WinHTTP (Schannel)"); };
  EXPECT_EQ(with_client.run({"--version"}), 0);
  EXPECT_EQ(with_client.out.str(), "dnsprop 1.0.0\nRIPE Atlas over WinHTTP (Schannel)\n");
}

TEST(RunCli, ShowsProgressOnlyWhenAskedAndWipesIt) {
  Cli quiet;
  quiet.run({"x.test"});
  EXPECT_EQ(quiet.err.str(), "");

  Cli shown;
  shown.env.progress = true;
  shown.world.local = {"10.53.0.1"};
  // Asking one at a time is what lets the progress line name a resolver: 8 built-in ones and 1
  // local give "of 9".
  EXPECT_EQ(shown.run({"--sequential", "x.test"}), EXIT_AGREED);
  const std::string err = shown.err.str();
  EXPECT_TRUE(err.starts_with("\rasking 1 of 9: Cloudflare\u2026")) << err;
  EXPECT_NE(err.find("\rasking 9 of 9: Your resolver\u2026"), std::string::npos);
  // The longer "DNS.WATCH" line is blanked out under the shorter "Comodo".
  EXPECT_NE(err.find("\rasking 8 of 9: Comodo\u2026   \rasking 8 of 9: Comodo\u2026"),
            std::string::npos);
  // The ellipsis takes three bytes in UTF-8 but one column, so the width is measured with a full
  // stop in its place: 29 characters. The line has to be blanked to exactly that width, then the
  // cursor returned to the start.
  const std::string wipe =
      "\r" + std::string(std::string_view("asking 9 of 9: Your resolver.").size(), ' ') + "\r";
  EXPECT_TRUE(err.ends_with(wipe)) << err;

  // All at once, the line counts down what is still out.
  Cli parallel;
  parallel.env.progress = true;
  parallel.world.local = {"10.53.0.1"};
  EXPECT_EQ(parallel.run({"x.test"}), EXIT_AGREED);
  const std::string counted = parallel.err.str();
  EXPECT_TRUE(counted.starts_with("\rwaiting for 9 of 9 resolvers\u2026")) << counted;
  EXPECT_EQ(counted.find("asking"), std::string::npos);
  // The last thing written is blanks and a carriage return, so what a shell prints next starts on
  // an empty line.
  EXPECT_TRUE(counted.ends_with(" \r")) << counted;
}

// The decision rests on three things: the --color option, whether output is a terminal, and the
// environment's NO_COLOR, TERM and COLORTERM, in that order in ColourEnvironment.
TEST(RunCli, ColoursAsColorAndTheEnvironmentSay) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool terminal;
    ColourEnvironment environment;
    std::string cloudflare;  // how its name is written; empty: no colour anywhere
  };
  // An explicit --color outranks the rest: "always" colours a pipe even with NO_COLOR set, and
  // "never" leaves a capable terminal plain. Without it, a terminal gets the 16-colour green
  // unless the environment announces 24-bit colour.
  const std::vector<Row> rows = {
      {"a pipe", {}, false, {}, ""},
      {"a terminal: 16 colours", {}, true, {}, "\x1b[32mCloudflare\x1b[0m"},
      {"a terminal that takes 24-bit",
       {},
       true,
       {{}, {}, "truecolor"},
       "\x1b[38;2;52;211;153mCloudflare\x1b[0m"},
      {"NO_COLOR", {}, true, {"1", {}, {}}, ""},
      {"TERM=dumb", {}, true, {{}, "dumb", {}}, ""},
      {"always into a pipe, for less -R",
       {"--color=always"},
       false,
       {"1", {}, {}},
       "\x1b[32mCloudflare\x1b[0m"},
      {"never", {"--color=never"}, true, {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Cli cli;
    cli.env.terminal = row.terminal;
    cli.env.colour_environment = row.environment;
    std::vector<std::string> args = row.args;
    args.emplace_back("x.test");
    cli.run(args);
    // Where no colour is expected, the whole output is searched for the escape character, not just
    // the first name.
    if (row.cloudflare.empty())
      EXPECT_EQ(cli.out.str().find('\x1b'), std::string::npos);
    else
      EXPECT_TRUE(cli.out.str().starts_with(row.cloudflare)) << cli.out.str();
  }
  // A console that cannot take the sequences gets none.
  Cli refused;
  refused.env.terminal = true;
  // The environment's last word: when switching the sequences on fails, they are left out although
  // output is a terminal.
  refused.env.enable_ansi = [] { return false; };
  refused.run({"x.test"});
  EXPECT_EQ(refused.out.str().find('\x1b'), std::string::npos);
}

// Only a terminal's lines are cut to its width, and not with --wide or
// --json.
TEST(RunCli, CutsLongAnswersOnlyOnATerminal) {
  const std::string long_txt(300, 't');
  const auto run_with = [&](std::vector<std::string> args, bool terminal) {
    // Held by pointer so that the caller can read the output after the lambda has returned,
    // without moving the Cli.
    auto cli = std::make_unique<Cli>();
    cli->world.otherwise = {{{"x.test", 16, 300, long_txt}}, ""};
    cli->env.terminal = terminal;
    // Colour is switched off so that the lines hold only visible text when their width is
    // measured.
    cli->env.colour_environment.no_color = "1";
    cli->env.columns = 80;
    args.emplace_back("x.test");
    args.emplace_back("TXT");
    cli->run(args);
    return cli;
  };
  const auto on_terminal = run_with({}, true);
  const std::vector<std::string> lines = on_terminal->out_lines();
  // Only the eight resolver rows are measured. Width is counted in columns, since the ellipsis
  // that marks a cut is several bytes long.
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_LE(quorcore::text::display_width(lines[i]), 80u) << lines[i];
  EXPECT_NE(lines[0].find("\u2026"), std::string::npos);
  EXPECT_NE(run_with({}, false)->out.str().find(long_txt), std::string::npos);
  EXPECT_NE(run_with({"--wide"}, true)->out.str().find(long_txt), std::string::npos);
  EXPECT_NE(run_with({"--json"}, true)->out.str().find(long_txt), std::string::npos);
}

TEST(RunCli, ShortGivesOneLineWhenTheResolversAgree) {
  Cli agreed;
  // The leading plus is accepted as dig writes it, with the same effect as --short.
  EXPECT_EQ(agreed.run({"+short", "x.test"}), EXIT_AGREED);
  EXPECT_EQ(agreed.out.str(), "192.0.2.1 \u2014 8 of 8\n");
  Cli apart;
  // The split world gives five resolvers another answer, so the groups are 5 and 3, the larger
  // first. The headline is added only when there is more than one.
  split(apart.world);
  EXPECT_EQ(apart.run({"--short", "x.test"}), EXIT_DISAGREED);
  EXPECT_EQ(apart.out.str(),
            "192.0.2.9 \u2014 5 of 8\n192.0.2.1 \u2014 3 of 8\n"
            "Disagreement \u2014 2 different answers\n");
}

TEST(RunCli, StopRequestedDuringALookupEndsWith130) {
  Cli cli;
  cli.env.progress = true;
  // Raised while the third question is under way. As they are asked one by one, the count of
  // exactly 3 shows that no fourth was started.
  cli.world.on_question = [&](std::string_view) {
    if (cli.world.asked.size() == 3) cli.stop = true;
  };
  EXPECT_EQ(cli.run({"--sequential", "x.test"}), EXIT_INTERRUPTED);
  EXPECT_EQ(cli.world.asked.size(), 3u);
  // An interrupted lookup prints no partial report; a reader could take it for a verdict on all
  // resolvers.
  EXPECT_EQ(cli.out.str(), "");
  EXPECT_TRUE(cli.err.str().ends_with("\r")) << cli.err.str();
}

// A first Ctrl+C or Ctrl+Break asks the run to stop in order, and a second one, while it is
// stopping, ends it at once. For a closing console, logoff or shutdown the handler has to hold on,
// since Windows ends the process once it returns.
TEST(ConsoleAction, StopsOnTheFirstCtrlCAndHoldsAClosingConsoleOff) {
  struct Row {
    ConsoleEvent event;
    bool stopping;
    ConsoleAction action;
  };
  const Row rows[] = {
      {ConsoleEvent::ctrl_c, false, ConsoleAction::stop},
      {ConsoleEvent::ctrl_c, true, ConsoleAction::end_now},
      {ConsoleEvent::ctrl_break, false, ConsoleAction::stop},
      {ConsoleEvent::ctrl_break, true, ConsoleAction::end_now},
      {ConsoleEvent::close, false, ConsoleAction::stop_and_hold},
      {ConsoleEvent::close, true, ConsoleAction::stop_and_hold},
      {ConsoleEvent::logoff, false, ConsoleAction::stop_and_hold},
      {ConsoleEvent::shutdown, false, ConsoleAction::stop_and_hold},
      {ConsoleEvent::other, false, ConsoleAction::end_now},
  };
  for (const Row& row : rows) {
    // Gives each row a number of its own: the event doubled, plus 1 when already stopping.
    SCOPED_TRACE(static_cast<int>(row.event) * 2 + (row.stopping ? 1 : 0));
    EXPECT_EQ(console_action(row.event, row.stopping), row.action);
  }
  // Windows waits about five seconds for a handler after the console is closed, so the hold has to
  // be over before that.
  EXPECT_LT(CLOSE_GRACE, std::chrono::seconds(5));
}

// A watch prints the full report once and then only what changed, until every resolver gives the
// same answer; the closing verdict follows after a blank line.
TEST(Watch, ReportsChangesUntilTheResolversAgree) {
  Cli cli;
  split(cli.world);
  // The old half changes over after the second lookup.
  cli.world.on_lookup = [&] {
    // The hook runs before the lookup's questions are put. Emptying the script at number 3 makes
    // the five scripted resolvers fall back to the common answer in that same lookup.
    if (cli.world.lookups == 3) cli.world.script.clear();
  };
  EXPECT_EQ(cli.run({"--watch=5", "propagation.test"}), EXIT_AGREED);
  EXPECT_EQ(cli.world.lookups, 3);
  // Two pauses of 5 s lie between three lookups; none follows the last.
  EXPECT_EQ(cli.paused, std::chrono::seconds(10));
  const std::vector<std::string> lines = cli.out_lines();
  // The full report once (8 rows, blank, headline, 2 pairs, summary: 15), then
  // the second lookup changes nothing, then five change lines and the verdict.
  ASSERT_EQ(lines.size(), 15u + 5u + 3u);
  EXPECT_EQ(lines[9], "Disagreement \u2014 2 different answers");
  // A change line holds the time, the resolver's name padded to the longest one that is shown, and
  // the old and new answer. The time stays 12:00:00 because this Cli's clock does not move with
  // the pauses.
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
  // Eight rows, a blank line, the headline and the summary. With one answer there are no lines
  // comparing groups, and the verdict is not repeated.
  EXPECT_EQ(cli.out_lines().size(), 11u);
}

// In JSON every lookup is written whole, changed or not, each on one line, so that a reader can
// parse the stream line by line.
TEST(Watch, WritesOneJsonDocumentPerLineAndLookup) {
  Cli cli;
  split(cli.world);
  cli.world.on_lookup = [&] {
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
  // Asks to stop 2 s into a pause of 30 s. The total must stay under 3 s, so the pause has to be
  // taken in short slices, looking at the flag after each.
  cli.on_pause = [&] {
    if (cli.paused >= std::chrono::seconds(2)) cli.stop = true;
  };
  EXPECT_EQ(cli.run({"--watch=30", "propagation.test"}), EXIT_INTERRUPTED);
  EXPECT_EQ(cli.world.lookups, 1);
  EXPECT_LT(cli.paused, std::chrono::seconds(3));
  const std::string err = cli.err.str();
  EXPECT_NE(err.find("\rnext lookup in 30 s\u2026"), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("\r"));
  // The first lookup's full report stays: 8 rows, blank, headline, 4 lines for the two groups,
  // summary.
  EXPECT_EQ(cli.out_lines().size(), 15u);
}

// Names in the order of the document, which is what lets callers check roster order.
std::vector<std::string> names_of(const nlohmann::json& doc) {
  std::vector<std::string> names;
  for (const auto& r : doc["results"]) names.push_back(r["name"]);
  return names;
}

std::vector<std::string> sources_of(const nlohmann::json& doc) {
  std::vector<std::string> sources;
  for (const auto& r : doc["results"]) sources.push_back(r["source"]);
  return sources;
}

// The built-in resolvers in the order they are reported. Tests compare against this list and also
// use positions in it: index 2 is Quad9, index 5 Level3.
const std::vector<std::string> PUBLIC = {"Cloudflare", "Google", "Quad9",     "OpenDNS",
                                         "AdGuard",    "Level3", "DNS.WATCH", "Comodo"};
// Six, not eight: Level3 and Comodo have no IPv6 entry.
const std::vector<std::string> PUBLIC_IPV6 = {"Cloudflare IPv6", "Google IPv6",  "Quad9 IPv6",
                                              "OpenDNS IPv6",    "AdGuard IPv6", "DNS.WATCH IPv6"};

// Takes the left side by value, so a chain such as PUBLIC + PUBLIC_IPV6 + {...} extends one copy
// and leaves the constants alone.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RunCli, AsksEveryResolverAtOnceAndReportsInRosterOrder) {
  using namespace std::chrono_literals;
  Cli cli;
  cli.world.local = {"10.53.0.1", "10.53.0.2", "10.53.0.3"};
  // No question is answered before all eleven are under way, and then the
  // last in the roster answers first.
  std::mutex mutex;
  std::condition_variable all_asked;
  std::size_t under_way = 0;
  // Acts as a gate: each question waits until all eleven have arrived. The limit of 10 s keeps a
  // run that asks one at a time from hanging for good.
  cli.world.on_question = [&](std::string_view server) {
    std::unique_lock<std::mutex> lock(mutex);
    if (++under_way == 11) all_asked.notify_all();
    all_asked.wait_for(lock, 10s, [&] { return under_way == 11; });
    // Released before sleeping; otherwise the threads would sleep one after another and the
    // intended order of answers would be lost.
    lock.unlock();
    // The local resolvers, last in the roster, answer at once and the built-in ones 30 ms later,
    // so a report in order of arrival would show them first.
    const bool last = server.starts_with("10.53.0.");
    std::this_thread::sleep_for(last ? 0ms : 30ms);
  };
  cli.world.script["10.53.0.3"] = {{a_record("192.0.2.3", 300)}, ""};
  EXPECT_EQ(cli.run({"--json", "x.test"}), EXIT_DISAGREED);
  EXPECT_EQ(under_way, 11u);
  const auto doc = cli.json();
  EXPECT_EQ(names_of(doc), (PUBLIC + std::vector<std::string>{"Your resolver", "Your resolver 2",
                                                              "Your resolver 3"}));
  // The one differing answer must still stand beside the resolver that gave it, at index 10.
  EXPECT_EQ(doc["results"][10]["answers"], nlohmann::json::array({"192.0.2.3"}));
}

// Each row runs the default roster and looks at the options of all eight questions, so an option
// that reached only some of them would show.
TEST(RunCli, PutsEveryQuestionThroughAConnectedSocketWithTcpAndTheTimeLimit) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool tcp;
    double timeout;
    bool tcp_only = false;
    std::uint16_t port = 53;
  };
  // --no-tcp only stops the second try after truncation, while --tcp skips UDP altogether and
  // leaves that flag on.
  const std::vector<Row> rows = {
      {"defaults", {"x.test"}, true, 4.0},
      {"sequential too", {"--sequential", "x.test"}, true, 4.0},
      {"no TCP", {"--no-tcp", "x.test"}, false, 4.0},
      {"TCP only", {"--tcp", "x.test"}, true, 4.0, true},
      {"time limit", {"--timeout", "1.5", "x.test"}, true, 1.5},
      {"time limit after =", {"--timeout=0.25", "x.test"}, true, 0.25},
      {"every resolver on another port", {"-p", "5353", "x.test"}, true, 4.0, false, 5353},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Cli cli;
    EXPECT_EQ(cli.run(row.args), EXIT_AGREED);
    ASSERT_EQ(cli.world.options.size(), 8u);
    for (const QueryOptions& o : cli.world.options) {
      EXPECT_TRUE(o.connected);
      EXPECT_TRUE(o.recursion_desired);
      EXPECT_TRUE(o.readable);
      EXPECT_EQ(o.tcp_on_truncation, row.tcp);
      EXPECT_EQ(o.tcp_only, row.tcp_only);
      // Exact comparison is right here: 4.0, 1.5, 0.25 are all represented exactly in binary.
      EXPECT_EQ(o.timeout, row.timeout);
      EXPECT_EQ(o.port, row.port);
    }
  }
}

// The order is fixed: built-in IPv4, built-in IPv6, the machine's own, then those named on the
// command line, whatever the order of the options.
TEST(RunCli, BuildsTheRosterFromTheResolverOptions) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> names, sources;
  };
  // Eight entries, one for each name in PUBLIC.
  const std::vector<std::string> four_public(8, "public");
  // Without -4 or -6 the built-in and local resolvers are IPv4 only, but an IPv6 address named by
  // hand is kept. Once a family is chosen, it applies to named addresses as well.
  const std::vector<Row> rows = {
      {"built in",
       {},
       PUBLIC + std::vector<std::string>{"Your resolver"},
       four_public + std::vector<std::string>{"local"}},
      {"added after the built-in ones",
       {"@192.0.2.53", "--resolver", "Office=10.0.0.53", "--resolver=lab=2001:DB8::53"},
       PUBLIC + std::vector<std::string>{"Your resolver", "192.0.2.53", "Office", "lab"},
       four_public + std::vector<std::string>{"local", "argument", "argument", "argument"}},
      {"both families",
       {"-4", "-6"},
       PUBLIC + PUBLIC_IPV6 + std::vector<std::string>{"Your resolver", "Your IPv6 resolver"},
       four_public + std::vector<std::string>(6, "public") +
           std::vector<std::string>{"local", "local"}},
      {"IPv6 only",
       {"-6", "@10.0.0.1", "@2001:db8::1"},
       PUBLIC_IPV6 + std::vector<std::string>{"Your IPv6 resolver", "2001:db8::1"},
       std::vector<std::string>(6, "public") + std::vector<std::string>{"local", "argument"}},
      {"IPv4 only drops added IPv6 resolvers",
       {"-4", "@2001:db8::1", "@10.0.0.1"},
       PUBLIC + std::vector<std::string>{"Your resolver", "10.0.0.1"},
       four_public + std::vector<std::string>{"local", "argument"}},
      {"by default the built-in IPv4 ones and every one named",
       {"@2001:db8::1", "@10.0.0.1"},
       PUBLIC + std::vector<std::string>{"Your resolver", "2001:db8::1", "10.0.0.1"},
       four_public + std::vector<std::string>{"local", "argument", "argument"}},
      {"no public",
       {"--no-public", "@10.0.0.1"},
       {"Your resolver", "10.0.0.1"},
       {"local", "argument"}},
      {"no local",
       {"--no-local", "-6", "-4"},
       PUBLIC + PUBLIC_IPV6,
       four_public + std::vector<std::string>(6, "public")},
      {"only what is added", {"--no-public", "--no-local", "@::1"}, {"::1"}, {"argument"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Cli cli;
    // Both families have a local resolver, so its absence from a row comes from the options and
    // not from the machine.
    cli.world.local = {"10.53.0.1"};
    cli.world.local6 = {"fd53::1"};
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back("x.test");
    EXPECT_EQ(cli.run(args), EXIT_AGREED) << cli.err.str();
    const auto doc = cli.json();
    EXPECT_EQ(names_of(doc), row.names);
    EXPECT_EQ(sources_of(doc), row.sources);
    // Every resolver in the report was asked, and none that is missing from it.
    EXPECT_EQ(cli.world.asked.size(), row.names.size());
  }
}

TEST(RunCli, LooksUpTheReverseNameOfAnAddress) {
  Cli cli;
  EXPECT_EQ(cli.run({"--json", "-x", "192.0.2.7"}), EXIT_AGREED);
  EXPECT_EQ(cli.json()["domain"], "7.2.0.192.in-addr.arpa");
  EXPECT_EQ(cli.json()["type"], "PTR");
  for (const std::string& name : cli.world.names) EXPECT_EQ(name, "7.2.0.192.in-addr.arpa");
}

// The answer of a real server through the client's own query, pointed at a
// loopback fake: UDP says the reply is truncated, TCP carries it whole.
struct TruncatingServer {
  // Declared before `server`, whose handler calls it through `this`: it is built first and
  // destroyed last, so the server never calls a script that is gone. For the same reason the
  // object must stay where it is.
  std::function<dns_test::TcpScript(const dns_test::Query&)> tcp;
  dns_test::FakeDnsServer server;

  // One answer of 400 characters and one of 200. A single TXT string holds at most 255 bytes,
  // hence the parts of 200. The differing TTLs, 120 and 60, let a test see which one is reported.
  static dns_test::Bytes whole(const dns_test::Query& q) {
    const std::string part(200, 'x');
    return dns_test::Reply::to(q)
        .answer(q.qname, 16, dns_test::txt({part, part}), 120)
        .answer(q.qname, 16, dns_test::txt({part}), 60)
        .bytes();
  }
  explicit TruncatingServer(std::function<dns_test::TcpScript(const dns_test::Query&)> script)
      : tcp(std::move(script)),
        server(
            [](const dns_test::Query& q) {
              return dns_test::reply(dns_test::Reply::to(q).truncated().bytes());
            },
            [this](const dns_test::Query& q) { return tcp(q); }) {}

  // Sends the run's questions to the fake's port in place of the one the run chose. The port is
  // captured by value, but the server has to be alive while the query is in use.
  QueryFn query() const {
    const std::uint16_t port = server.port();
    return [port](std::string_view server_ip, std::string_view name, std::string_view type,
                  QueryOptions options) {
      options.port = port;
      return quorcore::dnsq::query(server_ip, name, type, options);
    };
  }
};

TEST(RunCli, AsksAgainOverTcpWhenTheReplyIsTruncated) {
  TruncatingServer fake(
      [](const dns_test::Query& q) { return dns_test::framed(TruncatingServer::whole(q)); });
  const std::vector<std::string> args = {"--no-public", "--no-local", "@127.0.0.1",
                                         "big.propagation.test", "TXT"};
  Cli cli;
  cli.ask = fake.query();
  EXPECT_EQ(cli.run(args), EXIT_AGREED) << cli.err.str();
  const std::vector<std::string> lines = cli.out_lines();
  ASSERT_FALSE(lines.empty());
  // The answers are sorted, so the 200-character one comes first although the server sent it
  // second, and the two parts of the other are joined without a gap.
  EXPECT_NE(lines[0].find(std::string(200, 'x') + " | " + std::string(400, 'x')),
            std::string::npos);
  // 60 is the smaller of the TTLs 120 and 60, and the row names TCP because the answer arrived
  // that way.
  EXPECT_NE(lines[0].find("  ttl 60  TCP  "), std::string::npos) << lines[0];

  Cli json;
  json.ask = fake.query();
  std::vector<std::string> json_args = {"--json"};
  json_args.insert(json_args.end(), args.begin(), args.end());
  json.run(json_args);
  EXPECT_EQ(json.json()["results"][0]["transport"], "tcp");
  EXPECT_EQ(json.json()["results"][0]["answers"].size(), 2u);

  // With --no-tcp the truncated UDP reply is final, and the row says what would have been needed.
  Cli udp_only;
  udp_only.ask = fake.query();
  std::vector<std::string> no_tcp = {"--no-tcp"};
  no_tcp.insert(no_tcp.end(), args.begin(), args.end());
  udp_only.run(no_tcp);
  EXPECT_NE(udp_only.out.str().find("127.0.0.1  reply truncated (needs TCP)  "), std::string::npos)
      << udp_only.out.str();
}

TEST(RunCli, ATcpFailureIsThatResolversErrorWithBothFacts) {
  // A TCP message starts with a two-byte length, so keeping 102 bytes leaves 100 of the message
  // itself.
  TruncatingServer fake([](const dns_test::Query& q) {
    dns_test::TcpScript script = dns_test::framed(TruncatingServer::whole(q));
    // The length promises the whole message; the connection ends after 100.
    script.writes[0].bytes.resize(102);
    return script;
  });
  Cli cli;
  cli.ask = fake.query();
  cli.run({"--json", "--no-public", "--no-local", "@127.0.0.1", "big.propagation.test", "TXT"});
  const auto doc = cli.json();
  const auto& row = doc["results"][0];
  EXPECT_EQ(row["ok"], false);
  const std::string error = row["error"];
  // The total after "of" is left open, since it depends on how the fake encodes the reply.
  EXPECT_TRUE(
      error.starts_with("reply truncated (needs TCP); over TCP: connection closed after 100 of "))
      << error;
  // No whole reply came over either transport, so none is named.
  EXPECT_TRUE(row["transport"].is_null());
}

TEST(RunCli, ATcpReplyTruncatedAgainSaysSo) {
  // Both transports give a truncated reply here, so there is no further way to get the answer.
  TruncatingServer fake([](const dns_test::Query& q) {
    return dns_test::framed(dns_test::Reply::to(q).truncated().bytes());
  });
  Cli cli;
  cli.ask = fake.query();
  // Nobody replied normally: a truncated reply alone is no answer.
  EXPECT_EQ(cli.run({"--no-public", "--no-local", "@127.0.0.1", "big.propagation.test", "TXT"}),
            EXIT_NO_ANSWER);
  const std::vector<std::string> lines = cli.out_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("127.0.0.1  127.0.0.1  reply truncated even over TCP  TCP  "))
      << lines[0];

  Cli json;
  json.ask = fake.query();
  json.run({"--json", "--no-public", "--no-local", "@127.0.0.1", "big.propagation.test", "TXT"});
  const auto doc = json.json();
  const auto& row = doc["results"][0];
  EXPECT_EQ(row["error"], "reply truncated even over TCP");
  // Unlike a connection that breaks off, a reply did arrive over TCP, so the transport is named
  // beside the error.
  EXPECT_EQ(row["transport"], "tcp");
}

// The stream fails just as for an unwritable output, but `closed` says that the reader has gone,
// as with a pipe into head. That gets a status of its own and no message.
TEST(RunCli, ClosedOutputEndsQuietly) {
  for (const char* mode : {"--json", "--watch"}) {
    SCOPED_TRACE(mode);
    Cli cli;
    split(cli.world);
    cli.out.setstate(std::ios::badbit);
    cli.closed = true;
    EXPECT_EQ(cli.run({mode, "x.test"}), EXIT_OUTPUT_CLOSED);
    EXPECT_EQ(cli.err.str(), "");
    EXPECT_EQ(cli.world.lookups, 1);
  }
}

// The per-user resolvers file, in a scratch folder of its own.
struct WithFile : Cli {
  store_test::ScratchDir dir;
  // Only the path is set. The folders appear when `write` is called, which lets a test start
  // without a file.
  WithFile() { file = dir / "Quorvel" / "dnsprop" / "resolvers.json"; }
  void write(const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    store_test::write_bytes(file, text);
  }
};

TEST(ResolversFile, AddsItsResolversAfterTheMachinesOwn) {
  WithFile cli;
  cli.world.local = {"10.53.0.1"};
  // An entry without a name takes its address as the name, so the second one is reported as "::1".
  cli.write(R"({"resolvers": [{"name": "Office", "ip": "10.0.0.53"}, {"ip": "::1"}]})");
  EXPECT_EQ(cli.run({"--json", "@10.0.0.9", "x.test"}), EXIT_AGREED);
  const auto doc = cli.json();
  EXPECT_EQ(names_of(doc),
            (PUBLIC + std::vector<std::string>{"Your resolver", "Office", "::1", "10.0.0.9"}));
  // Behind 8 built-in resolvers and 1 local one, index 9 is the file's first; the one from the
  // command line comes last, at 11.
  EXPECT_EQ(doc["results"][9]["source"], "file");
  EXPECT_EQ(doc["results"][11]["source"], "argument");
  EXPECT_EQ(cli.err.str(), "");
}

TEST(ResolversFile, MissingAddsNothingAndLeavesNoFolderBehind) {
  WithFile cli;
  EXPECT_EQ(cli.run({"x.test"}), EXIT_AGREED);
  EXPECT_EQ(cli.world.asked.size(), 8u);
  EXPECT_EQ(cli.err.str(), "");
  // Looking for the file must not create its folder; only saving may.
  EXPECT_FALSE(std::filesystem::exists(cli.dir / "Quorvel"));
}

TEST(ResolversFile, DamagedGivesOneLineAndTheBuiltInRoster) {
  WithFile cli;
  // Well-formed JSON with an impossible octet, so it is the content that is refused. One bad entry
  // discards the whole list, and the run goes on without it.
  cli.write("{\"resolvers\": [{\"ip\": \"10.0.0.300\"}]}");
  EXPECT_EQ(cli.run({"x.test"}), EXIT_AGREED);
  EXPECT_EQ(cli.world.asked.size(), 8u);
  const std::string shown = cli.file.string();
  EXPECT_EQ(cli.err.str(), "dnsprop: ignoring the resolvers file " + shown +
                               ": resolver 1: not an IP address (--save-resolvers replaces it "
                               "and keeps it aside)\n");
  // Reading leaves a damaged file as it was, so the user can still repair it by hand.
  EXPECT_EQ(store_test::read_bytes(cli.file), "{\"resolvers\": [{\"ip\": \"10.0.0.300\"}]}");
}

TEST(ResolversFile, OversizedOrOverfullGivesOneLineAndTheBuiltInRoster) {
  std::string overfull = R"({"resolvers": [)";
  // Runs to and including the limit, which makes one entry too many. The two last octets come from
  // the index: 1000 gives 10.0.3.232.
  for (std::size_t i = 0; i <= dns_propagation::MAX_FILE_RESOLVERS; ++i)
    overfull += std::string(i == 0 ? "" : ", ") + R"({"ip": "10.0.)" + std::to_string(i / 256) +
                "." + std::to_string(i % 256) + "\"}";
  overfull += "]}";
  // Spaces after the closing brace keep this valid JSON with one good resolver, so only its size
  // can be the reason for refusing it.
  const std::string oversized =
      R"({"resolvers": [{"ip": "10.0.0.1"}]})" + std::string(std::size_t{1} << 20, ' ');
  for (const auto& [text, problem] : std::vector<std::pair<std::string, std::string>>{
           {overfull, "more than 1000 resolvers (1001)"}, {oversized, "larger than 1 MiB"}}) {
    SCOPED_TRACE(problem);
    WithFile cli;
    cli.write(text);
    EXPECT_EQ(cli.run({"x.test"}), EXIT_AGREED);
    EXPECT_EQ(cli.world.asked.size(), 8u);
    EXPECT_EQ(cli.err.str(), "dnsprop: ignoring the resolvers file " + cli.file.string() + ": " +
                                 problem + " (--save-resolvers replaces it and keeps it aside)\n");
  }
}

#ifndef _WIN32
// Left out on Windows, as it relies on POSIX permission bits.
TEST(ResolversFile, WritableByOthersIsReadWithAWarningAndSavedForTheUserAlone) {
  WithFile cli;
  cli.write(R"({"resolvers": [{"name": "Office", "ip": "10.0.0.53"}]})");
  std::filesystem::permissions(cli.file, std::filesystem::perms::all);
  EXPECT_EQ(cli.run({"--json", "x.test"}), EXIT_AGREED);
  // The warning does not stop the file from being used: 8 built-in resolvers and the one it holds.
  EXPECT_EQ(cli.world.asked.size(), 9u);
  EXPECT_EQ(cli.err.str(), "dnsprop: warning: other users can write the resolvers file " +
                               cli.file.string() +
                               " and so choose the resolvers asked (--save-resolvers rewrites it "
                               "for you alone)\n");

  WithFile save;
  save.write(R"({"resolvers": []})");
  std::filesystem::permissions(save.file, std::filesystem::perms::all);
  EXPECT_EQ(save.run({"--save-resolvers", "@10.0.0.53"}), EXIT_AGREED);
  // Saving narrows the mode from 0777 to 0600 instead of keeping the old file's permissions.
  EXPECT_EQ(std::filesystem::status(save.file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  WithFile again;
  // Reads the file `save` has just written, which still exists because `save` is in scope. With
  // the new permissions there is no warning.
  again.file = save.file;
  EXPECT_EQ(again.run({"x.test"}), EXIT_AGREED);
  EXPECT_EQ(again.err.str(), "");
}
#endif

TEST(ResolversFile, ANameTakenByTheFileIsBadUsage) {
  WithFile cli;
  cli.write(R"({"resolvers": [{"name": "Office", "ip": "10.0.0.53"}]})");
  // Names are compared without regard to case, so "office" clashes with the file's "Office". The
  // run ends before asking, as two rows could not be told apart.
  EXPECT_EQ(cli.run({"--resolver", "office=10.0.0.54", "x.test"}), EXIT_USAGE);
  EXPECT_TRUE(cli.err.str().starts_with(
      "dnsprop: the resolver name 'office' is taken by the resolvers file; pick another\n"));
  EXPECT_TRUE(cli.world.asked.empty());
}

TEST(SaveResolvers, ReplacesTheListWithTheAddedResolvers) {
  WithFile cli;
  cli.write(R"({"resolvers": [{"name": "Old", "ip": "10.0.0.1"}]})");
  // Without a domain, saving is the whole job: nothing is asked and standard output stays empty.
  // The new list replaces the old one; "Old" is not kept.
  EXPECT_EQ(cli.run({"--save-resolvers", "--resolver", "Office=10.0.0.53", "@::1"}), EXIT_AGREED);
  EXPECT_TRUE(cli.world.asked.empty());
  EXPECT_EQ(cli.out.str(), "");
  EXPECT_EQ(cli.err.str(), "dnsprop: saved 2 resolvers to " + cli.file.string() + "\n");
  // Compared byte for byte with the document the library itself builds, in the order given. The
  // unnamed resolver is stored with its address as its name.
  EXPECT_EQ(store_test::read_bytes(cli.file),
            quorcore::write_json(
                dns_propagation::resolvers_document({{"Office", "10.0.0.53"}, {"::1", "::1"}})));

  // With a domain the run goes on, over the new list only.
  WithFile run;
  run.write(R"({"resolvers": [{"name": "Old", "ip": "10.0.0.1"}]})");
  EXPECT_EQ(
      run.run({"--json", "--save-resolvers", "--no-public", "--no-local", "@10.0.0.2", "x.test"}),
      EXIT_AGREED);
  // The resolver was both saved and given on the command line, yet it is asked once, not as a file
  // entry and an argument. "Old" is no longer asked either.
  EXPECT_EQ(names_of(run.json()), std::vector<std::string>{"10.0.0.2"});
  EXPECT_EQ(run.err.str(), "dnsprop: saved 1 resolver to " + run.file.string() + "\n");
}

TEST(SaveResolvers, KeepsADamagedFileAsideAndSaysSo) {
  WithFile cli;
  cli.write("not json");
  // Unlike an intact list, a file that cannot be read is moved aside before the new one is
  // written, and its bytes stay under the added ".damaged".
  EXPECT_EQ(cli.run({"--save-resolvers", "@10.0.0.53"}), EXIT_AGREED);
  const std::string aside = cli.file.string() + ".damaged";
  EXPECT_EQ(cli.err.str(), "dnsprop: kept the damaged resolvers file as " + aside +
                               "\ndnsprop: saved 1 resolver to " + cli.file.string() + "\n");
  EXPECT_EQ(store_test::read_bytes(aside), "not json");
}

TEST(SaveResolvers, AFileThatCannotBeWrittenEndsWith73) {
  // A plain file takes the folder's name, so creating the folder has to fail on any system. The
  // run ends there, although a domain was given.
  WithFile cli;
  // A file where the folder should be.
  store_test::write_bytes(cli.dir / "Quorvel", "");
  EXPECT_EQ(cli.run({"--save-resolvers", "@10.0.0.53", "x.test"}), EXIT_CANNOT_SAVE);
  EXPECT_TRUE(cli.err.str().starts_with("dnsprop: cannot save the resolvers file " +
                                        cli.file.string() + ": "))
      << cli.err.str();
  EXPECT_TRUE(cli.world.asked.empty());
}

TEST(Currency, AgreementOnAnOldAnswerExitsThree) {
  Cli cli;
  FakeAuthority authority("192.0.2.9");
  cli.authority = authority.query();
  EXPECT_EQ(cli.run({"propagation.test"}), EXIT_STALE);
  const std::vector<std::string> lines = cli.out_lines();
  // Eight rows and a blank, two lines on the authoritative servers and a blank, then headline,
  // stale line, forecast and summary.
  ASSERT_EQ(lines.size(), 8u + 1u + 2u + 1u + 4u);
  // The cached answer has a TTL of 300 s, hence 5 min left; from 12:00:00 this gives the 12:05:00
  // of the forecast.
  EXPECT_TRUE(lines[0].ends_with("  stale, 5 min left")) << lines[0];
  EXPECT_EQ(lines[9], "Authoritative servers of propagation.test, serial 7:");
  EXPECT_EQ(lines[10], "  ns1.propagation.test  192.0.2.53  192.0.2.9  serial 7");
  EXPECT_EQ(lines[12], "Agreed — 8 of 8 resolvers");
  EXPECT_EQ(lines[13], "Stale: the authoritative servers now give 192.0.2.9.");
  EXPECT_EQ(lines[14],
            "All resolvers should give the current answer by 12:05:00, in at most 5 min.");
  // The lookup itself asked each resolver once; the view asked on its own seam.
  EXPECT_EQ(cli.world.asked.size(), 8u);
  // A lower bound, because how many questions the walk from the root takes is not fixed here.
  EXPECT_GE(authority.questions.load(), 4);
}

TEST(Currency, TheSourceOfTheCurrentAnswerCanBeChosen) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    bool authority_asked;
  };
  // --expect names the current answer by hand and takes the place of the authoritative servers,
  // which are then not asked. The same comparison follows, so a value the resolvers do not give
  // yet still ends in EXIT_STALE.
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
    cli.authority = authority.query();
    EXPECT_EQ(cli.run(row.args), row.status);
    EXPECT_EQ(authority.questions.load() > 0, row.authority_asked);
  }

  // Without a root, the resolvers are asked to find the zone, which they
  // do not; that is one line, and the run goes on as before.
  Cli lost;
  FakeAuthority authority("192.0.2.9");
  // Makes the root server unreachable, so the walk down to the zone cannot begin and the resolvers
  // are tried instead.
  authority.tree.dead("198.41.0.4", "Network is unreachable");
  lost.authority = authority.query();
  EXPECT_EQ(lost.run({"propagation.test"}), EXIT_AGREED);
  const std::vector<std::string> lines = lost.out_lines();
  // The authoritative part shrinks to one line and a blank, and without a current answer there is
  // no stale line or forecast. The verdict then falls back to plain agreement.
  ASSERT_EQ(lines.size(), 8u + 1u + 2u + 2u);
  EXPECT_EQ(lines[9],
            "Authoritative servers: not found (no resolver named the zone of propagation.test).");
  EXPECT_EQ(lines[11], "Agreed — 8 of 8 resolvers");
  // Said once, on standard error.
  EXPECT_EQ(lost.err.str(),
            "dnsprop: zone found through the resolvers: a change of provider "
            "would not be seen\n");
}

TEST(Watch, WaitsForTheCurrentAnswerNotMereAgreement) {
  Cli cli;
  FakeAuthority authority("192.0.2.9");
  cli.authority = authority.query();
  // Every resolver agrees on the old answer until the third lookup.
  cli.world.on_lookup = [&] {
    if (cli.world.lookups == 3) cli.world.otherwise = {{a_record("192.0.2.9", 300)}, ""};
  };
  EXPECT_EQ(cli.run({"--watch=5", "--json", "propagation.test"}), EXIT_AGREED);
  EXPECT_EQ(cli.world.lookups, 3);
  const std::vector<std::string> lines = cli.out_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(lines[0])["verdict"]["groups"][0]["current"], false);
  EXPECT_EQ(nlohmann::json::parse(lines[2])["verdict"]["groups"][0]["current"], true);
}

// Opened in binary so that two files can be compared byte for byte, line ends included.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text between `before` and the next `after` in `text`; empty without it.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
  const std::size_t start = text.find(before);
  if (start == std::string::npos) return {};
  // If `after` does not follow, find returns npos and substr is clipped to the end, so the rest of
  // the text comes back.
  const std::size_t end = text.find(after, start + before.size());
  return text.substr(start + before.size(), end - start - before.size());
}

// A watch on a clock that moves with its pauses: the old half lets go of
// its answer after the second lookup.
struct ReportedWatch : Cli {
  store_test::ScratchDir dir;
  FakeAuthority servers{"192.0.2.1"};
  // Both paths are made from `dir`, which therefore has to be declared before them. The field
  // `json` hides the method of that name in Cli.
  std::filesystem::path page = dir / "report.html", json = dir / "report.json";
  ReportedWatch() {
    // Noon on 1 January 1970 plus the pauses so far, so the third lookup, after two pauses of 5 s,
    // falls at 12:00:10.
    env.now = [this] {
      return std::chrono::system_clock::time_point(std::chrono::hours(12)) + paused;
    };
    authority = servers.query();
    split(world);
    world.on_lookup = [this] {
      if (world.lookups == 3) world.script.clear();
    };
  }
  // Asks for both formats in one run by giving --report twice; the file's extension decides which
  // is written.
  int watch(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--watch=5", "--report",    page.string(),
                                     "--report",  json.string(), "propagation.test"};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
};

TEST(Report, AWatchWritesItsPageAndJsonAfterEveryLookupAndOnceMoreAtTheEnd) {
  ReportedWatch cli;
  // What the files held during each pause: every lookup so far, more to come.
  std::vector<std::pair<std::size_t, bool>> seen;
  cli.on_pause = [&] {
    // Pauses come in slices of 100 ms, and this lets through only the first slice of each 5 s
    // pause: totals of 100 and 5100. So the files are read once per pause.
    if (cli.paused.count() % 5000 != 100) return;
    const nlohmann::json doc = nlohmann::json::parse(file_text(cli.json));
    seen.emplace_back(doc["domains"][0]["rounds"].size(), doc["watching"].get<bool>());
    EXPECT_NE(file_text(cli.page).find("Still watching"), std::string::npos);
  };
  EXPECT_EQ(cli.watch(), EXIT_AGREED) << cli.err.str();
  // The files are already up to date when a pause begins: one round in the first, two in the
  // second, both marked as still watching.
  EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, bool>>{{1, true}, {2, true}}));

  const nlohmann::json doc = nlohmann::json::parse(file_text(cli.json));
  EXPECT_EQ(doc["watching"], false);
  EXPECT_EQ(doc["interval"], 5);
  const nlohmann::json& domain = doc["domains"][0];
  ASSERT_EQ(domain["rounds"].size(), 3u);
  EXPECT_EQ(domain["rounds"][2]["at"], "1970-01-01T12:00:10Z");
  EXPECT_EQ(domain["all_current_at"], "1970-01-01T12:00:10Z");
  // The old half stayed stale past its forecast (60 s left at 12:00:00 would
  // have been 12:01:00): it let go early.
  EXPECT_EQ(domain["lanes"][0]["name"], "Cloudflare");
  EXPECT_EQ(domain["lanes"][0]["became_current"], "1970-01-01T12:00:10Z");
  EXPECT_EQ(domain["lanes"][0]["against_forecast"], "early");
  // Index 5 is Level3, one of the three resolvers that gave the current answer from the start and
  // so never became current.
  EXPECT_EQ(domain["lanes"][5]["current_throughout"], true);
  EXPECT_EQ(domain["lanes"].back()["kind"], "authoritative");

  // The page says when each changed, as the change lines did.
  const std::string page = file_text(cli.page);
  const std::vector<std::string> lines = cli.out_lines();
  // The five resolvers that changed. Each one's time on the page must match the time in its change
  // line.
  for (const std::string name : {"Cloudflare", "Google", "Quad9", "OpenDNS", "AdGuard"}) {
    SCOPED_TRACE(name);
    // The arrow tells a change line from the row of the same resolver in the first report, and the
    // spaces around the name keep it from matching inside other text.
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find("  " + name + " ") != std::string::npos &&
             l.find("\u2192") != std::string::npos;
    });
    ASSERT_NE(line, lines.end());
    const std::string row = between(page, "<tr data-lane=\"" + name + "\"", "</tr>");
    // The attribute holds the moment in UTC, and the visible text has to equal the first 8
    // characters of the line, its HH:MM:SS.
    EXPECT_EQ(between(row, "<td class=\"became\"><time datetime=\"1970-01-01T12:00:10Z\">", "<"),
              line->substr(0, 8));
  }
  EXPECT_EQ(page.find("Still watching"), std::string::npos);
}

TEST(Report, ARedrawFromTheJsonIsTheSamePageAndAsksNothing) {
  ReportedWatch cli;
  ASSERT_EQ(cli.watch(), EXIT_AGREED) << cli.err.str();
  Cli redraw;
  // The folder "again" does not exist yet, so writing the report has to create it.
  const std::filesystem::path again = cli.dir / "again" / "report.html";
  EXPECT_EQ(redraw.run({"--report-from", cli.json.string(), "--report", again.string()}),
            EXIT_AGREED);
  EXPECT_EQ(redraw.err.str(), "");
  EXPECT_EQ(redraw.out.str(), "");
  EXPECT_TRUE(redraw.world.asked.empty());
  EXPECT_EQ(redraw.world.lookups, 0);
  // The pages are equal to the last byte, so everything the page shows has to be in the JSON, and
  // nothing may come from the moment of redrawing.
  EXPECT_EQ(file_text(again), file_text(cli.page));
}

TEST(Report, WhatCannotBeReadEndsWith66AndWhatCannotBeWrittenWith73) {
  const store_test::ScratchDir dir;
  store_test::write_bytes(dir / "not.json", "{\"report\": ");
  store_test::write_bytes(dir / "other.json", "{\"resolvers\": []}");
  store_test::write_bytes(dir / "a-file", "");
  // Supplies a good report for the last row: reading must succeed there for the run to get as far
  // as writing.
  ReportedWatch watched;
  ASSERT_EQ(watched.watch(), EXIT_AGREED);
  struct Row {
    const char* name;
    std::string from, to;
    int status;
    std::string message;
  };
  // A path below a plain file, which no system can create.
  const std::string in_a_file = (dir / "a-file" / "r.html").string();
  // Where the reason comes from the JSON parser or from a failed write, only the start of the
  // message is given. The relative r.html is not written, since reading fails before it.
  const std::vector<Row> rows = {
      {"missing", (dir / "none.json").string(), "r.html", EXIT_NO_INPUT,
       "dnsprop: cannot read the report '" + (dir / "none.json").string() +
           "': No such file or directory\n"},
      {"a folder", dir.path().string(), "r.html", EXIT_NO_INPUT,
       "dnsprop: cannot read the report '" + dir.path().string() + "': it is a folder\n"},
      {"not JSON", (dir / "not.json").string(), "r.html", EXIT_NO_INPUT,
       "dnsprop: cannot read the report '" + (dir / "not.json").string() + "': "},
      {"not a report", (dir / "other.json").string(), "r.html", EXIT_NO_INPUT,
       "dnsprop: cannot read the report '" + (dir / "other.json").string() +
           "': not a dnsprop report (its \"report\" member is not \"dnsprop watch\")\n"},
      {"cannot be written", watched.json.string(), in_a_file, EXIT_CANNOT_SAVE,
       "dnsprop: cannot write the report '" + in_a_file + "': "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Cli cli;
    EXPECT_EQ(cli.run({"--report-from", row.from, "--report", row.to}), row.status);
    EXPECT_TRUE(cli.err.str().starts_with(row.message)) << cli.err.str();
  }

  // A watch whose report cannot be written stops at its first lookup.
  ReportedWatch cli;
  // The report is written after each lookup, so the failure shows after the first one, and the
  // watch ends instead of going on unrecorded.
  EXPECT_EQ(cli.run({"--watch=5", "--report", in_a_file, "propagation.test"}), EXIT_CANNOT_SAVE);
  EXPECT_EQ(cli.world.lookups, 1);
  EXPECT_TRUE(cli.err.str().starts_with("dnsprop: cannot write the report '" + in_a_file + "': "))
      << cli.err.str();
}

TEST(Report, AnInterruptedWatchLeavesAFinishedReport) {
  ReportedWatch cli;
  // Drops the hook that would make the stale resolvers current, so the watch can end only by being
  // stopped.
  cli.world.on_lookup = {};
  cli.on_pause = [&] {
    // 7 s lies 2 s into the second pause, after two lookups, hence two rounds in the report.
    if (cli.paused >= std::chrono::seconds(7)) cli.stop = true;
  };
  EXPECT_EQ(cli.watch(), EXIT_INTERRUPTED);
  const nlohmann::json doc = nlohmann::json::parse(file_text(cli.json));
  // The report is written once more on the way out, so that it no longer claims the watch is going
  // on.
  EXPECT_EQ(doc["watching"], false);
  EXPECT_EQ(doc["domains"][0]["rounds"].size(), 2u);
  EXPECT_NE(file_text(cli.page).find("5 of 8 resolvers did not give the current answer"),
            std::string::npos);
}

TEST(Watch, AnExpectedValueThatNeverArrivesKeepsWatching) {
  Cli cli;
  // All resolvers agree from the start, but not on the expected value, so only this stop ends the
  // run.
  cli.on_pause = [&] {
    if (cli.paused >= std::chrono::seconds(20)) cli.stop = true;
  };
  EXPECT_EQ(cli.run({"--watch=5", "--expect", "192.0.2.99", "propagation.test"}), EXIT_INTERRUPTED);
  // The pauses after lookups 1 to 4 end at 5, 10, 15 and 20 s. The stop comes as the fourth ends,
  // before a fifth lookup.
  EXPECT_EQ(cli.world.lookups, 4);
}

TEST(Currency, TheAuthoritativeViewIsAskedAsTheResolversAre) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool tcp;
    double timeout;
    bool tcp_only = false;
  };
  const std::vector<Row> rows = {
      {"defaults", {"propagation.test"}, true, 4.0},
      {"no TCP and a time limit", {"--no-tcp", "--timeout", "2", "propagation.test"}, false, 2.0},
      {"TCP alone, discovery too", {"--tcp", "propagation.test"}, true, 4.0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Cli cli;
    FakeAuthority authority("192.0.2.1");
    std::mutex mutex;
    std::vector<QueryOptions> seen;
    const QueryFn ask = authority.query();
    // Records each question's options and passes it on. The lock covers only the list and is
    // released before asking, so questions from several threads do not wait for one another.
    cli.authority = [&](std::string_view server, std::string_view name, std::string_view type,
                        const QueryOptions& o) {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(o);
      }
      return ask(server, name, type, o);
    };
    EXPECT_EQ(cli.run(row.args), EXIT_AGREED);
    // Without this, the loop below would pass on an empty list.
    ASSERT_FALSE(seen.empty());
    bool any_tcp = false;
    for (const QueryOptions& o : seen) {
      EXPECT_TRUE(o.readable);
      EXPECT_TRUE(o.connected);
      EXPECT_EQ(o.timeout, row.timeout);
      EXPECT_EQ(o.tcp_only, row.tcp_only);
      // Not every question needs to ask for TCP after truncation, so it is enough that one does;
      // with --no-tcp none may.
      any_tcp = any_tcp || o.tcp_on_truncation;
    }
    // The servers themselves are asked with TCP after truncation, unless --no-tcp.
    EXPECT_EQ(any_tcp, row.tcp);
  }
}

}  // namespace
