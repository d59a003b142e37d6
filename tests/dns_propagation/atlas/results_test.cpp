#include <gtest/gtest.h>

#include "tests/dns_propagation/atlas/scripted_http.h"
#include "tests/support/packet_builder.h"
#include "tools/dns_propagation/atlas/base64.h"
#include "tools/dns_propagation/atlas/results.h"

namespace {

namespace atlas = dns_propagation::atlas;

TEST(Base64, DecodesOnlyTheStandardEncoding) {
  struct Row {
    const char* text;
    std::optional<std::string> want;
  };
  const Row rows[] = {
      {"", std::string()},         {"QQ==", std::string("A")},
      {"QUI=", std::string("AB")}, {"QUJD", std::string("ABC")},
      {"QUI", std::string("AB")},  // unpadded
      {"QQ", std::string("A")},    {"Q", std::nullopt},
      {"QR==", std::nullopt},  // bits after the last byte
      {"QUJ=D", std::nullopt},     {"====", std::nullopt},
      {"QU\nJD", std::nullopt},    {"QU-D", std::nullopt},  // the URL alphabet
      {"QUJD====", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto got = atlas::decode_base64(row.text);
    ASSERT_EQ(got.has_value(), row.want.has_value());
    if (got) {
      EXPECT_EQ(std::string(got->begin(), got->end()), *row.want);
    }
  }
}

TEST(ReadResults, DecodesEveryRecordedReplyWithTheClientsParser) {
  const std::vector<atlas::ProbeAnswer> answers =
      atlas::read_results(atlas_test::recorded("results.json"));
  // 24 probes, five with a second resolver, one resolver that timed out.
  ASSERT_EQ(answers.size(), 30u);
  const atlas::ProbeAnswer& first = answers[0];
  EXPECT_EQ(first.probe, 6000u);
  EXPECT_EQ(first.resolver, "1.1.1.1");
  ASSERT_TRUE(first.reply);
  ASSERT_EQ(first.reply->answers.size(), 1u);
  EXPECT_EQ(first.reply->answers[0].text, "192.0.2.1");
  EXPECT_EQ(first.reply->answers[0].ttl, 12u);
  EXPECT_GT(first.rt.count(), 0);
  EXPECT_EQ(first.reply->elapsed, first.rt);
  EXPECT_TRUE(first.time);
  const auto timed_out = std::find_if(answers.begin(), answers.end(),
                                      [](const atlas::ProbeAnswer& a) { return !a.reply; });
  ASSERT_NE(timed_out, answers.end());
  EXPECT_EQ(timed_out->probe, 6007u);
  EXPECT_EQ(timed_out->resolver, "10.53.9.1");
  EXPECT_EQ(timed_out->error, "no answer within 4s");
}

std::string b64(const std::vector<std::uint8_t>& bytes) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += {A[v >> 18], A[(v >> 12) & 63], A[(v >> 6) & 63], A[v & 63]};
  }
  if (i + 1 == bytes.size()) out += {A[bytes[i] >> 2], A[(bytes[i] & 3) << 4], '=', '='};
  if (i + 2 == bytes.size()) {
    const unsigned v = (bytes[i] << 8) | bytes[i + 1];
    out += {A[v >> 10], A[(v >> 4) & 63], A[(v << 2) & 63], '='};
  }
  return out;
}

TEST(ReadResults, GivesEachOddResultAnErrorOfItsOwn) {
  using dns_test::Reply;
  const std::string nxdomain = b64(
      Reply(1, 0x8183)
          .question("gone.test", 1)
          .authority("test", 6,
                     dns_test::name("ns.test") + dns_test::name("host.test") + dns_test::u32(1) +
                         dns_test::u32(2) + dns_test::u32(3) + dns_test::u32(4) + dns_test::u32(5),
                     30)
          .bytes());
  const std::string cut =
      b64(Reply(1).question("a.test", 1).answer("a.test", 1, dns_test::a("192.0.2.1")).bytes())
          .substr(0, 40);
  const std::string body = R"([
    {"prb_id": 1, "type": "dns", "result": {"rt": 5.5, "abuf": ")" +
                           nxdomain + R"("}, "dst_addr": "192.0.2.53"},
    {"prb_id": 2, "type": "ping"},
    {"type": "dns", "resultset": []},
    {"prb_id": 3, "resultset": []},
    {"prb_id": 4, "resultset": [{"dst_addr": "192.0.2.1", "result": {"rt": 1}},
                                {"result": {"abuf": "not base64!"}},
                                {"result": {"abuf": "bm90IEROUw=="}},
                                {"result": {"abuf": ")" +
                           cut + R"("}},
                                {"error": {"socket": "connect failed: Network unreachable"}},
                                {"proto": "TCP", "result": {"abuf": ")" +
                           nxdomain + R"("}},
                                {"nothing": true}]}
  ])";
  const auto answers = atlas::read_results(body);
  ASSERT_EQ(answers.size(), 10u);
  ASSERT_TRUE(answers[0].reply);
  EXPECT_EQ(answers[0].reply->rcode, 3);
  EXPECT_EQ(answers[0].reply->authority.size(), 1u);
  EXPECT_EQ(answers[0].rt, std::chrono::microseconds(5500));
  EXPECT_EQ(answers[1].error, "not a DNS result");
  EXPECT_EQ(answers[2].probe, 3u);
  EXPECT_EQ(answers[2].error, "the probe has no resolver");
  EXPECT_EQ(answers[3].error, "the result holds no raw reply (abuf)");
  EXPECT_EQ(answers[4].error, "the raw reply (abuf) is not base64");
  EXPECT_EQ(answers[5].error, "unreadable reply: short reply");
  EXPECT_EQ(answers[6].error.rfind("unreadable reply: ", 0), 0u);
  EXPECT_EQ(answers[7].error, "socket: connect failed: Network unreachable");
  ASSERT_TRUE(answers[8].reply);
  EXPECT_EQ(answers[8].reply->transport, quorcore::dnsq::Transport::tcp);
  EXPECT_EQ(answers[9].error, "the probe gave neither a reply nor an error");
  for (const char* bad : {"", "{}", "[1", "{\"prb_id\": 1}", "\"text\""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(atlas::read_results(bad), atlas::ReplyError);
  }
}

