// What dnsprop shows of the current answer: the authoritative servers, the
// current and stale marks, each stale resolver's time left and the
// prediction, in the table, the verdict lines and the JSON document.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dns_propagation/cli/fixtures.h"
#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/cli/report.h"
#include "tools/dns_propagation/cli/watch.h"

namespace {

using namespace dnsprop_test;
using namespace dns_propagation::cli;
using dns_propagation::AuthorityServer;
using dns_propagation::AuthorityView;
using dns_propagation::AuthorityZone;
using dns_propagation::records_target;
using nlohmann::ordered_json;

const dns_propagation::Target NEW = records_target({"192.0.2.9", "192.0.2.10"});

// Builds a server that answered, with both serial and answer set. One that failed has to be built
// field by field, so that these stay unset.
AuthorityServer server(std::string name, std::string ip, std::uint32_t serial,
                       dns_propagation::Target answer) {
  AuthorityServer s;
  s.name = std::move(name);
  s.ip = std::move(ip);
  s.serial = serial;
  s.answer = std::move(answer);
  // 250 microseconds are 0.25 ms, which the JSON document gives as 0.3.
  s.elapsed = std::chrono::microseconds(250);
  return s;
}

// The zone's serial and answer are fixed here and not worked out from the servers passed in. A
// caller whose servers differ must therefore pass disagree itself.
AuthorityView view_of(std::vector<AuthorityServer> servers, bool disagree = false) {
  AuthorityZone z;
  z.zone = "propagation.test";
  z.name = "propagation.test";
  z.servers = std::move(servers);
  z.serial = 2024020101;
  z.answer = NEW;
  z.servers_disagree = disagree;
  z.parent = "test";
  z.delegated_ns = dns_propagation::NsSet{{"ns1.propagation.test", "ns2.propagation.test"}, 20};
  AuthorityView view;
  view.zones.push_back(std::move(z));
  // The current answer stands both in the zone and in the view as a whole, and the two must match
  // for the expected reports to hold.
  view.answer = NEW;
  return view;
}

// Two resolvers on the old answer with different cache times, one on the
// new, judged against the authoritative servers at a fixed moment.
Lookup split_run() {
  // The cache times 300, 12 and 250 s are all different, so a test can tell which resolver a
  // figure came from. The 1000 is microseconds and appears as 1.0 ms.
  Lookup run = make_run({answered("Cloudflare", "1.1.1.1", {"192.0.2.1"}),
                         answered("Google", "8.8.8.8", {"192.0.2.9", "192.0.2.10"}),
                         answered("Your resolver", "10.53.0.3", {"192.0.2.1"})},
                        {timing(300, 1000), timing(12, 1000), timing(250, 1000)});
  run.authority = view_of({server("ns1.propagation.test", "192.0.2.53", 2024020101, NEW),
                           server("ns2.propagation.test", "192.0.2.54", 2024020101, NEW)});
  // 2024-05-01T14:27:55Z
  run.finished = std::chrono::system_clock::time_point(std::chrono::seconds(1714573675));
  // Comes last, because the results are compared with the authoritative answer set above.
  judge_run(run);
  return run;
}

TEST(Currency, TableMarksStaleResolversWithTheirTimeLeft) {
  // The time left is the answer's remaining cache time: 250 s reads as 4 min 10 s. The Google row
  // has the shortest TTL but carries no mark, since its answer is already the current one.
  const std::vector<std::string> expected = {
      "Cloudflare     1.1.1.1    192.0.2.1               ttl 300  1.0 ms  stale, 5 min left",
      "Google         8.8.8.8    192.0.2.10 | 192.0.2.9  ttl 12   1.0 ms",
      "Your resolver  10.53.0.3  192.0.2.1               ttl 250  1.0 ms  stale, 4 min 10 s left",
  };
  EXPECT_EQ(table_lines(split_run(), {}), expected);
}

TEST(Currency, AuthorityLinesNameTheServersTheirSerialsAndAnySplit) {
  EXPECT_EQ(authority_lines(split_run()),
            (std::vector<std::string>{
                "Authoritative servers of propagation.test, serial 2024020101:",
                "  ns1.propagation.test  192.0.2.53  192.0.2.10 | 192.0.2.9  serial 2024020101",
                "  ns2.propagation.test  192.0.2.54  192.0.2.10 | 192.0.2.9  serial 2024020101",
            }));

  Lookup transfer = split_run();
  AuthorityServer behind =
      server("ns2.propagation.test", "192.0.2.54", 2024010101, records_target({"192.0.2.1"}));
  // No serial and no answer, only an error. This server gets no serial in its row, and it is the
  // one counted in the closing "1 of 3 servers" line.
  AuthorityServer dead;
  dead.name = "ns3.propagation.test";
  dead.ip = "192.0.2.55";
  dead.error = "Connection refused";
  transfer.authority =
      view_of({server("ns1.propagation.test", "192.0.2.53", 2024020101, NEW), behind, dead}, true);
  // The failed server's error is quoted twice: as it stands in its row, and in lower case after
  // the shortened name ns3 in the closing sentence.
  EXPECT_EQ(
      authority_lines(transfer),
      (std::vector<std::string>{
          "Authoritative servers of propagation.test, serial 2024020101:",
          "  ns1.propagation.test  192.0.2.53  192.0.2.10 | 192.0.2.9  serial 2024020101",
          "  ns2.propagation.test  192.0.2.54  192.0.2.1               serial 2024010101  lagging",
          "  ns3.propagation.test  192.0.2.55  Connection refused",
          "The servers of propagation.test disagree (a zone transfer may still be under way); "
          "serial 2024020101 is taken as current.",
          "1 of 3 servers of propagation.test gave no authoritative answer: ns3 connection "
          "refused.",
      }));

  Lookup lost = split_run();
  // Replaces the view with an empty one, so there are no zones to list and the problem text is all
  // that is left to report.
  lost.authority.emplace();
  lost.authority->problem = "no resolver named the zone of propagation.test";
  EXPECT_EQ(
      authority_lines(lost),
      std::vector<std::string>{
          "Authoritative servers: not found (no resolver named the zone of propagation.test)."});

  // A target given by hand takes the place of the authoritative servers in these lines, even
  // though the run was built with a view of them.
  const Lookup expected = with_target(split_run(), records_target({"192.0.2.9"}));
  EXPECT_EQ(authority_lines(expected), std::vector<std::string>{"Expected answer: 192.0.2.9"});
}

TEST(Currency, VerdictLinesMarkGroupsAndPredictTheRefresh) {
  const Lookup run = split_run();
  // Without a local clock the moment is given in UTC.
  std::ostringstream sink;
  Environment env{.out = sink, .err = sink};
  // The slowest stale resolver decides: 14:27:55 plus 300 s is 14:32:55. The 12 s of the resolver
  // that is already current play no part.
  EXPECT_EQ(refresh_time(run, env), "2024-05-01T14:32:55Z");
  const std::vector<std::string> expected = {
      "Disagreement \u2014 2 different answers",
      "2\u00D7  192.0.2.1  (stale)",
      "        Cloudflare, Your resolver",
      "1\u00D7  192.0.2.10 | 192.0.2.9  (current)",
      "        Google",
      "All resolvers should give the current answer by 14:32:05, in at most 5 min.",
      "3 of 3 resolvers answered.",
  };
  // The clock text is printed as passed in, so 14:32:05 need not match the moment computed above.
  // Only the "5 min" is taken from the run.
  EXPECT_EQ(verdict_lines(run, {}, "14:32:05"), expected);
}

TEST(Currency, AForecastMoreThanADayAheadGivesItsDate) {
  using std::chrono::hours;
  using std::chrono::seconds;
  std::ostringstream sink;
  // Both local clocks are the UTC functions, which keeps the expected texts independent of the
  // time zone of the machine running the test.
  Environment env{
      .out = sink, .err = sink, .local_time = utc_time_of_day, .local_date_time = utc_date_time};
  const auto stale_for = [](std::uint32_t ttl) {
    Lookup run = make_run({answered("A", "1.1.1.1", {"192.0.2.1"})}, {timing(ttl, 1000)});
    // Day 19844 after the epoch is 2024-05-01, so each of these runs ends at 06:00:00 on that day.
    run.finished = std::chrono::system_clock::time_point(hours(24 * 19844) + hours(6));
    return with_target(std::move(run), NEW);
  };
  // 2 days, 3 hours and 7 seconds after 06:00:00 on 1 May is 09:00:07 on 3 May. The clock text
  // keeps the 7 seconds, while the rounded "2 d 3 h" drops them.
  const Lookup far = stale_for(2 * 86400 + 3 * 3600 + 7);
  EXPECT_EQ(refresh_time(far, env), "2024-05-03 09:00:07");
  EXPECT_EQ(verdict_lines(far, {}, refresh_time(far, env))[2],
            "All resolvers should give the current answer by 2024-05-03 09:00:07, in at most "
            "2 d 3 h.");
  // A day ahead at most is still a time of day: today's or tomorrow's.
  EXPECT_EQ(refresh_time(stale_for(86400), env), "06:00:00");
  // One second over 86400 is enough to bring in the date: 06:00:01 on 2 May.
  EXPECT_EQ(refresh_time(stale_for(86401), env), "2024-05-02 06:00:01");
  // Without a local clock, UTC with its date, as always.
  Environment utc{.out = sink, .err = sink};
  EXPECT_EQ(refresh_time(far, utc), "2024-05-03T09:00:07Z");
}

TEST(Currency, AgreementIsCurrentOrStale) {
  // No authoritative view is set, so this run knows no current answer until with_target supplies
  // one. It is const and serves as the base for both judgements below.
  const Lookup agreed =
      make_run({answered("A", "1.1.1.1", {"192.0.2.1"}), answered("B", "8.8.8.8", {"192.0.2.1"})},
               {timing(40, 1000), timing(9, 1000)});
  const Lookup stale = with_target(agreed, NEW);
  // Agreement alone does not make a run current: both resolvers give the same old answer. The time
  // left is the longer of 40 s and 9 s.
  EXPECT_EQ(verdict_lines(stale, {}, "12:00:40"),
            (std::vector<std::string>{
                "Agreed \u2014 2 of 2 resolvers",
                "Stale: the expected answer is 192.0.2.10 | 192.0.2.9.",
                "All resolvers should give the current answer by 12:00:40, in at most 40 s.",
                "2 of 2 resolvers answered.",
            }));
  // Staleness outranks agreement in the exit status, and settled() likewise refuses a run whose
  // resolvers all agree on an outdated answer.
  EXPECT_EQ(exit_status(stale), EXIT_STALE);
  EXPECT_FALSE(settled(stale));

  const Lookup current = with_target(agreed, records_target({"192.0.2.1"}));
  EXPECT_EQ(verdict_lines(current, {})[1],
            "Current: every resolver that answered gives the expected answer.");
  EXPECT_EQ(exit_status(current), EXIT_AGREED);
  EXPECT_TRUE(settled(current));

  // Without a known current answer, agreement is all there is to go by.
  EXPECT_EQ(exit_status(agreed), EXIT_AGREED);
  EXPECT_TRUE(settled(agreed));
  // Only the agreement and the count of answers remain. There is no current or stale line and no
  // forecast.
  EXPECT_EQ(verdict_lines(agreed, {}).size(), 2u);
  // Nobody answering is status 2, whatever the authoritative servers say.
  EXPECT_EQ(exit_status(with_target(make_run({failed("A", "1.1.1.1", "refused")}, {}), NEW)),
            EXIT_NO_ANSWER);
}

TEST(Currency, AKeyIsCutAtTheSameLengthWhereverTheReportQuotesIt) {
  // A TXT answer of 200 characters: the count line and the stale line quote
  // its first 110, the row shows it whole.
  const std::string long_answer(200, 'k');
  // The target is the same text plus "!", so it differs only at character 201. The long answer
  // must be stale although the two are identical in the part that gets quoted, which shows that
  // whole answers are compared and only the display is cut.
  const Lookup split = with_target(
      make_run({answered("A", "1.1.1.1", {long_answer}), answered("B", "8.8.8.8", {"new"})},
               {timing(40, 1000), timing(9, 1000)}),
      records_target({long_answer + "!"}));
  const std::string cut(dns_propagation::KEY_SHOWN, 'k');
  // Ties the constant to the length stated above. If KEY_SHOWN changes, the test stops here
  // instead of failing on long strings further down.
  ASSERT_EQ(cut.size(), 110u);
  const std::vector<std::string> lines = verdict_lines(split, {}, "12:00:40");
  EXPECT_EQ(lines.at(1), "1\u00D7  " + cut + "  (stale)");
  // Here the long text is the target and not an answer, so the cut is checked in the sentence that
  // quotes the expected answer.
  const Lookup agreed =
      with_target(make_run({answered("A", "1.1.1.1", {"old"})}, {timing(40, 1000)}),
                  records_target({long_answer}));
  EXPECT_EQ(verdict_lines(agreed, {}).at(1), "Stale: the expected answer is " + cut + ".");
  EXPECT_NE(table_lines(split, {}).at(0).find(long_answer), std::string::npos);
}

TEST(Currency, JsonCarriesTheServersMarksTimesAndPrediction) {
  const ordered_json doc = to_json(split_run());
  EXPECT_EQ(doc["results"][0]["expires_in"], 300);
  // Null, although this answer has a TTL of 12 s: a resolver that already gives the current answer
  // has nothing to wait for.
  EXPECT_TRUE(doc["results"][1]["expires_in"].is_null());
  EXPECT_EQ(doc["results"][2]["expires_in"], 250);
  EXPECT_EQ(doc["verdict"]["groups"][0]["current"], false);
  EXPECT_EQ(doc["verdict"]["groups"][1]["current"], true);
  EXPECT_EQ(doc["verdict"]["all_current_by"], "2024-05-01T14:32:55Z");
  // Stays null because the current answer was learned from the authoritative servers and not given
  // by hand.
  EXPECT_TRUE(doc["expected"].is_null());
  // An ordered_json object keeps its keys in order and compares them in that order, so moving a
  // field in the output fails this test even when every value is right.
  const ordered_json expected_authority = ordered_json::parse(R"json({
    "found_by": "root",
    "answer": "192.0.2.10 | 192.0.2.9",
    "answers": ["192.0.2.10", "192.0.2.9"],
    "problem": null,
    "lagging": [],
    "zones": [
      {"zone": "propagation.test", "name": "propagation.test", "serial": 2024020101,
       "consistent": true, "parent": "test",
       "delegated_ns": {"names": ["ns1.propagation.test", "ns2.propagation.test"], "ttl": 20},
       "own_ns": null,
       "servers": [
         {"name": "ns1.propagation.test", "ip": "192.0.2.53", "serial": 2024020101, "ok": true,
          "answers": ["192.0.2.10", "192.0.2.9"], "error": null, "ms": 0.3, "delegated": true,
          "asked": true},
         {"name": "ns2.propagation.test", "ip": "192.0.2.54", "serial": 2024020101, "ok": true,
          "answers": ["192.0.2.10", "192.0.2.9"], "error": null, "ms": 0.3, "delegated": true,
          "asked": true}
       ]}
    ],
    "dnssec": null
  })json");
  EXPECT_EQ(doc["authoritative"], expected_authority) << doc["authoritative"].dump(2);

  // The old address as target turns the marks round. The resolver with the new addresses is now
  // the stale one, so its 12 s count: 14:27:55 plus 12 s is 14:28:07.
  const ordered_json by_hand = to_json(with_target(split_run(), records_target({"192.0.2.1"})));
  EXPECT_EQ(by_hand["expected"], ordered_json::parse(R"(["192.0.2.1"])"));
  EXPECT_EQ(by_hand["results"][1]["expires_in"], 12);
  EXPECT_EQ(by_hand["verdict"]["all_current_by"], "2024-05-01T14:28:07Z");
}

}  // namespace
