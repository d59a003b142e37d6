#include "quorcore/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorcore::text {
namespace {

TEST(CaseMapping, UsesFullMappingsAndFinalSigma) {
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");  // final sigma at the end of a word
  EXPECT_EQ(to_lower("İ"), "i\u0307");
  EXPECT_EQ(to_lower("EXAMPLE.COM"), "example.com");
  EXPECT_EQ(to_upper("aaaa"), "AAAA");
}

TEST(CaseMapping, IgnoresTheProcessLocale) {
  // The root locale maps I to i even where a Turkish locale would not.
  EXPECT_EQ(to_lower("I"), "i");
}

TEST(WhiteSpace, TrimsTheWholeSetAndNothingElse) {
  EXPECT_EQ(
      trim("\t\n\v\f\r\x1c\x1f \u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x y"
           "\u3000 "),
      "x y");
  EXPECT_EQ(trim("\u200bx\ufeff"), "\u200bx\ufeff");  // zero-width space and BOM are not blanks
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trim(""), "");
}

TEST(Lines, SplitAtEverySeparator) {
  const std::vector<std::string_view> expected{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  EXPECT_EQ(split_lines("a\r\nb\nc\rd\ve\ff\x1cg\u0085h\u2028i\u2029j"), expected);
  EXPECT_EQ(split_lines("a\n\nb\n"), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_TRUE(split_lines("").empty());
}

TEST(Characters, CountAndCutOnCharacterBoundaries) {
  EXPECT_EQ(length("é€😀"), 3u);
  EXPECT_EQ(cut("é€😀x", 3), "é€😀");
  EXPECT_EQ(cut("ab", 5), "ab");
}

// What a terminal gives each character, by its Unicode properties: the
// columns that line up a table holding CJK, emoji or combining marks.
TEST(DisplayWidth, CountsWideAsTwoAndJoiningMarksAsNone) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t columns;
  };
  const std::vector<Row> rows = {
      {"ASCII", "example.com", 11},
      {"CJK", "\u529E\u516C\u5BA4", 6},  // 办公室
      {"CJK among ASCII", "x\u529Ey", 4},
      {"combining acute", "e\u0301", 1},
      {"two marks on one base", "a\u0308\u0323", 1},
      {"enclosing circle", "1\u20DD", 1},
      {"Hangul syllable", "\uD55C", 2},
      {"Hangul from jamo", "\u1112\u1161\u11AB", 2},
      {"emoji", "\U0001F600", 2},
      {"fullwidth letter", "\uFF21", 2},
      {"halfwidth katakana", "\uFF71", 1},
      {"ambiguous counts as narrow", "\u2026\u00D7", 2},
      {"zero width joiner", "a\u200Db", 2},
      {"empty", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(quorcore::text::display_width(row.text), row.columns);
  }
}

TEST(DisplayWidth, CutsBeforeACharacterThatWouldNotFitAndKeepsMarksWithTheirBase) {
  using quorcore::text::cut_to_width;
  EXPECT_EQ(cut_to_width("example.com", 7), "example");
  EXPECT_EQ(cut_to_width("example", 20), "example");
  const std::string cjk = "\u529E\u516C\u5BA4";
  EXPECT_EQ(cut_to_width(cjk, 5), "\u529E\u516C");  // the third would take columns 5 and 6
  EXPECT_EQ(cut_to_width(cjk, 1), "");
  EXPECT_EQ(cut_to_width("e\u0301\u0301x", 1), "e\u0301\u0301");
  EXPECT_EQ(cut_to_width("e\u0301x", 0), "");
}

TEST(Utf8, ReplacesEachMaximalIllFormedSubpart) {
  // The Unicode Standard's own example (Table 3-8): 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
  EXPECT_EQ(repair_utf8("a\xF1\x80\x80\xE1\x80\xC2"
                        "b\x80"
                        "c\x80\xBF"
                        "d"),
            "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd");
  EXPECT_EQ(repair_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate is ill-formed
  EXPECT_EQ(repair_utf8("\xEF\xBB\xBFok"), "\uFEFFok");          // a BOM is kept
  EXPECT_TRUE(is_valid_utf8("ok \uFFFD é"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));
}

}  // namespace
}  // namespace quorcore::text

namespace quorcore::text {
namespace {

// Text from a resolver or from the user, as a screen must show it: every
// character that is invisible or that changes how its neighbours look
// becomes an escape, its neighbours stay as they are.
TEST(Visible, WritesHiddenCharactersAsEscapes) {
  struct Case {
    const char* name;
    std::string text, shown;
  };
  const Case cases[] = {
      {"plain and accented text", "caf\u00E9 \u00D7 \u4E2D \U0001F642",
       "caf\u00E9 \u00D7 \u4E2D \U0001F642"},
      {"C0 controls", std::string("a\0b\tc\nd\re\x1B[2J", 13), "a\\x00b\\x09c\\x0Ad\\x0De\\x1B[2J"},
      {"DEL and the C1 controls", "\x7F\u0080\u0085\u009B\u009F",
       "\\x7F\\u0080\\u0085\\u009B\\u009F"},
      {"the first characters after C1 stay", "\u00A0\u00AD", "\u00A0\u00AD"},
      {"an override that reverses a file name", "user\u202Egnp.exe", "user\\u202Egnp.exe"},
      {"bidi embeddings and pop", "\u202A\u202B\u202C\u202D", "\\u202A\\u202B\\u202C\\u202D"},
      {"bidi marks", "\u061C\u200E\u200F", "\\u061C\\u200E\\u200F"},
      {"zero widths and joiners", "a\u200Bb\u200Cc\u200Dd\u2060e",
       "a\\u200Bb\\u200Cc\\u200Dd\\u2060e"},
      {"invisible operators and isolates", "\u2062\u2064\u2066\u2067\u2068\u2069",
       "\\u2062\\u2064\\u2066\\u2067\\u2068\\u2069"},
      {"line and paragraph separators", "one\u2028two\u2029three", "one\\u2028two\\u2029three"},
      {"byte-order mark", "\uFEFFv=spf1", "\\uFEFFv=spf1"},
      {"tag characters", "\U000E0001\U000E0041\U000E007F", "\\U000E0001\\U000E0041\\U000E007F"},
      {"neighbours of the ranges stay",
       "\u061B\u061D\u200A\u2010\u2027\u202F\u205F\u206A\uFEFE\uFF00\U000E0080",
       "\u061B\u061D\u200A\u2010\u2027\u202F\u205F\u206A\uFEFE\uFF00\U000E0080"},
      {"broken UTF-8 is repaired", "a\xC3(\xFF", "a\uFFFD(\uFFFD"},
      {"backslashes stay as they are", "\\x41", "\\x41"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visible(c.text), c.shown);
  }
}

}  // namespace
}  // namespace quorcore::text
