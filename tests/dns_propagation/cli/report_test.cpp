#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorcore/theme.h"
#include "tests/dns_propagation/cli/fixtures.h"
#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/cli/report.h"

namespace {

using namespace dnsprop_test;
using namespace dns_propagation::cli;
using nlohmann::ordered_json;

// Three kinds of row, of three name widths, with every cell present once.
Lookup mixed_run() {
  return make_run({answered("Cloudflare", "1.1.1.1", {"192.0.2.1", "192.0.2.10"}),
                   answered("Google", "8.8.8.8", {}),
                   failed("Your resolver 2", "10.53.0.2", "no answer within 4s")},
                  {timing(300, 12345), timing(std::nullopt, 400), timing(std::nullopt, 4000000)});
}

std::string without_sgr(std::string s) {
  for (std::size_t at; (at = s.find('\x1b')) != std::string::npos;)
    s.erase(at, s.find('m', at) - at + 1);
  return s;
}

TEST(Sgr, MapsThemeHexToTrueColour) {
  EXPECT_EQ(sgr(quorcore::theme::GOOD), "\x1b[38;2;52;211;153m");
  EXPECT_EQ(sgr("#ff6b6b"), "\x1b[38;2;255;107;107m");
  for (const char* bad : {"", "34D399", "#34D39", "#34D3999", "#GG0000"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(sgr(bad), "");
    EXPECT_EQ(paint("x", bad, true), "x");
  }
  EXPECT_EQ(paint("x", quorcore::theme::BAD, false), "x");
  EXPECT_EQ(paint("x", quorcore::theme::BAD, true), "\x1b[38;2;255;107;107mx\x1b[0m");
}

TEST(FormatMs, GivesTenthsOnlyBelowTenMilliseconds) {
  const std::vector<std::pair<long long, std::string>> rows = {
      {0, "<0.1 ms"},   {49, "<0.1 ms"}, {50, "0.1 ms"},   {400, "0.4 ms"},
      {9949, "9.9 ms"}, {9950, "10 ms"}, {12345, "12 ms"}, {4000000, "4000 ms"},
  };
  for (const auto& [us, text] : rows)
    EXPECT_EQ(format_ms(std::chrono::microseconds(us)), text) << us;
}

TEST(TableLines, AlignsEveryColumnAndShowsEachKindOfRow) {
  const std::vector<std::string> expected = {
      "Cloudflare       1.1.1.1    192.0.2.1 | 192.0.2.10   ttl 300    12 ms",
      "Google           8.8.8.8    no records of this type            0.4 ms",
      "Your resolver 2  10.53.0.2  no answer within 4s               4000 ms",
  };
  EXPECT_EQ(table_lines(mixed_run(), false), expected);
}

TEST(TableLines, PaintsOnlyTheNamesAndKeepsTheAlignment) {
  const std::vector<std::string> plain = table_lines(mixed_run(), false);
  const std::vector<std::string> painted = table_lines(mixed_run(), true);
  ASSERT_EQ(painted.size(), plain.size());
  EXPECT_TRUE(painted[0].starts_with(sgr(quorcore::theme::GOOD) + "Cloudflare" +
                                     std::string(SGR_RESET) + "       1.1.1.1"));
  EXPECT_TRUE(painted[1].starts_with(sgr(quorcore::theme::AMBER) + "Google"));
  EXPECT_TRUE(painted[2].starts_with(sgr(quorcore::theme::BAD) + "Your resolver 2"));
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(without_sgr(painted[i]), plain[i]);
}

TEST(TableLines, LetsAVeryLongAnswerRunPastItsColumn) {
  const std::string key(70, 'k');
  const Lookup run =
      make_run({answered("A", "1.1.1.1", {"short"}), answered("B", "8.8.8.8", {key})},
               {timing(60, 1000), timing(3600, 2000)});
  const std::vector<std::string> expected = {
      "A  1.1.1.1  short  ttl 60    1.0 ms",
      "B  8.8.8.8  " + key + "  ttl 3600  2.0 ms",
  };
  EXPECT_EQ(table_lines(run, false), expected);
}

TEST(TableLines, CountsCharactersNotBytesAndDefusesControlCharacters) {
  const Lookup run = make_run(
      {answered("A", "1.1.1.1", {"caf\u00E9"}), answered("B", "8.8.8.8", {"ab\x1b]0;pwned\x07"}),
       answered("C", "9.9.9.9", {std::string("bad \xC3 byte")})},
      {timing(5, 1000), timing(5, 1000), timing(5, 1000)});
  const std::vector<std::string> expected = {
      "A  1.1.1.1  caf\u00E9                ttl 5  1.0 ms",
      "B  8.8.8.8  ab\\x1B]0;pwned\\x07  ttl 5  1.0 ms",
      "C  9.9.9.9  bad \uFFFD byte          ttl 5  1.0 ms",
  };
  EXPECT_EQ(table_lines(run, false), expected);
}

TEST(TableLines, DropsTheTtlColumnWhenNoResolverHadRecords) {
  const Lookup run =
      make_run({failed("Cloudflare", "1.1.1.1", "refused"), failed("Google", "8.8.8.8", "refused")},
               {timing(std::nullopt, 1000), timing(std::nullopt, 20000)});
  const std::vector<std::string> expected = {
      "Cloudflare  1.1.1.1  refused  1.0 ms",
      "Google      8.8.8.8  refused   20 ms",
  };
  EXPECT_EQ(table_lines(run, false), expected);
}

TEST(Printable, EscapesWhatCouldSteerATerminal) {
  EXPECT_EQ(printable("plain caf\u00E9 \u00D7"), "plain caf\u00E9 \u00D7");
  EXPECT_EQ(printable("a\tb\nc\x7f"), "a\\x09b\\x0Ac\\x7F");
  EXPECT_EQ(printable("\u009B31m \u2028 \u202Eevil"), "\\u009B31m \\u2028 \\u202Eevil");
  EXPECT_EQ(shown("abcdef", 3), "'abc\u2026'");
  EXPECT_EQ(shown("abc", 3), "'abc'");
}

TEST(VerdictLines, GivesHeadlineDisagreementAndSummary) {
  const Lookup run = make_run(
      {answered("Cloudflare", "1.1.1.1", {"192.0.2.1"}),
       answered("Google", "8.8.8.8", {"192.0.2.9"}), answered("Quad9", "9.9.9.9", {"192.0.2.9"}),
       failed("OpenDNS", "208.67.222.222", "refused")},
      {});
  const std::vector<std::string> expected = {
      "Disagreement \u2014 2 different answers",
      "2\u00D7  192.0.2.9",
      "        Google, Quad9",
      "1\u00D7  192.0.2.1",
      "        Cloudflare",
      "3 of 4 resolvers answered.",
  };
  EXPECT_EQ(verdict_lines(run.verdict, false), expected);
  const std::vector<std::string> painted = verdict_lines(run.verdict, true);
  const std::string warn = sgr(quorcore::theme::WARN);
  EXPECT_EQ(painted.front(), warn + expected.front() + std::string(SGR_RESET));
  EXPECT_EQ(painted[1], expected[1]);
  EXPECT_EQ(painted.back(), warn + expected.back() + std::string(SGR_RESET));
}

TEST(ReportLines, PutsABlankLineBetweenTableAndVerdict) {
  const Lookup run = make_run(
      {answered("Cloudflare", "1.1.1.1", {"192.0.2.1"}),
       answered("Google", "8.8.8.8", {"192.0.2.1"}), failed("Quad9", "9.9.9.9", "refused")},
      {timing(300, 1000), timing(300, 1000), timing(std::nullopt, 1000)});
  const std::vector<std::string> lines = report_lines(run, false);
  ASSERT_EQ(lines.size(), 3u + 1u + 2u);
  EXPECT_EQ(lines[2], "Quad9       9.9.9.9  refused             1.0 ms");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Agreed \u2014 2 of 3 resolvers");
  EXPECT_EQ(lines[5], "2 of 3 resolvers answered.");
}

TEST(ToJson, HasTheDocumentedShape) {
  const ordered_json expected = ordered_json::parse(R"json({
    "domain": "propagation.test",
    "type": "A",
    "results": [
      {"name": "Cloudflare", "ip": "1.1.1.1", "ok": true, "answers": ["192.0.2.1", "192.0.2.10"],
       "error": null, "min_ttl": 300, "ms": 12.3, "expires_in": null, "transport": "udp",
       "source": "public", "edns": null, "validated": false, "signed": null, "ede": [],
       "nsid": null, "identity": null, "subnet": null},
      {"name": "Google", "ip": "8.8.8.8", "ok": true, "answers": [], "error": null, "min_ttl": null,
       "ms": 0.4, "expires_in": null, "transport": "udp", "source": "public", "edns": null,
       "validated": false, "signed": null, "ede": [], "nsid": null, "identity": null,
       "subnet": null},
      {"name": "Your resolver 2", "ip": "10.53.0.2", "ok": false, "answers": [],
       "error": "no answer within 4s", "min_ttl": null, "ms": 4000.0, "expires_in": null,
       "transport": null, "source": "public", "edns": null, "validated": null, "signed": null,
       "ede": [], "nsid": null, "identity": null, "subnet": null}
    ],
    "verdict": {
      "consistent": false,
      "headline": "Disagreement \u2014 2 different answers",
      "detail": "Resolvers are returning different results, which normally means a recent change is still propagating. Wait for the record's TTL and check again.",
      "groups": [
        {"answer": "192.0.2.1 | 192.0.2.10", "resolvers": ["Cloudflare"], "current": null},
        {"answer": "(no records)", "resolvers": ["Google"], "current": null}
      ],
      "summary": "2 of 3 resolvers answered.",
      "answered": 2,
      "asked": 3,
      "all_current_by": null
    },
    "expected": null,
    "authoritative": null
  })json");
  const ordered_json doc = to_json(mixed_run());
  EXPECT_EQ(doc, expected) << doc.dump(2);
}

TEST(TableLines, MarksAnswersThatCameOverTcpInAColumnOfTheirOwn) {
  using quorcore::dnsq::Transport;
  const Lookup run = make_run(
      {answered("Cloudflare", "1.1.1.1", {"v=spf1 -all"}),
       answered("Google", "8.8.8.8", {"v=spf1 -all"}),
       failed("Quad9", "9.9.9.9", "reply truncated (needs TCP); over TCP: Connection refused")},
      {timing(300, 1000, Transport::tcp), timing(300, 2000), timing(std::nullopt, 3000)});
  const std::vector<std::string> expected = {
      "Cloudflare  1.1.1.1  v=spf1 -all                                                ttl 300  "
      "TCP  1.0 ms",
      "Google      8.8.8.8  v=spf1 -all                                                ttl 300     "
      "  "
      "2.0 ms",
      "Quad9       9.9.9.9  reply truncated (needs TCP); over TCP: Connection refused              "
      "  "
      "3.0 ms",
  };
  EXPECT_EQ(table_lines(run, false), expected);
  const ordered_json doc = to_json(run);
  EXPECT_EQ(doc["results"][0]["transport"], "tcp");
  EXPECT_EQ(doc["results"][1]["transport"], "udp");
  EXPECT_TRUE(doc["results"][2]["transport"].is_null());
}

TEST(TableLines, CountsATtlWithItsTopBitSetAsZero) {
  Lookup run = make_run({answered("Cloudflare", "1.1.1.1", {"192.0.2.1", "192.0.2.2"})},
                        {timing(300, 1000)});
  run.outcomes[0].asked.reply->answers[1].ttl = 0x80000001U;
  EXPECT_EQ(min_ttl(run.outcomes[0]), 0u);
  EXPECT_NE(table_lines(run, false)[0].find("  ttl 0  "), std::string::npos);
  EXPECT_EQ(to_json(run)["results"][0]["min_ttl"], 0);
  run.outcomes[0].asked.reply->answers[1].ttl = 0x7FFFFFFFU;
  EXPECT_EQ(min_ttl(run.outcomes[0]), 300u);
}

TEST(ToJson, WritesThroughTheProjectWriterPrettyOrOnOneLine) {
  Lookup run = mixed_run();
  run.outcomes[0].result.answers = {"line\nbreak", "caf\u00E9"};
  const ordered_json doc = to_json(run);

  const std::string pretty = json_document(doc);
  EXPECT_TRUE(pretty.starts_with("{\n  \"domain\": \"propagation.test\",\n"));
  EXPECT_EQ(ordered_json::parse(pretty), doc);

  const std::string line = one_line_json(doc);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_TRUE(line.starts_with(
      "{\"domain\": \"propagation.test\",\"type\": \"A\",\"results\": [{\"name\""));
  EXPECT_NE(line.find(R"("line\nbreak")"), std::string::npos);
  EXPECT_NE(line.find(R"("caf\u00e9")"), std::string::npos);
  EXPECT_EQ(ordered_json::parse(line), doc);
}

}  // namespace