TEST(ReadStatus, ReadsTheMeasurementObject) {
  const atlas::MeasurementStatus s = atlas::read_status(atlas_test::recorded("measurement.json"));
  EXPECT_EQ(s.id, 1000001u);
  EXPECT_EQ(s.type, "dns");
  EXPECT_EQ(s.status_id, 4);
  EXPECT_EQ(s.status_name, "Stopped");
  EXPECT_TRUE(s.ended());
  EXPECT_TRUE(s.is_public);
  EXPECT_EQ(s.probes_requested, 24);
  EXPECT_EQ(s.credits_per_result, 20.0);
  EXPECT_EQ(s.query_argument, "propagation.test");
  EXPECT_EQ(s.query_type, "A");
  const auto ongoing = atlas::read_status(R"({"id": 7, "type": {"id": 8, "name": "dns"},
      "status": {"id": 2, "name": "Ongoing"}, "probes_scheduled": -1, "credits_per_result": -5})");
  EXPECT_FALSE(ongoing.ended());
  EXPECT_EQ(ongoing.type, "dns");
  EXPECT_FALSE(ongoing.probes_scheduled);
  EXPECT_FALSE(ongoing.credits_per_result);
  EXPECT_THROW(atlas::read_status(R"({"type": "dns"})"), atlas::ReplyError);
  EXPECT_THROW(atlas::read_status("[]"), atlas::ReplyError);
}

TEST(ReadProbes, KeepsCountriesAndNetworksItCanRead) {
  const atlas::ProbePage page =
      atlas::read_probes(R"({"next": "https://atlas.test/api/v2/probes/?page=2",
      "results": [{"id": 1, "country_code": "de", "asn_v4": 3320, "asn_v6": null},
                  {"id": 2, "country_code": "D\u00c9", "asn_v4": 0, "asn_v6": 4294967296},
                  {"country_code": "FR"}, {"id": 3, "asn_v6": 64500}]})");
  ASSERT_EQ(page.probes.size(), 3u);
  EXPECT_EQ(page.probes[0], (atlas::ProbeInfo{1, "DE", 3320, std::nullopt}));
  EXPECT_EQ(page.probes[1], (atlas::ProbeInfo{2, "", std::nullopt, std::nullopt}));
  EXPECT_EQ(page.probes[2], (atlas::ProbeInfo{3, "", std::nullopt, 64500}));
  EXPECT_EQ(page.next, "https://atlas.test/api/v2/probes/?page=2");
  EXPECT_THROW(atlas::read_probes(R"({"count": 0})"), atlas::ReplyError);
}

TEST(ReadCreated, TakesTheFirstMeasurement) {
  EXPECT_EQ(atlas::read_created(R"({"measurements": [1234, 5678]})"), 1234u);
  for (const char* bad : {R"({"measurements": []})", R"({"measurements": ["1"]})", "[]", "{"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(atlas::read_created(bad), atlas::ReplyError);
  }
}

TEST(ErrorDetail, JoinsTheApisOwnWords) {
  EXPECT_EQ(atlas::error_detail(R"({"error": {"status": 400, "title": "Bad Request",
      "detail": "There was a problem with your request",
      "errors": [{"source": {"pointer": "/definitions/0/query_type"}, "detail": "Not a valid choice."}]}})"),
            "There was a problem with your request; Not a valid choice.");
  EXPECT_EQ(atlas::error_detail(R"({"detail": "Invalid token."})"), "Invalid token.");
  EXPECT_EQ(atlas::error_detail(R"({"error": {"title": "Forbidden"}})"), "Forbidden");
  EXPECT_EQ(atlas::error_detail("<html>busy</html>"), "");
  EXPECT_EQ(atlas::error_detail(R"({"detail": ")" + std::string(500, 'x') + R"("})").size(),
            atlas::MAX_PROBE_ERROR);
}

}  // namespace
