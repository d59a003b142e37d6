/*
 * Checks the text and JSON that a finished lookup is turned into, mostly against exact literals.
 * The tests build a Lookup from results and timings with make_run, some add a target that answers
 * are judged against, and then they hand it to the table, short, verdict, report or JSON
 * functions. A Style carries the colour depth and the terminal width; an empty one gives plain,
 * uncut lines, which are the yardstick for the painted and cut ones. The smaller pieces those
 * lines rest on, such as colour codes, times and escaping, have tests of their own. Spacing in the
 * expected strings is part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorcore/text.h"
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
  // Results and timings are matched by position, and a timing is a TTL and a duration in
  // microseconds: 12345 shows as "12 ms" in the table and 12.3 in JSON. The table, painting and
  // JSON tests share this run, so a changed value here changes their expected text too.
  return make_run({answered("Cloudflare", "1.1.1.1", {"192.0.2.1", "192.0.2.10"}),
                   answered("Google", "8.8.8.8", {}),
                   failed("Your resolver 2", "10.53.0.2", "no answer within 4s")},
                  {timing(300, 12345), timing(std::nullopt, 400), timed_out(4000000)});
}

// Sets no width, so painted lines stay uncut and can be compared with those of an empty Style.
const Style PAINTED{ColourDepth::truecolor};

// Removes the text from each escape character up to and including the next "m". For "\x1b[0m" at
// position 0 the "m" is at 3, so 3 - 0 + 1 = 4 characters go. The input must hold no escape
// sequence that lacks a closing "m".
std::string without_sgr(std::string s) {
  for (std::size_t at; (at = s.find('\x1b')) != std::string::npos;)
    s.erase(at, s.find('m', at) - at + 1);
  return s;
}

// A colour must be "#" and six hex digits, in either case: ff6b6b gives 255, 107, 107. Anything
// else gives an empty code, and paint then returns the text without a reset either, so a bad
// colour costs the colour but leaves no stray bytes.
TEST(Sgr, MapsThemeHexToTrueColour) {
  EXPECT_EQ(sgr(quorcore::theme::GOOD), "\x1b[38;2;52;211;153m");
  EXPECT_EQ(sgr("#ff6b6b"), "\x1b[38;2;255;107;107m");
  for (const char* bad : {"", "34D399", "#34D39", "#34D3999", "#GG0000"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(sgr(bad), "");
    EXPECT_EQ(paint("x", bad, ColourDepth::truecolor), "x");
  }
  // With depth none even a valid colour adds nothing, so callers can paint without first asking
  // whether colour is on.
  EXPECT_EQ(paint("x", quorcore::theme::BAD, ColourDepth::none), "x");
  EXPECT_EQ(paint("x", quorcore::theme::BAD, ColourDepth::truecolor),
            "\x1b[38;2;255;107;107mx\x1b[0m");
}

// 16 colours by hue, so that the theme's mint reads green and its amber
// yellow on any terminal.
TEST(Sgr, GivesTheBasicColourOfTheHueInSixteenColours) {
  using quorcore::theme::BAD;
  using quorcore::theme::CYAN;
  using quorcore::theme::GOOD;
  using quorcore::theme::INK;
  using quorcore::theme::WARN;
  // The codes run from 31 for red to 37 for white. #FF9C6B has a hue of about 20 degrees, nearer
  // red at 0 than yellow at 60, so it is red. #ffffff has no hue and gives white. The theme's CYAN
  // comes out as blue, 34, while #00CCCC gives the real cyan, 36.
  const std::vector<std::pair<std::string_view, std::string>> rows = {
      {GOOD, "\x1b[32m"},      {WARN, "\x1b[33m"},      {BAD, "\x1b[31m"},
      {CYAN, "\x1b[34m"},      {INK, "\x1b[37m"},       {"#00CCCC", "\x1b[36m"},
      {"#CC33CC", "\x1b[35m"}, {"#FF9C6B", "\x1b[31m"}, {"#ffffff", "\x1b[37m"},
  };
  for (const auto& [hex, code] : rows) EXPECT_EQ(sgr(hex, ColourDepth::basic), code) << hex;
  EXPECT_EQ(paint("ok", GOOD, ColourDepth::basic), "\x1b[32mok\x1b[0m");
  // The check for a malformed colour holds at this depth as well.
  EXPECT_EQ(sgr("#34D39", ColourDepth::basic), "");
}

TEST(ColourDepth, FollowsTheChoiceTheTerminalAndTheEnvironment) {
  struct Row {
    const char* name;
    ColourChoice choice;
    bool terminal;
    // Filled in the order NO_COLOR, TERM, COLORTERM; an empty pair of braces leaves that variable
    // unset.
    ColourEnvironment environment;
    ColourDepth depth;
  };
  using C = ColourChoice;
  using D = ColourDepth;
  // The choice is looked at first: never gives no colour whatever else is set, and always skips
  // the terminal, NO_COLOR and TERM tests. With auto_ a terminal is needed, a dumb TERM turns
  // colour off, and so does NO_COLOR unless it is empty. Where colour is on, COLORTERM picks the
  // depth: "truecolor" and "24bit" raise it, and another value such as "yes" leaves it basic.
  const std::vector<Row> rows = {
      {"a terminal", C::auto_, true, {}, D::basic},
      {"a pipe", C::auto_, false, {}, D::none},
      {"NO_COLOR", C::auto_, true, {"1", {}, {}}, D::none},
      {"NO_COLOR empty", C::auto_, true, {"", {}, {}}, D::basic},
      {"a dumb terminal", C::auto_, true, {{}, "dumb", {}}, D::none},
      {"another terminal", C::auto_, true, {{}, "xterm-256color", {}}, D::basic},
      {"truecolor", C::auto_, true, {{}, "xterm", "truecolor"}, D::truecolor},
      {"24bit", C::auto_, true, {{}, {}, "24bit"}, D::truecolor},
      {"another COLORTERM", C::auto_, true, {{}, {}, "yes"}, D::basic},
      {"always into a pipe", C::always, false, {}, D::basic},
      {"always outranks NO_COLOR and dumb", C::always, false, {"1", "dumb", {}}, D::basic},
      {"always, in 24-bit", C::always, false, {{}, {}, "truecolor"}, D::truecolor},
      {"never on a terminal", C::never, true, {{}, {}, "truecolor"}, D::none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(colour_depth(row.choice, row.terminal, row.environment), row.depth);
  }
}

TEST(FormatMs, GivesTenthsOnlyBelowTenMilliseconds) {
  // The rows sit on both sides of each limit. 49 microseconds would round to 0.0, so it reads
  // "<0.1 ms", while 50 rounds up to 0.1. 9949 is still 9.9, but 9950 would round to 10.0 and so
  // already takes the form without tenths.
  const std::vector<std::pair<long long, std::string>> rows = {
      {0, "<0.1 ms"},   {49, "<0.1 ms"}, {50, "0.1 ms"},   {400, "0.4 ms"},
      {9949, "9.9 ms"}, {9950, "10 ms"}, {12345, "12 ms"}, {4000000, "4000 ms"},
  };
  for (const auto& [us, text] : rows)
    EXPECT_EQ(format_ms(std::chrono::microseconds(us)), text) << us;
}

TEST(TableLines, AlignsEveryColumnAndShowsEachKindOfRow) {
  // Cells are two spaces apart and padded to the widest in their column, here 23 characters for
  // "no records of this type". A row without a TTL keeps blanks in that place, and times are
  // aligned on the right so that their units line up.
  const std::vector<std::string> expected = {
      "Cloudflare       1.1.1.1    192.0.2.1 | 192.0.2.10   ttl 300    12 ms",
      "Google           8.8.8.8    no records of this type            0.4 ms",
      "Your resolver 2  10.53.0.2  no answer within 4s               4000 ms",
  };
  EXPECT_EQ(table_lines(mixed_run(), {}), expected);
}

// Green marks a resolver with records, amber one that answered with none, and red one that failed.
// The reset comes before the padding, and the escape codes must not count towards the width: with
// them stripped, each line has to equal its plain twin.
TEST(TableLines, PaintsOnlyTheNamesAndKeepsTheAlignment) {
  const std::vector<std::string> plain = table_lines(mixed_run(), {});
  const std::vector<std::string> painted = table_lines(mixed_run(), PAINTED);
  ASSERT_EQ(painted.size(), plain.size());
  EXPECT_TRUE(painted[0].starts_with(sgr(quorcore::theme::GOOD) + "Cloudflare" +
                                     std::string(SGR_RESET) + "       1.1.1.1"));
  EXPECT_TRUE(painted[1].starts_with(sgr(quorcore::theme::AMBER) + "Google"));
  EXPECT_TRUE(painted[2].starts_with(sgr(quorcore::theme::BAD) + "Your resolver 2"));
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(without_sgr(painted[i]), plain[i]);
}

// The 70-character key does not widen the answer column, or "short" would be followed by 65 more
// blanks. The cells after the key move right instead, so the TTLs of the two rows do not line up.
// With no width in the Style nothing is cut.
TEST(TableLines, LetsAVeryLongAnswerRunPastItsColumn) {
  const std::string key(70, 'k');
  const Lookup run =
      make_run({answered("A", "1.1.1.1", {"short"}), answered("B", "8.8.8.8", {key})},
               {timing(60, 1000), timing(3600, 2000)});
  const std::vector<std::string> expected = {
      "A  1.1.1.1  short  ttl 60    1.0 ms",
      "B  8.8.8.8  " + key + "  ttl 3600  2.0 ms",
  };
  EXPECT_EQ(table_lines(run, {}), expected);
}

TEST(TableLines, CountsCharactersNotBytesAndDefusesControlCharacters) {
  // The second answer holds a terminal escape sequence, and the third a lone lead byte that is not
  // valid UTF-8.
  const Lookup run = make_run(
      {answered("A", "1.1.1.1", {"caf\u00E9"}), answered("B", "8.8.8.8", {"ab\x1b]0;pwned\x07"}),
       answered("C", "9.9.9.9", {std::string("bad \xC3 byte")})},
      {timing(5, 1000), timing(5, 1000), timing(5, 1000)});
  // Widths are taken after escaping: the second answer becomes 18 visible characters and sets the
  // column. The accented word counts as 4 though it has 5 bytes, so 14 blanks of padding and the
  // gap of 2 follow it. The invalid byte becomes one replacement character.
  const std::vector<std::string> expected = {
      "A  1.1.1.1  caf\u00E9                ttl 5  1.0 ms",
      "B  8.8.8.8  ab\\x1B]0;pwned\\x07  ttl 5  1.0 ms",
      "C  9.9.9.9  bad \uFFFD byte          ttl 5  1.0 ms",
  };
  EXPECT_EQ(table_lines(run, {}), expected);
}

// Columns line up by what a terminal shows: two columns for each CJK
// character, none for a combining mark.
TEST(TableLines, PadsByDisplayWidth) {
  // The three CJK characters take 6 columns and set the name column. "Café", spelt here with a
  // combining accent, is five code points but 4 columns wide, so it gets 2 blanks of padding
  // before the gap.
  const Lookup run = make_run({answered("\u529E\u516C\u5BA4", "10.0.0.1", {"x"}),
                               answered("Caf\u0065\u0301", "10.0.0.2", {"\u6D4B\u8BD5.example"}),
                               answered("Plain", "10.0.0.3", {"ascii.example"})},
                              {timing(5, 1000), timing(5, 1000), timing(5, 1000)});
  const std::vector<std::string> expected = {
      "\u529E\u516C\u5BA4  10.0.0.1  x              ttl 5  1.0 ms",
      "Cafe\u0301    10.0.0.2  \u6D4B\u8BD5.example   ttl 5  1.0 ms",
      "Plain   10.0.0.3  ascii.example  ttl 5  1.0 ms",
  };
  EXPECT_EQ(table_lines(run, {}), expected);
}

// On a terminal an answer that would carry its line past the edge is cut to
// fit, with an ellipsis; the cells after it stay.
TEST(TableLines, CutsAnswersToTheTerminalsWidth) {
  const std::string dkim = "v=DKIM1; k=rsa; p=" + std::string(300, 'A');
  const Lookup run =
      make_run({answered("Cloudflare", "1.1.1.1", {dkim}), answered("Google", "8.8.8.8", {"ok"}),
                answered("Quad9", "9.9.9.9", {"\u529E\u516C\u5BA4" + std::string(100, 'x')})},
               {timing(300, 1000), timing(300, 1000), timing(300, 1000)});
  const std::vector<std::string> wide = table_lines(run, {});
  EXPECT_NE(wide[0].find(dkim), std::string::npos);
  // The second member of Style is the terminal's width in columns. At 80, the name and address
  // take 21 with their gaps and the TTL and time 17, which leaves 42 for the answer: 18 for the
  // start of the DKIM text, 23 for the As and 1 for the ellipsis.
  const std::vector<std::string> cut = table_lines(run, Style{ColourDepth::none, 80});
  for (const std::string& line : cut) {
    SCOPED_TRACE(line);
    EXPECT_LE(quorcore::text::display_width(line), 80u);
    EXPECT_TRUE(line.ends_with("ttl 300  1.0 ms"));
  }
  // The column is as wide as the short answers; a long one runs past it up
  // to the edge, and the rest of its row after it.
  EXPECT_EQ(cut[0], "Cloudflare  1.1.1.1  v=DKIM1; k=rsa; p=" + std::string(23, 'A') +
                        "\u2026  ttl 300  1.0 ms");
  EXPECT_EQ(cut[1], "Google      8.8.8.8  ok  ttl 300  1.0 ms");
  // The cut counts columns, not characters: the three CJK characters use 6 of the 42, and the line
  // still ends exactly at the edge.
  EXPECT_EQ(quorcore::text::display_width(cut[2]), 80u);
  // A terminal too narrow for the rest still shows the start of the answer.
  const std::vector<std::string> narrow = table_lines(run, Style{ColourDepth::none, 20});
  // The other cells alone need more than 20 columns, so the answer keeps 8, "v=DKIM1" and the
  // ellipsis, and the line runs past the edge.
  EXPECT_TRUE(narrow[0].starts_with("Cloudflare  1.1.1.1  v=DKIM1\u2026  ttl 300")) << narrow[0];
}

// Equal answers are merged into one line, and the count is out of all resolvers asked, failed ones
// included. The word after it depends on the target: "current" on a match, "stale" otherwise, and
// nothing when there is no target.
TEST(ShortLines, GiveEachAnswerWithItsCountThenTheVerdict) {
  const auto four = [](std::vector<ResolverResult> results) {
    return make_run(std::move(results), {});
  };
  // The target lists the two addresses in the opposite order to the answers and must still match,
  // since the order of records carries no meaning.
  const Lookup agreed =
      with_target(four({answered("A", "1.1.1.1", {"198.51.100.10", "198.51.100.11"}),
                        answered("B", "8.8.8.8", {"198.51.100.10", "198.51.100.11"}),
                        failed("C", "9.9.9.9", "refused")}),
                  dns_propagation::records_target({"198.51.100.11", "198.51.100.10"}));
  EXPECT_EQ(short_lines(agreed, {}),
            std::vector<std::string>{"198.51.100.10 | 198.51.100.11 \u2014 2 of 3, current"});
  // The answer and its count stay unpainted; the colour covers just the word of judgement.
  EXPECT_EQ(short_lines(agreed, PAINTED)[0], "198.51.100.10 | 198.51.100.11 \u2014 2 of 3, " +
                                                 sgr(quorcore::theme::GOOD) + "current" +
                                                 std::string(SGR_RESET));

  // The answer that two resolvers gave comes first, although the resolver asked first gave the
  // other one. The disagreement line is added because there is more than one distinct answer.
  const Lookup split = with_target(
      four({answered("A", "1.1.1.1", {"192.0.2.1"}), answered("B", "8.8.8.8", {"192.0.2.9"}),
            answered("C", "9.9.9.9", {"192.0.2.9"})}),
      dns_propagation::records_target({"192.0.2.9"}));
  EXPECT_EQ(short_lines(split, {}), (std::vector<std::string>{
                                        "192.0.2.9 \u2014 2 of 3, current",
                                        "192.0.2.1 \u2014 1 of 3, stale",
                                        "Disagreement \u2014 2 different answers",
                                    }));

  const Lookup unknown = four({answered("A", "1.1.1.1", {"192.0.2.1"})});
  EXPECT_EQ(short_lines(unknown, {}), std::vector<std::string>{"192.0.2.1 \u2014 1 of 1"});
  // With no answers to list, one line says so, and the output is never empty.
  const Lookup nobody = four({failed("A", "1.1.1.1", "refused")});
  EXPECT_EQ(short_lines(nobody, {}), std::vector<std::string>{"No resolver answered"});
  const Lookup long_one = four({answered("A", "1.1.1.1", {std::string(200, 'z')})});
  const std::string cut = short_lines(long_one, Style{ColourDepth::none, 40})[0];
  // The count has to survive the cut: " — 1 of 1" takes 9 of the 40 columns and the ellipsis 1,
  // which leaves 30 for the answer.
  EXPECT_EQ(cut, std::string(30, 'z') + "\u2026 \u2014 1 of 1");
}

TEST(TableLines, DropsTheTtlColumnWhenNoResolverHadRecords) {
  const Lookup run =
      make_run({failed("Cloudflare", "1.1.1.1", "refused"), failed("Google", "8.8.8.8", "refused")},
               {timing(std::nullopt, 1000), timing(std::nullopt, 20000)});
  // The column goes together with its gap, so the time follows two spaces after the error. In a
  // run where some rows have a TTL, the others keep blanks there instead.
  const std::vector<std::string> expected = {
      "Cloudflare  1.1.1.1  refused  1.0 ms",
      "Google      8.8.8.8  refused   20 ms",
  };
  EXPECT_EQ(table_lines(run, {}), expected);
}

TEST(Printable, EscapesWhatCouldSteerATerminal) {
  // Ordinary text beyond ASCII passes unchanged; escaping is for control and layout characters,
  // not for whatever is not ASCII.
  EXPECT_EQ(printable("plain caf\u00E9 \u00D7"), "plain caf\u00E9 \u00D7");
  // Tab and newline are escaped as well, as either would break a table row. ASCII controls and DEL
  // take the form \x with two digits.
  EXPECT_EQ(printable("a\tb\nc\x7f"), "a\\x09b\\x0Ac\\x7F");
  EXPECT_EQ(printable("\u009B31m \u2028 \u202Eevil"), "\\u009B31m \\u2028 \\u202Eevil");
  // The limit counts the characters kept. Six are cut to three with the ellipsis inside the
  // quotes, while a text of exactly three stays whole and has no ellipsis.
  EXPECT_EQ(shown("abcdef", 3), "'abc\u2026'");
  EXPECT_EQ(shown("abc", 3), "'abc'");
}

TEST(VerdictLines, GivesHeadlineDisagreementAndSummary) {
  const Lookup run = make_run(
      {answered("Cloudflare", "1.1.1.1", {"192.0.2.1"}),
       answered("Google", "8.8.8.8", {"192.0.2.9"}), answered("Quad9", "9.9.9.9", {"192.0.2.9"}),
       failed("OpenDNS", "208.67.222.222", "refused")},
      {});
  // Under the headline each distinct answer has its count, and below it the names of the resolvers
  // that gave it, the larger group first. OpenDNS failed, so it is in no group but still counts in
  // the 4 of the summary.
  const std::vector<std::string> expected = {
      "Disagreement \u2014 2 different answers",
      "2\u00D7  192.0.2.9",
      "        Google, Quad9",
      "1\u00D7  192.0.2.1",
      "        Cloudflare",
      "3 of 4 resolvers answered.",
  };
  EXPECT_EQ(verdict_lines(run.verdict, {}), expected);
  const std::vector<std::string> painted = verdict_lines(run.verdict, PAINTED);
  const std::string warn = sgr(quorcore::theme::WARN);
  // The headline and the summary carry the warning colour, while the group line between them stays
  // plain.
  EXPECT_EQ(painted.front(), warn + expected.front() + std::string(SGR_RESET));
  EXPECT_EQ(painted[1], expected[1]);
  EXPECT_EQ(painted.back(), warn + expected.back() + std::string(SGR_RESET));
}

TEST(ReportLines, PutsABlankLineBetweenTableAndVerdict) {
  const Lookup run = make_run(
      {answered("Cloudflare", "1.1.1.1", {"192.0.2.1"}),
       answered("Google", "8.8.8.8", {"192.0.2.1"}), failed("Quad9", "9.9.9.9", "refused")},
      {timing(300, 1000), timing(300, 1000), timing(std::nullopt, 1000)});
  const std::vector<std::string> lines = report_lines(run, {});
  // Three table rows, one blank line, then two verdict lines: when the resolvers agree there are
  // no groups to list, so the headline is followed directly by the summary.
  ASSERT_EQ(lines.size(), 3u + 1u + 2u);
  // The failed row has no TTL, but the other two do, so the column stays and this row has blanks
  // in it.
  EXPECT_EQ(lines[2], "Quad9       9.9.9.9  refused             1.0 ms");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Agreed \u2014 2 of 3 resolvers");
  EXPECT_EQ(lines[5], "2 of 3 resolvers answered.");
}

TEST(ToJson, HasTheDocumentedShape) {
  // Scripts read this shape, so the whole document is compared, and a key that is added, dropped
  // or renamed fails the test. Unknown values are written as null rather than left out. An empty
  // answer is a success and forms a group of its own, "(no records)", which is why two resolvers
  // answering makes two different answers. Times keep their tenths here: 12345 microseconds is
  // 12.3, where the table says 12 ms.
  const ordered_json expected = ordered_json::parse(R"json({
    "schema_version": 1,
    "checked_at": "1970-01-01T00:00:00Z",
    "domain": "propagation.test",
    "type": "A",
    "results": [
      {"name": "Cloudflare", "ip": "1.1.1.1", "port": 53, "ok": true,
       "answers": ["192.0.2.1", "192.0.2.10"],
       "records": [
         {"name": "propagation.test", "type": "A", "ttl": 300, "data": "192.0.2.1"},
         {"name": "propagation.test", "type": "A", "ttl": 300, "data": "192.0.2.10"}],
       "error": null, "code": null, "rcode": "NOERROR", "min_ttl": 300, "ms": 12.3,
       "expires_in": null, "stale_reason": null, "transport": "udp", "source": "public",
       "edns": null, "validated": false, "signed": null, "ede": [], "nsid": null,
       "identity": null, "subnet": null},
      {"name": "Google", "ip": "8.8.8.8", "port": 53, "ok": true, "answers": [], "records": [],
       "error": null, "code": null, "rcode": "NOERROR", "min_ttl": null, "ms": 0.4,
       "expires_in": null, "stale_reason": null, "transport": "udp", "source": "public",
       "edns": null, "validated": false, "signed": null, "ede": [], "nsid": null,
       "identity": null, "subnet": null},
      {"name": "Your resolver 2", "ip": "10.53.0.2", "port": 53, "ok": false, "answers": [],
       "records": [], "error": "no answer within 4s", "code": "timeout", "rcode": null,
       "min_ttl": null, "ms": 4000.0, "expires_in": null, "stale_reason": null, "transport": null,
       "source": "public", "edns": null, "validated": null, "signed": null, "ede": [],
       "nsid": null, "identity": null, "subnet": null}
    ],
    "verdict": {
      "consistent": false,
      "headline": "Disagreement \u2014 2 different answers",
      "detail": "Resolvers are returning different results, which normally means a recent change is still propagating. Wait for the record's TTL and check again.",
      "groups": [
        {"answer": "192.0.2.1 | 192.0.2.10", "resolvers": ["Cloudflare"], "current": null,
         "stale_reason": null},
        {"answer": "(no records)", "resolvers": ["Google"], "current": null, "stale_reason": null}
      ],
      "summary": "2 of 3 resolvers answered.",
      "answered": 2,
      "asked": 3,
      "all_current_by": null,
      "no_forecast": null
    },
    "expected": null,
    "authoritative": null
  })json");
  const ordered_json doc = to_json(mixed_run());
  EXPECT_EQ(doc, expected) << doc.dump(2);
}

TEST(TableLines, MarksAnswersThatCameOverTcpInAColumnOfTheirOwn) {
  using quorcore::dnsq::Transport;
  // A timing without a transport counts as UDP. The failed row speaks of TCP in its error, which
  // must not earn it the mark.
  const Lookup run = make_run(
      {answered("Cloudflare", "1.1.1.1", {"v=spf1 -all"}),
       answered("Google", "8.8.8.8", {"v=spf1 -all"}),
       failed("Quad9", "9.9.9.9", "reply truncated (needs TCP); over TCP: Connection refused")},
      {timing(300, 1000, Transport::tcp), timing(300, 2000), timing(std::nullopt, 3000)});
  // Adjacent literals join into one string, so a row ends at its comma and not at the end of a
  // source line. The 57-character error still widens the answer column, and rows that did not come
  // over TCP have blanks as wide as the mark.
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
  EXPECT_EQ(table_lines(run, {}), expected);
  const ordered_json doc = to_json(run);
  EXPECT_EQ(doc["results"][0]["transport"], "tcp");
  EXPECT_EQ(doc["results"][1]["transport"], "udp");
  // No reply was accepted, so there is no transport to name; the value is null, not "udp".
  EXPECT_TRUE(doc["results"][2]["transport"].is_null());
}

TEST(TableLines, CountsATtlWithItsTopBitSetAsZero) {
  Lookup run = make_run({answered("Cloudflare", "1.1.1.1", {"192.0.2.1", "192.0.2.2"})},
                        {timing(300, 1000)});
  // The TTL is changed in the stored reply after the run was built. That is enough, because
  // min_ttl, the table and the JSON all work it out from the reply's records when called.
  run.outcomes[0].asked.reply->answers[1].ttl = 0x80000001U;
  // Read as a plain unsigned number the changed TTL would be huge, and the minimum would stay at
  // 300. Counted as zero, it becomes the minimum.
  EXPECT_EQ(min_ttl(run.outcomes[0]), 0u);
  EXPECT_NE(table_lines(run, {})[0].find("  ttl 0  "), std::string::npos);
  EXPECT_EQ(to_json(run)["results"][0]["min_ttl"], 0);
  // The largest value with the top bit clear is an ordinary TTL, so the other record's 300 is the
  // minimum again.
  run.outcomes[0].asked.reply->answers[1].ttl = 0x7FFFFFFFU;
  EXPECT_EQ(min_ttl(run.outcomes[0]), 300u);
}

TEST(ToJson, WritesThroughTheProjectWriterPrettyOrOnOneLine) {
  Lookup run = mixed_run();
  // Puts in a line break and a character outside ASCII, the two things the writer has to escape.
  run.outcomes[0].result.answers = {"line\nbreak", "caf\u00E9"};
  const ordered_json doc = to_json(run);

  const std::string pretty = json_document(doc);
  EXPECT_TRUE(pretty.starts_with(
      "{\n  \"schema_version\": 1,\n  \"checked_at\": \"1970-01-01T00:00:00Z\",\n"));
  EXPECT_EQ(ordered_json::parse(pretty), doc);

  const std::string line = one_line_json(doc);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_TRUE(
      line.starts_with("{\"schema_version\": 1,\"checked_at\": \"1970-01-01T00:00:00Z\","
                       "\"domain\": \"propagation.test\",\"type\": \"A\",\"results\": [{"));
  EXPECT_NE(line.find(R"("line\nbreak")"), std::string::npos);
  EXPECT_NE(line.find(R"("caf\u00e9")"), std::string::npos);
  // Both layouts must parse back to the same document: they may differ in white space, not in
  // content.
  EXPECT_EQ(ordered_json::parse(line), doc);
}

}  // namespace
