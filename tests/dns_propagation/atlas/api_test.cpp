/*
 * Tests the RIPE Atlas client and the loop that waits for a measurement's results, with no network
 * and no real waiting. Api joins an AtlasApi to a ScriptedHttp, which answers by method and URL
 * and records what it was sent, so a test can check both the outcome and the requests behind it.
 * The Collect tests add Clocked, whose time moves when collect pauses, which makes the waiting
 * times exact. Replies have to be scripted before the call that needs them.
 */
#include <gtest/gtest.h>

#include "tests/dns_propagation/atlas/scripted_http.h"
#include "tools/dns_propagation/atlas/api.h"
#include "tools/dns_propagation/atlas/collect.h"
#include "tools/dns_propagation/job.h"

namespace {

namespace atlas = dns_propagation::atlas;
using atlas_test::ok;
using atlas_test::ScriptedHttp;
using Method = atlas::HttpRequest::Method;

// A client together with what it depends on. api comes last because its initialiser uses http and
// key, which must be constructed by then. The stop callback captures this, so an Api has to stay
// where it was made: a copy would still ask the first object's flag.
struct Api {
  ScriptedHttp http;
  atlas::ApiKey key{atlas_test::KEY, "the test"};
  bool keyed = true;
  bool stop = false;
  atlas::AtlasApi api{http, atlas::parse_api_base(atlas_test::BASE), &key, [this] { return stop; }};
};

// Gives the message of the ApiError that f throws. Other exceptions pass through and fail the
// test, and the fixed text for no error makes a missing refusal show up as a plain string
// mismatch.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const atlas::ApiError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(AtlasApi, CreatesAndReadsAtTheDocumentedPaths) {
  Api a;
  a.http.on(Method::post, std::string(atlas_test::BASE) + "/measurements/",
            atlas::HttpResponse{201, R"({"measurements": [1000001]})", std::nullopt});
  a.http.on(Method::get, std::string(atlas_test::BASE) + "/measurements/1000001/results/",
            ok(atlas_test::recorded("results.json")));
  a.http.on(Method::get, std::string(atlas_test::BASE) + "/measurements/1000001/",
            ok(atlas_test::recorded("measurement.json")));
  EXPECT_EQ(a.api.create({{"definitions", nlohmann::ordered_json::array()}}), 1000001u);
  EXPECT_EQ(a.api.status(1000001).status_name, "Stopped");
  EXPECT_EQ(a.api.results(1000001).size(), 30u);
  // Three calls make three requests, in the order create, status, results; the indexes below rely
  // on that.
  ASSERT_EQ(a.http.sent.size(), 3u);
  EXPECT_EQ(a.http.sent[0].body, R"({"definitions":[]})");
  EXPECT_EQ(a.http.sent[2].url,
            std::string(atlas_test::BASE) + "/measurements/1000001/results/?format=json");
  for (const atlas_test::Sent& s : a.http.sent) {
    EXPECT_TRUE(s.keyed);
    // The key travels beside the request, never in its URL or body.
    EXPECT_EQ(s.url.find(atlas_test::KEY), std::string::npos);
    EXPECT_EQ(s.body.find(atlas_test::KEY), std::string::npos);
  }
  EXPECT_EQ(a.http.last_key, atlas_test::KEY);
}

