// The page as text: escaping of every text from outside, the security
// policy, nothing fetched, the JSON block, and one section per domain. How a
// browser draws it is browser_test.py's.
#include <gtest/gtest.h>

#include <regex>

#include "quorcore/store.h"
#include "tests/dns_propagation/report/recorded_watch.h"
#include "tools/dns_propagation/report/document.h"
#include "tools/dns_propagation/report/escape.h"
#include "tools/dns_propagation/report/page.h"
#include "tools/dns_propagation/report/timeline.h"

namespace {

using namespace report_test;
using namespace dnsprop_test;
using dns_propagation::report::build_timelines;
using dns_propagation::report::html_text;
using dns_propagation::report::recording_from_json;
using dns_propagation::report::report_json;
using dns_propagation::report::report_page;
using dns_propagation::report::script_json;

// Passed to report_page as its way of writing a moment, so the clock times expected below do not
// depend on the machine's time zone.
std::string utc(std::chrono::system_clock::time_point when) {
  return utc_time_of_day(when);
}

// Page and timelines come from the same recording, so what a test finds in the text can be traced
// back to its rounds alone.
std::string page_of(const Recording& recording) {
  return report_page(recording, build_timelines(recording), utc);
}

// The search resumes one character past each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Texts that would deceive a reader or break out of the page: the test
// world's hostile TXT records, and markup.
struct Hostile {
  const char* name;
  std::string text;
  std::string shown;  // in the page's text and attributes
};
// Each row becomes a domain of its own in hostile_watch, so a new row also changes the literals
// "11 domains" and hatch-d11 below. The NUL row gives its length because a string built from the
// bare literal would stop at the NUL. In the invalid UTF-8 row, 0xC3 needs a continuation byte and
// "(" is none, so only the 0xC3 is replaced and the "(" stays.
const std::vector<Hostile> HOSTILE = {
    {"bidi override", "user\u202Egnp.exe", "user\\u202Egnp.exe"},
    {"line break", "line one\nline two", "line one\\x0Aline two"},
    {"terminal escape", "\x1b[31mred", "\\x1B[31mred"},
    {"isolates and zero width", "\u2067a\u200Bb\u2069", "\\u2067a\\u200Bb\\u2069"},
    {"tag characters", "flag\U000E0041", "flag\\U000E0041"},
    {"NUL and DEL", std::string("a\0b\x7F", 4), "a\\x00b\\x7F"},
    {"line separator", "one\u2028two", "one\\u2028two"},
    {"invalid UTF-8", "caf\xC3(", "caf\uFFFD("},
    {"markup", "<b onmouseover=\"x\">&amp;'", "&lt;b onmouseover=&quot;x&quot;&gt;&amp;amp;&#39;"},
    {"script end", "</script><script>alert(1)</script>",
     "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
    {"comment", "<!-- x -->", "&lt;!-- x --&gt;"},
};

TEST(Escape, MakesHostileTextVisibleThenEscapesIt) {
  for (const Hostile& h : HOSTILE) {
    SCOPED_TRACE(h.name);
    EXPECT_EQ(html_text(h.text), h.shown);
  }
  // Cut before escaping, so no escape is cut in half.
  EXPECT_EQ(html_text("user\u202Egnp.exe", 5), "user\\u202E\u2026");
  // The limit counts characters of the source, not of the output: two keep "a<", which grows to
  // "a&lt;", and the ellipsis marks the cut.
  EXPECT_EQ(html_text("a<b", 2), "a&lt;\u2026");
  // A text exactly as long as the limit is whole, so it gets no ellipsis.
  EXPECT_EQ(html_text("short", 5), "short");
}

// A browser ends a script element at the first "</script>", even inside a JSON string. With no "<"
// left, the data cannot end its block, and reading it back shows that only the spelling changed,
// not the value.
TEST(Escape, KeepsTheJsonBlockOpenToTheEnd) {
  const std::string json = quorcore::write_json({{"a", "</script><!-- x"}}, "\n");
  const std::string safe = script_json(json);
  EXPECT_EQ(safe.find('<'), std::string::npos);
  EXPECT_EQ(quorcore::read_json(safe), quorcore::read_json(json));
}

// Every hostile text in every place a text from outside goes: an answer, a
// failure, a resolver's and a server's name, the domain.
Recording hostile_watch() {
  // The index is the domain's place in the recording. It has to count up from 0 without a gap,
  // since a place beyond the next free one is refused with std::logic_error.
  RecordedWatch watch;
  for (std::size_t i = 0; i < HOSTILE.size(); ++i) {
    const std::string& text = HOSTILE[i].text;
    dns_propagation::AuthorityView servers = servers_say(NEW);
    servers.zones[0].servers[0].name = text;
    // One text fills four roles in a single round: Cloudflare's answer, the second resolver's
    // name, Quad9's failure and the domain, besides the server's name set above. Only the two
    // resolvers that answered are given a timing.
    watch.round({answered("Cloudflare", "1.1.1.1", {text}), answered(text, "8.8.8.8", NEW),
                 failed("Quad9", "9.9.9.9", text)},
                {timing(12, 100), timing(12, 100)}, servers, i, text);
  }
  return watch.recording;
}

TEST(Page, ShowsEveryHostileTextAsTheTableDoesAndNeverAsItself) {
  const std::string page = page_of(hostile_watch());
  for (const Hostile& h : HOSTILE) {
    SCOPED_TRACE(h.name);
    EXPECT_NE(page.find(h.shown), std::string::npos);
  }
  // These pieces are picked by hand so that the page's own markup does not match them: it has line
  // breaks and a script tag of its own, but no "<script>alert".
  for (const std::string_view raw :
       {"\u202E", "\x1b", "line one\nline two", "\u2028", "\u2067", "\U000E0041", "\x7F",
        "<b onmouseover", "<script>alert", "<!-- x"}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
  // The NUL needs a string of explicit length; as a plain literal it would be an empty text, which
  // find reports at position 0 of every page.
  EXPECT_EQ(page.find(std::string(1, '\0')), std::string::npos);
  // The one script element is the data block; a second opening or closing tag would mean that a
  // text had become markup.
  EXPECT_EQ(count(page, "<script"), 1u);
  EXPECT_EQ(count(page, "</script>"), 1u);
}

TEST(Page, FetchesNothingAndCarriesItsDataAsJson) {
  const Recording recording = hostile_watch();
  const std::string page = page_of(recording);
  // The policy forbids every load by default and then allows only inline styles and data: images,
  // which the empty icon below relies on.
  EXPECT_EQ(count(page,
                  "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                  "'none'; style-src 'unsafe-inline'; img-src data:\">"),
            1u);
  EXPECT_TRUE(
      page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">"));
  // Nothing that loads: no source, no link but the empty icon, no import;
  // the only url() is the page's own hatching.
  EXPECT_EQ(page.find(" src="), std::string::npos);
  EXPECT_EQ(page.find("@import"), std::string::npos);
  EXPECT_EQ(count(page, "<link "), 1u);
  EXPECT_NE(page.find("<link rel=\"icon\" href=\"data:,\">"), std::string::npos);
  // Matches "url(" unless a "#" follows, so a reference within the page such as url(#hatch-d1)
  // passes and an address of any other kind fails.
  const std::regex url(R"(url\((?!#))");
  EXPECT_FALSE(std::regex_search(page, url));

  const std::string open = "<script type=\"application/json\" id=\"report-data\">\n";
  const std::size_t start = page.find(open);
  ASSERT_NE(start, std::string::npos);
  // Takes the first closing tag after the block opens. Were one left raw in the data, the block
  // would be cut short there and the JSON read below would not match.
  const std::size_t end = page.find("</script>", start);
  const std::string block = page.substr(start + open.size(), end - start - open.size());
  EXPECT_EQ(block.find('<'), std::string::npos);
  EXPECT_NE(block.find("\\u003c/script>\\u003cscript>alert(1)"), std::string::npos);
  // The same document, its invalid UTF-8 written as U+FFFD as the writer does.
  const nlohmann::ordered_json data = quorcore::read_json(block);
  EXPECT_EQ(data, quorcore::read_json(
                      quorcore::write_json(report_json(recording, build_timelines(recording)))));
}

// The recording's broken UTF-8 turns into U+FFFD on its way through the JSON, and the page writes
// U+FFFD for the same bytes, so both pages agree although the two recordings differ in that text.
TEST(Page, DrawnAgainFromItsJsonIsTheSamePage) {
  const Recording recording = hostile_watch();
  const nlohmann::ordered_json doc = report_json(recording, build_timelines(recording));
  const Recording again = recording_from_json(quorcore::read_json(quorcore::write_json(doc)));
  EXPECT_EQ(page_of(again), page_of(recording));
}

TEST(Page, HasASectionPerDomainAndATableAndLegendInEach) {
  const std::string page = page_of(hostile_watch());
  EXPECT_EQ(count(page, "<section class=\"domain\""), HOSTILE.size());
  EXPECT_EQ(count(page, "<table class=\"summary\">"), HOSTILE.size());
  EXPECT_EQ(count(page, "<svg class=\"timeline\""), HOSTILE.size());
  EXPECT_EQ(count(page, "<ul class=\"legend\">"), HOSTILE.size());
  // The number is written out, unlike the counts above, and has to equal HOSTILE.size().
  EXPECT_NE(page.find("<h1>Propagation of 11 domains</h1>"), std::string::npos);
  EXPECT_NE(page.find("<table class=\"overview\">"), std::string::npos);
  // Pattern ids stay unique across the sections.
  EXPECT_EQ(count(page, "<pattern id=\"hatch-d1\""), 1u);
  // The closing quote is part of the pattern; without it, the search for hatch-d1 above would also
  // count hatch-d10 and hatch-d11.
  EXPECT_EQ(count(page, "<pattern id=\"hatch-d11\""), 1u);
}

// Cloudflare gives the old answer at 12:00:00.250 with 8 s left, so it runs out at 12:00:08.250,
// and the forecast is rounded up to 12:00:09. The next lookup, at 12:00:05.250, already finds the
// new answer: 3.75 s ahead, told as 4 s. Google has the new answer in both rounds and so is
// current from the start. Cloudflare is the last to change, which makes its moment the one for
// every resolver.
TEST(Page, SaysWhenEachResolverBecameCurrentInLocalTime) {
  RecordedWatch watch;
  watch.round({answered("Cloudflare", "1.1.1.1", OLD), answered("Google", "8.8.8.8", NEW)},
              {timing(8, 100), timing(12, 100)}, servers_say(NEW));
  watch.round({answered("Cloudflare", "1.1.1.1", NEW), answered("Google", "8.8.8.8", NEW)},
              {timing(12, 100), timing(12, 100)}, servers_say(NEW));
  const std::string page = page_of(watch.recording);
  EXPECT_NE(page.find("<tr data-lane=\"Cloudflare\" data-kind=\"resolver\"><td>Cloudflare</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<td class=\"became\"><time datetime=\"2024-02-01T12:00:05.250Z\">"
                      "12:00:05</time></td><td class=\"forecast\"><time "
                      "datetime=\"2024-02-01T12:00:09Z\">12:00:09</time></td><td "
                      "class=\"against\">early by 4 s</td>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<td class=\"became\">from the start</td>"), std::string::npos);
  EXPECT_NE(page.find("Every resolver gives the current answer since <time "
                      "datetime=\"2024-02-01T12:00:05.250Z\">12:00:05</time>."),
            std::string::npos);
}

}  // namespace
