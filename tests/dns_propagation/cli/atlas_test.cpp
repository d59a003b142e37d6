// dnsprop's RIPE Atlas options and whole runs over a scripted API: what the
// command line accepts, what a run prints, and what it refuses before any
// request. The real program against a fake HTTPS API is atlas.api's.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/dns_propagation/atlas/scripted_http.h"
#include "tests/dns_propagation/cli/fixtures.h"
#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/cli/options.h"

namespace {

using namespace dns_propagation::cli;
using atlas_test::ok;
using atlas_test::ScriptedHttp;
using Method = dns_propagation::atlas::HttpRequest::Method;

// Takes the list by value so that a test can pass a braced list. The list starts at the first
// option, with no program name in front.
Options parse(std::vector<std::string> args) {
  return parse_options(args);
}

// Turns a refusal into its text so that a table of cases can compare strings. A command line that
// parses yields "(accepted)", so a missing refusal shows up as a plain mismatch. An exception of
// another type is not caught here and fails the test.
std::string usage_error(std::vector<std::string> args) {
  try {
    parse(std::move(args));
  } catch (const UsageError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(AtlasOptions, ReadTheProbesAndTheirPlaces) {
  // Mixes the "--option=value" and "--option value" spellings on purpose, since both must parse
  // alike, and gives --from twice to show that the selections add up in order.
  const Options o = parse({"--atlas", "--probes=12", "--from", "de", "--from", "AS3320",
                           "--atlas-wait", "60", "--atlas-api", "https://mirror.test/api/v2",
                           "--atlas-key-file=k", "--atlas-ca-file", "ca.pem", "x.test"});
  EXPECT_TRUE(o.atlas.create);
  EXPECT_FALSE(o.atlas.only);
  EXPECT_EQ(o.atlas.probes, 12);
  // Must be an ASSERT: the next line indexes the second element, which would be out of bounds if a
  // selection had been lost.
  ASSERT_EQ(o.atlas.from.size(), 2u);
  // The network is kept without its prefix: "AS3320" becomes "3320".
  EXPECT_EQ(o.atlas.from[1].value, "3320");
  EXPECT_EQ(o.atlas.wait, 60);
  EXPECT_EQ(o.atlas.key_file, "k");
  EXPECT_EQ(o.atlas.ca_file, "ca.pem");
  // Reading an existing measurement needs no DOMAIN, so the list of domains may stay empty here,
  // whereas a bare --atlas is refused with "missing DOMAIN" in the table below.
  const Options read = parse({"--atlas-only", "--atlas-measurement", "1000001"});
  EXPECT_EQ(read.atlas.measurement, 1000001u);
  EXPECT_TRUE(read.atlas.only);
  EXPECT_TRUE(read.domains.empty());
}

TEST(AtlasOptions, RefuseWhatCannotGoTogether) {
  struct Row {
    std::vector<std::string> args;
    std::string error;
  };
  // Each message is compared whole, so rewording one in the parser means changing its row here.
  // The numeric rows sit just outside their ranges where they can: 1001 against a limit of 1000
  // probes, 3601 against 3600 for the wait. The row with --probes 2 and three areas fails because
  // each selection needs at least one probe.
  const std::vector<Row> rows = {
      {{"--atlas", "--atlas-measurement", "5"},
       "--atlas creates a measurement and --atlas-measurement reads one: give one of them "
       "(--atlas-only leaves the local resolvers out of either)"},
      {{"--probes", "5", "x.test"},
       "--probes goes with --atlas or --atlas-only, which create a measurement"},
      {{"--atlas-measurement", "5", "--from", "DE"},
       "--from goes with --atlas or --atlas-only, which create a measurement"},
      {{"--dry-run", "x.test"},
       "--dry-run goes with --atlas or --atlas-only, which create a measurement"},
      {{"--atlas-wait", "5", "x.test"},
       "--atlas-wait goes with --atlas, --atlas-only or --atlas-measurement"},
      {{"--atlas", "--file", "list"},
       "--file cannot go with RIPE Atlas: one measurement for each name would spend credits fast "
       "(run dnsprop --atlas once for each name that needs it)"},
      {{"--atlas", "--watch", "x.test"},
       "--watch cannot go with RIPE Atlas: each lookup would be a measurement of its own "
       "(--atlas-measurement ID reads one again without spending credits)"},
      {{"--atlas", "--probes", "1001", "x.test"},
       "--probes takes a whole number from 1 to 1000, not '1001'"},
      {{"--atlas", "--probes", "2", "--from", "DE", "--from", "US", "--from", "BR", "x.test"},
       "--probes 2 cannot cover 3 --from selections"},
      {{"--atlas", "--atlas-wait", "3601", "x.test"},
       "--atlas-wait takes a whole number from 0 to 3600, not '3601'"},
      {{"--atlas-measurement", "-5"},
       "--atlas-measurement takes a whole number from 1 to 9007199254740991, not '-5'"},
      {{"--atlas", "--from", "Europe", "x.test"},
       "--from takes WW or an area (West, North-Central, South-Central, North-East, South-East), "
       "a country code (DE) or a network (AS64500), not 'Europe'"},
      {{"--atlas"}, "missing DOMAIN"},
  };
  for (const Row& row : rows) {
    // The rows share one EXPECT, so the trace tells which of them failed.
    SCOPED_TRACE(row.error);
    EXPECT_EQ(usage_error(row.args), row.error);
  }
}

// The run owns the client it makes; this one hands every request on to the
// test's own ScriptedHttp, which outlives the run.
struct Forward : dns_propagation::atlas::HttpClient {
  explicit Forward(ScriptedHttp& to) : to_(to) {}
  dns_propagation::atlas::HttpResponse send(const dns_propagation::atlas::HttpRequest& r,
                                            const dns_propagation::atlas::HttpLimits& l,
                                            const std::function<bool()>& stop) override {
    return to_.send(r, l, stop);
  }
  ScriptedHttp& to_;
};

// One run of the command line with captured output. A test sets script, key and with_http first,
// then calls run(), which reads them at that moment. The streams are declared ahead of env because
// env refers to them, and a copy of this struct would still write to the streams of the original.
struct AtlasCli {
  std::ostringstream out, err;
  ScriptedHttp http;
  bool made = false;  // whether the run made its client
  std::function<void(ScriptedHttp&)> script;
  // Null stands for a user who has no key set.
  const char* key = atlas_test::KEY;
  bool with_http = true;
  // Nothing here depends on the machine: no resolvers are discovered, the clock stands at 1000 s
  // after the epoch, and a pause returns at once, so waiting costs no real time.
  Environment env{
      .out = out,
      .err = err,
      .engine = [] { return dns_propagation::blocking_engine({}); },
      .authority = false,
      .discover = [] { return std::vector<std::string>{}; },
      .discover_ipv6 = [] { return std::vector<std::string>{}; },
      .stop_requested = [] { return false; },
      .pause = [](std::chrono::milliseconds) {},
      .now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1000)); },
      .local_time = dnsprop_test::utc_time_of_day,
  };