TEST(AtlasApi, TurnsEachRefusalIntoOneLine) {
  struct Row {
    long status;
    std::optional<long> retry_after;
    std::string body, line;
  };
  // The detail is found both under "error" and at the top level. 429 comes with and without a
  // waiting time, a 503 body that is not JSON stays out of the message, and a redirect is reported
  // as an unexpected reply.
  const Row rows[] = {
      {400,
       {},
       R"({"error": {"detail": "Not a valid choice."}})",
       "RIPE Atlas: reading measurement 5: the API refused the request (400 Bad Request): Not a "
       "valid choice."},
      {401,
       {},
       "",
       "RIPE Atlas: reading measurement 5: the key was not accepted (401 "
       "Unauthorized); check RIPE_ATLAS_KEY or --atlas-key-file"},
      {403,
       {},
       R"({"detail": "no permission"})",
       "RIPE Atlas: reading measurement 5: not allowed (403 Forbidden): the key is unknown or "
       "lacks the permission, or the measurement is not public: no permission"},
      {404,
       {},
       R"({"detail": "Not found."})",
       "RIPE Atlas: reading measurement 5: not found (404): Not found."},
      {429, 30, "",
       "RIPE Atlas: reading measurement 5: too many requests (429 Too Many "
       "Requests); RIPE Atlas asks to wait 30 s before the next"},
      {429,
       {},
       "",
       "RIPE Atlas: reading measurement 5: too many requests (429 Too Many "
       "Requests); wait a while before the next"},
      {503,
       {},
       "<html>",
       "RIPE Atlas: reading measurement 5: the API failed (HTTP 503); try again later"},
      {302, {}, "", "RIPE Atlas: reading measurement 5: unexpected reply (HTTP 302)"},
      // A reply that repeats the key has it redacted.
      {400,
       {},
       std::string(R"({"detail": "bad header Key )") + atlas_test::KEY + "\"}",
       "RIPE Atlas: reading measurement 5: the API refused the request (400 Bad Request): bad "
       "header Key [key redacted]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    // A new Api for each row, so the reply scripted for one status cannot answer for the next.
    Api a;
    a.http.on(Method::get, atlas_test::BASE,
              atlas::HttpResponse{row.status, row.body, row.retry_after});
    EXPECT_EQ(error_of([&] { a.api.status(5); }), row.line);
  }
  Api a;
  // Here the transport itself fails, with no status at all. The message keeps its text behind the
  // same kind of prefix, which names the request that was being made.
  a.http.on(Method::get, atlas_test::BASE, [](const atlas::HttpRequest&) -> atlas::HttpResponse {
    throw atlas::HttpError("SSL certificate problem: unable to get local issuer certificate");
  });
  EXPECT_EQ(error_of([&] { a.api.results(5); }),
            "RIPE Atlas: reading the results of measurement 5: SSL certificate problem: unable "
            "to get local issuer certificate");
  // The handler still throws HttpError, so JobStopped comes out only if the stop request takes
  // precedence over a transport failure.
  a.stop = true;
  EXPECT_THROW(a.api.results(5), dns_propagation::JobStopped);
}

// Both replies arrive with a good status and are refused for their content: the first has the
// right type but the wrong id, the second the right id but the wrong type.
TEST(AtlasApi, RefusesAReplyAboutAnotherMeasurementOrType) {
  Api a;
  a.http.on(Method::get, std::string(atlas_test::BASE) + "/measurements/6/",
            ok(R"({"id": 7, "type": "dns"})"));
  a.http.on(Method::get, std::string(atlas_test::BASE) + "/measurements/8/",
            ok(R"({"id": 8, "type": "ping"})"));
  EXPECT_EQ(error_of([&] { a.api.status(6); }),
            "RIPE Atlas: reading measurement 6: the reply is about measurement 7");
  EXPECT_EQ(error_of([&] { a.api.status(8); }),
            "RIPE Atlas: reading measurement 8: it is a ping measurement, not a DNS one");
}

TEST(AtlasApi, AsksForProbesInBatchesAndFollowsPagesOnlyUnderTheBase) {
  Api a;
  int pages = 0;
  a.http.on(
      Method::get, std::string(atlas_test::BASE) + "/probes/", [&](const atlas::HttpRequest& r) {
        ++pages;
        const bool first = r.url.find("page=2") == std::string::npos &&
                           r.url.find("elsewhere") == std::string::npos;
        // The count runs over all batches. Request 1 is told of page 2 under the base, request 2
        // of a page on another host, and requests 3 and 4, which start the other two batches, get
        // null.
        const std::string next = pages == 1   ? std::string(atlas_test::BASE) + "/probes/?page=2"
                                 : pages == 2 ? "https://elsewhere.test/api/v2/probes/?page=3"
                                              : "";
        return ok(R"({"next": )" + (next.empty() ? "null" : "\"" + next + "\"") +
                  R"(, "results": [{"id": )" + std::to_string(first ? 1 : 250) +
                  R"(, "country_code": "NL"}, {"id": 99999}]})");
      });
  std::vector<std::uint64_t> ids;
  // 250 distinct ids in batches of 100 make three batches: 1 to 100, 101 to 200 and 201 to 250.
  for (std::uint64_t i = 1; i <= 250; ++i) ids.push_back(i);
  ids.push_back(1);  // asked for once however often it reported
  const std::vector<atlas::ProbeInfo> probes = a.api.probes(ids);
  // Page 1 with its next page under the base, then the page elsewhere is not
  // followed; then the second and third batches of ids.
  EXPECT_EQ(pages, 4);
  // sent[0] is the first batch, ending at id 100, and sent[1] its second page, so the batch
  // starting at 101 is sent[2].
  EXPECT_NE(a.http.sent[0].url.find("id__in=1,2,3,"), std::string::npos);
  EXPECT_NE(a.http.sent[0].url.find(",100&page_size=100"), std::string::npos);
  EXPECT_NE(a.http.sent[2].url.find("id__in=101,"), std::string::npos);
  for (const atlas_test::Sent& s : a.http.sent)
    EXPECT_EQ(s.url.find("elsewhere"), std::string::npos);
  // Probes that were not asked for are dropped.
  for (const atlas::ProbeInfo& p : probes) EXPECT_NE(p.id, 99999u);
}

// A clock for collect that moves by the length of each pause instead of sleeping, and a record of
// the progress texts. The hooks capture this, so the object must outlive the call they are passed
// to.
struct Clocked {
  std::chrono::steady_clock::time_point now{};
  atlas::WaitHooks hooks() {
    atlas::WaitHooks h;
    h.pause = [this](std::chrono::milliseconds ms) { now += ms; };
    h.now = [this] { return now; };
    h.progress = [this](const std::string& text) { shown.push_back(text); };
    return h;
  }
  std::vector<std::string> shown;
};

TEST(Collect, WaitsUntilEveryScheduledProbeHasReported) {
  Api a;
  int reads = 0;
  a.http.on(Method::get, std::string(atlas_test::BASE) + "/measurements/1000001/results/",
            [&](const atlas::HttpRequest&) {
              ++reads;
              // Empty at reads 1 and 2, complete at read 3: that makes two pauses, hence two
              // polling intervals on the clock and two progress texts.
              return ok(reads < 3 ? "[]" : atlas_test::recorded("results.json"));
            });
  // The status stays "Ongoing" throughout, so finished comes from all 24 scheduled probes having
  // reported and not from the status name.
  a.http.on(Method::get, std::string(atlas_test::BASE) + "/measurements/1000001/",
            ok(R"({"id": 1000001, "type": "dns", "status": {"id": 2, "name": "Ongoing"},
                   "probes_requested": 24, "probes_scheduled": 24, "is_all_scheduled": true})"));
  a.http.on(Method::get, std::string(atlas_test::BASE) + "/probes/",
            ok(atlas_test::recorded("probes.json")));
  Clocked clock;
  const atlas::Collected c =
      atlas::collect(a.api, 1000001, std::chrono::seconds(300), {}, clock.hooks());
  EXPECT_TRUE(c.measurement.finished);
  // More answers than probes: 30 answers stand against 24 probes, so the two counts must not be
  // used for one another.
  EXPECT_EQ(c.answers.size(), 30u);
  EXPECT_EQ(c.probes.size(), 24u);
  EXPECT_EQ(clock.now.time_since_epoch(), 2 * atlas::POLL);
  ASSERT_EQ(clock.shown.size(), 2u);
  EXPECT_EQ(
      clock.shown[0],
      "waiting for RIPE Atlas measurement 1000001: 0 of 24 probes reported, 300 s left\u2026");
  // Each request's limit draws on the wait, but never below MIN_REQUEST.
  EXPECT_EQ(a.http.sent.front().limits.whole, std::chrono::seconds(30));
}

TEST(Collect, JudgesWhatCameInOnceTheWaitIsOver) {
  Api a;
  a.http.on(Method::get, std::string(atlas_test::BASE) + "/measurements/1000001/results/",
            ok(R"([{"prb_id": 6000, "type": "dns", "result": {"abuf": ""}}])"));
  // One probe of the 50 requested has reported, so the wait can end only by running out. The reply
  // names no type, which is accepted, unlike a type other than DNS.
  a.http.on(
      Method::get, std::string(atlas_test::BASE) + "/measurements/1000001/",
      ok(R"({"id": 1000001, "status": {"id": 1, "name": "Scheduled"}, "probes_requested": 50})"));
  a.http.on(Method::get, std::string(atlas_test::BASE) + "/probes/", ok(R"({"results": []})"));
  Clocked clock;
  const atlas::Collected c =
      atlas::collect(a.api, 1000001, std::chrono::seconds(12), {}, clock.hooks());
  EXPECT_FALSE(c.measurement.finished);
  EXPECT_EQ(c.measurement.probes_requested, 50);
  // 12 s is not a multiple of the interval: the pauses are 5, 5 and then 2 s, so the clock stops
  // at the deadline and does not run on to 15.
  EXPECT_EQ(clock.now.time_since_epoch(), std::chrono::seconds(12));
  // Reads at 0, 5, 10 and 12 s: the last at the deadline itself.
  EXPECT_EQ(std::count_if(a.http.sent.begin(), a.http.sent.end(),
                          [](const atlas_test::Sent& s) {
                            // Status and probe requests are recorded in the same list, so the
                            // reads of the results are picked out by their path.
                            return s.url.find("/results/") != std::string::npos;
                          }),
            4);
  // No time is left by the last request, which still gets the minimum and not a limit of zero.
  EXPECT_EQ(a.http.sent.back().limits.whole, atlas::MIN_REQUEST);
}

}  // namespace
