// The report's JSON: what a watch records comes back whole, what the
// timeline made of it is written beside it, and a file that is not a report
// is refused with the member that is wrong.
#include <gtest/gtest.h>

#include "quorcore/store.h"
#include "tests/dns_propagation/report/recorded_watch.h"
#include "tools/dns_propagation/report/document.h"
#include "tools/dns_propagation/report/timeline.h"

namespace {

using namespace report_test;
using namespace dnsprop_test;
using dns_propagation::report::build_timelines;
using dns_propagation::report::parse_moment;
using dns_propagation::report::recording_from_json;
using dns_propagation::report::report_json;
using dns_propagation::report::ReportError;
using nlohmann::ordered_json;

// Records three rounds: Cloudflare with the old answer beside a failed Quad9, both with the new
// one, then a second domain with nothing from its servers. The right-to-left override and
// "</script>" are there because they must survive being written and read.
Recording a_watch() {
  RecordedWatch watch;
  watch.round({answered("Cloudflare", "1.1.1.1", OLD), failed("Quad9", "9.9.9.9", "refused"),
               answered("Odd \u202Ename", "10.53.0.1", {"</script>", "v=spf1 -all"})},
              {timing(12, 300)}, servers_say(NEW));
  watch.round({answered("Cloudflare", "1.1.1.1", NEW), answered("Quad9", "9.9.9.9", NEW)},
              {timing(12, 300), timing(11, 300)}, servers_say(NEW), 0);
  watch.round({answered("Cloudflare", "1.1.1.1", NEW)}, {timing(12, 300)}, std::nullopt, 1,
              "www.propagation.test");
  watch.recording.watching = false;
  return watch.recording;
}

// The timelines must be built from the same recording that is written, since the document sets
// them beside its rounds.
ordered_json document_of(const Recording& recording) {
  return report_json(recording, build_timelines(recording));
}

// Through text, as the file is written and read.
ordered_json through_text(const ordered_json& doc) {
  return quorcore::read_json(quorcore::write_json(doc, "\n"));
}

TEST(ReportJson, GivesBackTheRecordingItWasWrittenFrom) {
  // The document also holds what the timelines derived, so equality shows that reading it back
  // ignores or tolerates those members and loses nothing recorded.
  const Recording recording = a_watch();
  EXPECT_EQ(recording_from_json(through_text(document_of(recording))), recording);
}

TEST(ReportJson, WritesTheRecordingAndWhatTheTimelineMadeOfIt) {
  const ordered_json doc = document_of(a_watch());
  EXPECT_EQ(doc["report"], "dnsprop watch");
  EXPECT_EQ(doc["interval"], 5);
  EXPECT_EQ(doc["watching"], false);
  ASSERT_EQ(doc["domains"].size(), 2u);
  const ordered_json& d = doc["domains"][0];
  EXPECT_EQ(d["domain"], "propagation.test");
  EXPECT_EQ(d["current"]["answer"], "192.0.2.10 | 192.0.2.9");
  EXPECT_EQ(d["all_current_at"], "2024-02-01T12:00:05.250Z");
  const ordered_json& cloudflare = d["lanes"][0];
  EXPECT_EQ(cloudflare["name"], "Cloudflare");
  EXPECT_EQ(cloudflare["kind"], "resolver");
  EXPECT_EQ(cloudflare["became_current"], "2024-02-01T12:00:05.250Z");
  // Cloudflare's old answer was seen at 12:00:00.250 with 12 seconds left, which ends at
  // 12:00:12.250; the expected forecast is the next whole second. The new answer was seen at
  // 12:00:05.250, before that, hence "early".
  EXPECT_EQ(cloudflare["forecast"], "2024-02-01T12:00:13Z");
  EXPECT_EQ(cloudflare["against_forecast"], "early");
  EXPECT_EQ(d["lanes"][3]["kind"], "authoritative");
  const ordered_json& first = d["rounds"][0];
  EXPECT_EQ(first["at"], "2024-02-01T12:00:00.250Z");
  EXPECT_EQ(first["results"][0]["expires_in"], 12);
  EXPECT_EQ(first["results"][1]["error"], "refused");
  EXPECT_EQ(first["servers"][0]["serial"], 2024020101);
  // The second domain was recorded with `nullopt` for its servers, so there is no current answer,
  // and it is written as null instead of being left out.
  EXPECT_TRUE(doc["domains"][1]["current"].is_null());
}

TEST(ReportJson, RefusesWhatIsNotAReportNamingTheMember) {
  const ordered_json good = through_text(document_of(a_watch()));
  struct Row {
    const char* name;
    std::function<void(ordered_json&)> spoil;
    std::string message;
  };
  // Each row spoils one thing and expects the full message, whose path counts from zero. The
  // offset row names the very instant of 12:00:00Z, yet is refused because only the Z form is
  // read. The row with answers of a failure picks result 1 of round 0, which is Quad9's "refused".
  const std::vector<Row> rows = {
      {"another document",
       [](ordered_json& d) {
         d = ordered_json{{"resolvers", 1}};
       },
       "not a dnsprop report (its \"report\" member is not \"dnsprop watch\")"},
      {"no interval", [](ordered_json& d) { d.erase("interval"); }, "interval: missing"},
      {"interval of zero", [](ordered_json& d) { d["interval"] = 0; },
       "interval: not from 1 to 86400 seconds"},
      {"negative TTL",
       [](ordered_json& d) { d["domains"][0]["rounds"][1]["results"][0]["min_ttl"] = -1; },
       "domains[0].rounds[1].results[0].min_ttl: not a whole number from 0 to 4294967295"},
      {"time with an offset",
       [](ordered_json& d) { d["domains"][0]["rounds"][0]["at"] = "2024-02-01T13:00:00+01:00"; },
       "domains[0].rounds[0].at: not a time in RFC 3339, UTC, to the second"},
      {"lookups out of order",
       [](ordered_json& d) { d["domains"][0]["rounds"][1]["at"] = "2024-01-01T00:00:00Z"; },
       "domains[0].rounds[1]: earlier than the lookup before it"},
      {"answers of a failure",
       [](ordered_json& d) {
         d["domains"][0]["rounds"][0]["results"][1]["answers"] = ordered_json::array({"x"});
       },
       "domains[0].rounds[0].results[1]: a failure with answers"},
      {"a current answer that is not its answers",
       [](ordered_json& d) { d["domains"][0]["rounds"][0]["current"]["answer"] = "x"; },
       "domains[0].rounds[0].current: its answer is not its answers joined with \" | \""},
      {"a name that is not text",
       [](ordered_json& d) { d["domains"][1]["rounds"][0]["results"][0]["name"] = 7; },
       "domains[1].rounds[0].results[0].name: not a string"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh copy for each row keeps one row's damage from reaching the next.
    ordered_json doc = good;
    row.spoil(doc);
    try {
      recording_from_json(doc);
      // Reached only when the spoiled document was accepted. An exception of another type is not
      // caught here and fails the test too.
      ADD_FAILURE() << "read without complaint";
    } catch (const ReportError& e) {
      EXPECT_EQ(std::string(e.what()), row.message);
    }
  }
}

TEST(ReportJson, ReadsMomentsToTheSecondOrTheMillisecondOnly) {
  using namespace std::chrono;
  // A leap day at its last second: 23 × 3600 + 59 × 60 + 59 = 86399 seconds after midnight.
  EXPECT_EQ(parse_moment("2024-02-29T23:59:59Z"), sys_days(year(2024) / 2 / 29) + 86399s);
  // The recorded watch's zero offset lies at 250 ms past the second, so this fails if the fraction
  // is dropped.
  EXPECT_EQ(parse_moment("2024-02-01T12:00:00.250Z"), at(0ms));
  // Among these are a 29 February in a common year, hour 24, a two-digit fraction and a missing Z.
  // "+024" fills the four places of a year, so a lenient number parser would let it through.
  for (const char* bad :
       {"2023-02-29T00:00:00Z", "2024-02-01T24:00:00Z", "2024-02-01 12:00:00Z",
        "2024-02-01T12:00:00.25Z", "2024-02-01T12:00:00", "+024-02-01T12:00:00Z", ""})
    EXPECT_FALSE(parse_moment(bad)) << bad;
}

}  // namespace