  int run(std::vector<std::string> args) {
    if (script) script(http);
    // Set in run() rather than with the other fields since it captures this object. It sets made
    // only when a client is handed out, which lets a test prove that the run never asked for one.
    env.http = [this]() -> std::unique_ptr<dns_propagation::atlas::HttpClient> {
      if (!with_http) return nullptr;
      made = true;
      return std::make_unique<Forward>(http);
    };
    env.atlas_key = key;
    // Goes in front of the test's own arguments, so every run is aimed at the address the scripted
    // rules are written for.
    args.insert(args.begin(), {"--atlas-api", atlas_test::BASE});
    return run_cli(args, env);
  }
};

// Plays a whole measurement: the POST answers with id 1000001, and the later reads are served
// under that same id. The two must stay equal, or a run that creates a measurement would ask for
// addresses that have no rule.
void serve_the_recording(ScriptedHttp& h) {
  const std::string base = atlas_test::BASE;
  h.on(Method::post, base + "/measurements/",
       dns_propagation::atlas::HttpResponse{201, R"({"measurements": [1000001]})", std::nullopt});
  std::string results = atlas_test::recorded("results.json");
  h.on(Method::get, base + "/measurements/1000001/results/", ok(results));
  h.on(Method::get, base + "/measurements/1000001/", ok(atlas_test::recorded("measurement.json")));
  h.on(Method::get, base + "/probes/", ok(atlas_test::recorded("probes.json")));
}

TEST(AtlasRun, ReportsTheProbesApartAndJudgesThemWithTheExpectedAnswer) {
  AtlasCli cli;
  cli.script = serve_the_recording;
  EXPECT_EQ(cli.run({"--atlas-only", "--probes", "24", "--expect", "192.0.2.10", "--expect",
                     "192.0.2.9", "propagation.test"}),
            EXIT_DISAGREED);
  const std::string out = cli.out.str();
  EXPECT_EQ(out.find("From here:"), std::string::npos);
  EXPECT_NE(
      out.find(
          "From 24 probes (RIPE Atlas measurement 1000001):\nprobe 6000     DE  AS64496  1.1.1.1"),
      std::string::npos);
  // The groups overlap: 14 and 13 make 27, yet 24 probes took part, so at least three are counted
  // in both. A probe can report more than one result, and these can differ.
  EXPECT_NE(
      out.find(
          "Expected answer: 192.0.2.10 | 192.0.2.9\n\nDisagreement \u2014 2 different answers\n"
          "192.0.2.1  (stale)\n    14 probes: BR 3, DE 3, NL 3, FR 2, US 2, JP 1\n"
          "192.0.2.10 | 192.0.2.9  (current)\n    13 probes: "),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("24 of 24 probes answered.\n"), std::string::npos);
  // The notice goes to the error stream, apart from the report. No --from was given, so the area
  // is WW, and 24 probes at 20 credits make 480.
  EXPECT_EQ(cli.err.str(),
            "dnsprop: created RIPE Atlas measurement 1000001 (24 from WW): at most 480 credits "
            "(24 probes \u00d7 20 credits a result, the API's figure)\n");
}

