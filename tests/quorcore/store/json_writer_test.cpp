/*
 * Checks the exact bytes write_json produces, then that read_json turns them back into the same
 * document. WRITE_CASES serves both ends: WriteJson compares each row with its expected text, and
 * a round-trip test writes, reads and writes the row again. Other tests cover the line break,
 * ill-formed UTF-8, values that have no JSON form, and doubles made from random bits.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>

#include "quorcore/store.h"

namespace {

using Json = nlohmann::ordered_json;

// The expected text breaks lines with a bare "\n", so a test comparing against it must ask
// write_json for that break.
struct WriteCase {
  const char* name;
  Json value;
  std::string expected;
};
// CTest lists each row by its name rather than by its bytes.
void PrintTo(const WriteCase& row, std::ostream* os) {
  *os << row.name;
}

// Expected texts were made once with Python 3.11:
//   json.dumps(value, indent=2, ensure_ascii=True)
// on the same values, and pasted here unchanged.
const WriteCase WRITE_CASES[] = {
    {"NestedContainers",
     Json{{"name", "x"},
          {"list", Json::array({1, Json::array({2, 3}), Json{{"a", Json::object()}}})},
          {"emptyObject", Json::object()},
          {"emptyArray", Json::array()},
          {"nested", Json{{"deep", Json{{"deeper", Json::array({true, false, nullptr})}}}}}},
     "{\n"
     "  \"name\": \"x\",\n"
     "  \"list\": [\n"
     "    1,\n"
     "    [\n"
     "      2,\n"
     "      3\n"
     "    ],\n"
     "    {\n"
     "      \"a\": {}\n"
     "    }\n"
     "  ],\n"
     "  \"emptyObject\": {},\n"
     "  \"emptyArray\": [],\n"
     "  \"nested\": {\n"
     "    \"deep\": {\n"
     "      \"deeper\": [\n"
     "        true,\n"
     "        false,\n"
     "        null\n"
     "      ]\n"
     "    }\n"
     "  }\n"
     "}"},
    {"KeyOrderKept", Json{{"zebra", 1}, {"apple", 2}, {"mango", 3}},
     "{\n"
     "  \"zebra\": 1,\n"
     "  \"apple\": 2,\n"
     "  \"mango\": 3\n"
     "}"},
    {"StringEscapes",
     Json::array({"tab\t quote\" back\\ solidus/ del\x7f", "\u00e9 \U0001F600 \u20ac",
                  std::string("\b\f\n\r \x01\x1f \0", 9)}),
     "[\n"
     "  \"tab\\t quote\\\" back\\\\ solidus/ del\\u007f\",\n"
     "  \"\\u00e9 \\ud83d\\ude00 \\u20ac\",\n"
     "  \"\\b\\f\\n\\r \\u0001\\u001f \\u0000\"\n"
     "]"},
    {"KeyEscapes", Json{{"k\u00e9\ty", 1}},
     "{\n"
     "  \"k\\u00e9\\ty\": 1\n"
     "}"},
    {"Numbers",
     Json::array({2,
                  2.0,
                  1e-05,
                  1e16,
                  123456789012345678,
                  0.1,
                  std::numeric_limits<double>::quiet_NaN(),
                  std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity(),
                  std::numeric_limits<std::uint64_t>::max(),
                  std::numeric_limits<std::int64_t>::min(),
                  -0.0,
                  0.0,
                  0.0001,
                  100.0,
                  1.5e300,
                  1e15,
                  9999999999999998.0,
                  5e-324,
                  1.7976931348623157e308,
                  0.30000000000000004,
                  123.456,
                  -2.5e-05,
                  1.0000000000000002}),
     "[\n"
     "  2,\n"
     "  2.0,\n"
     "  1e-05,\n"
     "  1e+16,\n"
     "  123456789012345678,\n"
     "  0.1,\n"
     "  NaN,\n"
     "  Infinity,\n"
     "  -Infinity,\n"
     "  18446744073709551615,\n"
     "  -9223372036854775808,\n"
     "  -0.0,\n"
     "  0.0,\n"
     "  0.0001,\n"
     "  100.0,\n"
     "  1.5e+300,\n"
     "  1000000000000000.0,\n"
     "  9999999999999998.0,\n"
     "  5e-324,\n"
     "  1.7976931348623157e+308,\n"
     "  0.30000000000000004,\n"
     "  123.456,\n"
     "  -2.5e-05,\n"
     "  1.0000000000000002\n"
     "]"},
    {"TopLevelNull", nullptr, "null"},
    {"TopLevelString", "hi", "\"hi\""},
    {"TopLevelEmptyObject", Json::object(), "{}"},
    {"TopLevelEmptyArray", Json::array(), "[]"},
};

class WriteJson : public testing::TestWithParam<WriteCase> {};

// The break is passed explicitly because the default is LINE_BREAK, which is "\r\n" on Windows;
// relying on it would make the multi-line rows fail there.
TEST_P(WriteJson, MatchesReferenceBytes) {
  EXPECT_EQ(quorcore::write_json(GetParam().value, "\n"), GetParam().expected);
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Documents, WriteJson, testing::ValuesIn(WRITE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// The break goes between lines only: the text ends at the closing brace, and a caller that wants a
// final line break must add it.
TEST(WriteJsonLines, JoinsWithTheGivenBreakAndEndsWithout) {
  const Json doc{{"a", Json::array({1})}};
  EXPECT_EQ(quorcore::write_json(doc, "\r\n"), "{\r\n  \"a\": [\r\n    1\r\n  ]\r\n}");
  // Ties the default argument to LINE_BREAK, whose value for each platform is checked next.
  EXPECT_EQ(quorcore::write_json(doc), quorcore::write_json(doc, quorcore::LINE_BREAK));
#ifdef _WIN32
  EXPECT_EQ(quorcore::LINE_BREAK, "\r\n");
#else
  EXPECT_EQ(quorcore::LINE_BREAK, "\n");
#endif
}

// One U+FFFD per maximal ill-formed subpart, as the Unicode Standard
// recommends (chapter 3, "U+FFFD Substitution of Maximal Subparts").
TEST(WriteJsonUtf8, EscapesEachBrokenSubpartAsReplacement) {
  struct Row {
    const char* name;
    std::string in, out;
  };
  // E2 82 could still begin a valid character, so the pair counts as one subpart and gives one
  // replacement. ED may not be followed by A0, so the encoded surrogate breaks into three, and C0
  // can never start a character, so the overlong form gives two. A genuine U+FFFD is valid input
  // yet gives the same escape, so the output cannot tell the two apart. StrayByte splits its
  // literal because \xff would otherwise take in the b.
  const Row rows[] = {
      {"StrayByte",
       "a\xff"
       "b",
       "\"a\\ufffdb\""},
      {"CutThreeByteSequence", "\xe2\x82", "\"\\ufffd\""},
      {"CutFourByteSequence", "\xf0\x9f\x98 x", "\"\\ufffd x\""},
      {"EncodedSurrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"Overlong", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"GenuineReplacement", "\xef\xbf\xbd", "\"\\ufffd\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(quorcore::write_json(row.in, "\n"), row.out);
    // The same bytes as a key must come out just as they do as a value.
    EXPECT_EQ(quorcore::write_json(Json{{row.in, 1}}, "\n"), "{\n  " + row.out + ": 1\n}");
  }
}

// The JSON library can hold binary and discarded values, but JSON text has no notation for either.
// The second check puts one inside an object, so the refusal must also come from below the top
// level.
TEST(WriteJsonErrors, RefusesValuesWithoutJsonForm) {
  EXPECT_THROW(quorcore::write_json(Json::binary({1, 2, 3})), std::invalid_argument);
  EXPECT_THROW(quorcore::write_json(Json{{"a", Json::binary({1})}}), std::invalid_argument);
  EXPECT_THROW(quorcore::write_json(Json(Json::value_t::discarded)), std::invalid_argument);
}

// Compares texts, not values: the Numbers row holds NaN, which never equals itself. Text also
// shows a changed number type, since 2 and 2.0 are written differently. The default break is used,
// so on Windows the reader meets "\r\n" here.
TEST(JsonRoundTrip, DocumentReadsBackAsWritten) {
  for (const WriteCase& c : WRITE_CASES) {
    SCOPED_TRACE(c.name);
    const std::string text = quorcore::write_json(c.value);
    EXPECT_EQ(quorcore::write_json(quorcore::read_json(text)), text);
  }
}

TEST(JsonRoundTrip, EveryDoubleComesBackBitForBit) {
  // The fixed seed gives the same sequence on every run and platform, so a failure can be
  // repeated.
  std::mt19937_64 rng(20240607);
  for (int i = 0; i < 20000; ++i) {
    // Taking all 64 bits at random spreads the exponents evenly, from denormals to the largest
    // doubles and with both signs, where a range of ordinary values would miss the extremes.
    const auto d = std::bit_cast<double>(rng());
    // The text NaN cannot carry the sign and payload bits, so these would not come back equal.
    // About one pattern in 2048 is skipped, some ten in all.
    if (std::isnan(d)) continue;
    const std::string text = quorcore::write_json(d);
    const Json back = quorcore::read_json(text);
    // A whole double must be written with a fraction or an exponent, or it would be read back as
    // an integer.
    ASSERT_TRUE(back.is_number_float()) << text;
    // Comparing bits also catches -0.0 coming back as 0.0, which == would let through.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back.get<double>()), std::bit_cast<std::uint64_t>(d))
        << text;
  }
}

}  // namespace