TEST(AtlasRun, DryRunPrintsTheMeasurementAndSendsNothing) {
  AtlasCli cli;
  cli.key = nullptr;
  EXPECT_EQ(cli.run({"--atlas", "--dry-run", "--from", "North-East", "--probes", "3", "-t", "TXT",
                     "propagation.test"}),
            EXIT_AGREED);
  // Parsing the whole output also proves that it holds nothing but the JSON, because any extra
  // text would make parse throw.
  const auto doc = nlohmann::json::parse(cli.out.str());
  EXPECT_EQ(doc["definitions"][0]["query_type"], "TXT");
  EXPECT_EQ(doc["probes"][0]["value"], "North-East");
  // Stronger than finding no requests: the run did not even make a client. That is also why a null
  // key is no obstacle here.
  EXPECT_FALSE(cli.made);
  EXPECT_EQ(cli.err.str(),
            "dnsprop: this measurement would cost at most 60 credits (3 probes \u00d7 20 credits a "
            "result); nothing was created\n");
}

TEST(AtlasRun, RefusesBeforeAnyRequestWhatCannotWork) {
  {
    AtlasCli cli;
    cli.with_http = false;
    EXPECT_EQ(cli.run({"--atlas-only", "--atlas-measurement", "5"}), EXIT_USAGE);
    // Compares the first line alone, as further text may follow it.
    EXPECT_EQ(cli.err.str().substr(0, cli.err.str().find('\n')),
              "dnsprop: RIPE Atlas is not available in this build of dnsprop: it has no HTTP "
              "client library");
  }
  {
    AtlasCli cli;
    cli.key = nullptr;
    EXPECT_EQ(cli.run({"--atlas", "x.test"}), EXIT_USAGE);
    EXPECT_NE(cli.err.str().find("--atlas needs a RIPE Atlas API key"), std::string::npos);
    EXPECT_TRUE(cli.http.sent.empty());
  }
  {
    AtlasCli cli;
    cli.key = "two words";
    // A key that is present but unusable ends with EXIT_ATLAS, while a missing one is a usage
    // error. Comparing the whole message also shows that the key itself is not printed.
    EXPECT_EQ(cli.run({"--atlas", "x.test"}), EXIT_ATLAS);
    EXPECT_EQ(cli.err.str(),
              "dnsprop: the RIPE Atlas key in RIPE_ATLAS_KEY holds a character that cannot be sent "
              "(a blank, a line break or a character outside ASCII)\n");
    EXPECT_TRUE(cli.http.sent.empty());
  }
}

TEST(AtlasRun, ReadsAMeasurementWithoutAKeyAsItsOwnQuestion) {
  AtlasCli cli;
  cli.key = nullptr;
  cli.script = serve_the_recording;
  EXPECT_EQ(
      cli.run({"--json", "--atlas-only", "--atlas-measurement", "1000001", "--no-authoritative"}),
      EXIT_DISAGREED);
  const auto doc = nlohmann::json::parse(cli.out.str());
  EXPECT_EQ(doc["domain"], "propagation.test");
  EXPECT_EQ(doc["atlas"]["measurement"], 1000001);
  EXPECT_EQ(doc["atlas"]["finished"], true);
  // Results are listed singly, not merged by probe: 30 of them come from the recording's 24
  // probes.
  EXPECT_EQ(doc["atlas"]["results"].size(), 30u);
  EXPECT_EQ(doc["verdict"]["groups"][0]["probes"], 14);
  // Without this check the loop below would pass on an empty list and prove nothing.
  EXPECT_FALSE(cli.http.sent.empty());
  for (const atlas_test::Sent& s : cli.http.sent) {
    EXPECT_FALSE(s.keyed);
    EXPECT_EQ(s.method, Method::get);
  }
}

TEST(AtlasRun, AFailedRequestIsOneLineAndNamesTheMeasurement) {
  AtlasCli cli;
  cli.script = [](ScriptedHttp& h) {
    serve_the_recording(h);
    // Goes in front of the recorded rule for the same address, so that this one answers first;
    // appended at the end, it would leave the recording in charge and the run would succeed.
    h.rules.insert(h.rules.begin(),
                   {Method::get, std::string(atlas_test::BASE) + "/measurements/1000001/results/",
                    [](const dns_propagation::atlas::HttpRequest&) {
                      // The 60 is the wait that the error message must pass on as "60 s".
                      return dns_propagation::atlas::HttpResponse{429, "", 60};
                    }});
  };
  EXPECT_EQ(cli.run({"--atlas-only", "--no-authoritative", "x.test"}), EXIT_ATLAS);
  const std::string err = cli.err.str();
  // The leading line break requires the error to start a line of its own, after the notice that
  // the measurement was created. The id is repeated in the advice because the measurement already
  // exists and can still be read later.
  EXPECT_NE(err.find("\ndnsprop: RIPE Atlas: reading the results of measurement 1000001: too many "
                     "requests (429 Too Many Requests); RIPE Atlas asks to wait 60 s before the "
                     "next (read the measurement again later with --atlas-measurement 1000001)\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(cli.out.str(), "");
}

}  // namespace
