/*
 * Checks read_json from three sides: the values it builds from valid text, the texts it refuses,
 * and the byte offset it reports on failure. Single tests cover white space, key order, escapes,
 * literals and the depth limit. Two tables drive the rest: NUMBER_CASES feeds ReadNumber, which
 * compares type, value and sign, and INVALID_CASES feeds ReadInvalid, which expects a JsonError
 * for each row. The tests share no mutable state, so they can run in any order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "quorcore/store.h"

namespace {

using Json = nlohmann::ordered_json;
using quorcore::read_json;

// Walks the object in stored order. An ordered_json keeps insertion order, so the result shows
// where the reader placed each key, which comparing looked-up values would not.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (const auto& item : object.items()) out.push_back(item.key());
  return out;
}

TEST(ReadJson, AcceptsWhiteSpaceAroundAndInside) {
  EXPECT_EQ(read_json(" \t\r\n{ \"a\" :\t[ 1 ,\r\n2 ] }\n "), (Json{{"a", Json::array({1, 2})}}));
}

// The second "a" replaces 1 with an object but stays first, and the second "b" replaces 2 with 5
// but stays ahead of "c". Appending the repeats instead would give the order c, a, b or similar.
TEST(ReadJson, RepeatedKeyKeepsFirstPlaceAndLaterValue) {
  const Json v = read_json(R"({"a": 1, "b": 2, "a": {"x": 3}, "c": 4, "b": 5})");
  EXPECT_THAT(keys_of(v), testing::ElementsAre("a", "b", "c"));
  EXPECT_EQ(v["a"], (Json{{"x", 3}}));
  EXPECT_EQ(v["b"], 5);
}

// Keys run downwards from k9999 to k0, so a reader that sorted them would put k0 first and fail.
// The last round, i = 0, writes the closing brace in place of a comma.
TEST(ReadJson, KeepsKeyOrderOfManyMembers) {
  std::string text = "{";
  for (int i = 9999; i >= 0; --i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + (i ? "," : "}");
  const Json v = read_json(text);
  ASSERT_EQ(v.size(), 10000u);
  EXPECT_EQ(v.begin().key(), "k9999");
  EXPECT_EQ(v["k0"], 0);
}

TEST(ReadJson, DecodesEscapesAndRawUtf8) {
  // The raw literal hands the reader the backslashes themselves. The surrogates d83d and de00
  // combine as 0x10000 + (0x3d << 10) + 0x200 = 0x1F600. The expected NUL is appended as a char
  // because building a std::string from a literal stops at the first NUL.
  EXPECT_EQ(read_json(R"("\"\\\/\b\f\n\r\t\u00e9\u00E9\ud83d\ude00\u0000")"),
            std::string("\"\\/\b\f\n\r\t\u00e9\u00e9\U0001F600") + '\0');
  // Here C++ decodes the escapes, so the reader meets characters of two, four and three UTF-8
  // bytes directly.
  EXPECT_EQ(read_json("\"\u00e9\U0001F600\u20ac\""), "\u00e9\U0001F600\u20ac");
}

TEST(ReadJson, ReadsLiteralsAndNonFiniteNumbers) {
  const Json v = read_json("[true, false, null, NaN, Infinity, -Infinity]");
  EXPECT_EQ(v[0], true);
  EXPECT_EQ(v[1], false);
  EXPECT_TRUE(v[2].is_null());
  // NaN is unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(v[3].get<double>()));
  EXPECT_EQ(v[4].get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(v[5].get<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(read_json("null").is_null());
}

TEST(ReadJson, AcceptsNestingUpToTheLimit) {
  // Exactly MAX_DEPTH open arrays must still be read; the TooDeep row has one more and must fail,
  // which together fix the limit as inclusive.
  const std::string text =
      std::string(quorcore::MAX_DEPTH, '[') + std::string(quorcore::MAX_DEPTH, ']');
  EXPECT_TRUE(read_json(text).is_array());
}

// The type has a field of its own because the JSON library compares numbers across types: an
// integer 2 equals a double 2.0, so the value alone would not show which one was read.
struct NumberCase {
  const char* name;
  const char* text;
  Json::value_t type;
  Json value;
};
// CTest lists each row by its name rather than by its bytes.
void PrintTo(const NumberCase& row, std::ostream* os) {
  *os << row.name;
}

// Signed is the first choice, even for numbers that are not negative; unsigned is expected only
// above the int64 maximum, and double once neither fits.
constexpr auto INT = Json::value_t::number_integer;
constexpr auto UINT = Json::value_t::number_unsigned;
constexpr auto REAL = Json::value_t::number_float;
constexpr double INF = std::numeric_limits<double>::infinity();

// Rows sit on both sides of each boundary. Integers turn unsigned at 2^63 and double at 2^64.
// 3e-324 is more than half the smallest denormal, about 4.94e-324, so it rounds up, while 2e-324
// is less than half and becomes zero. 0.0001e400 is 1e396 and still overflows, but a zero mantissa
// stays zero whatever its exponent.
const NumberCase NUMBER_CASES[] = {
    {"Zero", "0", INT, 0},
    {"NegativeZeroInteger", "-0", INT, 0},
    {"Int64Max", "9223372036854775807", INT, std::numeric_limits<std::int64_t>::max()},
    {"Int64Min", "-9223372036854775808", INT, std::numeric_limits<std::int64_t>::min()},
    {"JustAboveInt64", "9223372036854775808", UINT, std::uint64_t{9223372036854775808u}},
    {"Uint64Max", "18446744073709551615", UINT, std::numeric_limits<std::uint64_t>::max()},
    {"AboveUint64", "18446744073709551616", REAL, 18446744073709551616.0},
    {"BelowInt64", "-9223372036854775809", REAL, -9223372036854775808.0},
    {"HugeInteger", "123456789012345678901234567890", REAL, 1.2345678901234568e29},
    {"WholeWithFraction", "2.0", REAL, 2.0},
    {"Exponent", "1E+2", REAL, 100.0},
    {"NegativeExponent", "-2.5e-3", REAL, -0.0025},
    {"NegativeZeroDouble", "-0.0", REAL, -0.0},
    {"SmallestDenormal", "5e-324", REAL, 5e-324},
    {"RoundsUpToDenormal", "3e-324", REAL, 5e-324},
    {"UnderflowsToZero", "2e-324", REAL, 0.0},
    {"HugeNegativeExponent", "1e-99999999999999999999", REAL, 0.0},
    {"ZeroWithHugeExponent", "0.0e99999999999999999999", REAL, 0.0},
    {"LargestDouble", "1.7976931348623157e308", REAL, 1.7976931348623157e308},
    {"OverflowsToInfinity", "1.7976931348623159e308", REAL, INF},
    {"FarOverflow", "1e400", REAL, INF},
    {"NegativeOverflow", "-1e400", REAL, -INF},
    {"SmallFractionOverflow", "0.0001e400", REAL, INF},
};

class ReadNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumber, KeepsTypeAndValue) {
  const Json v = read_json(GetParam().text);
  EXPECT_EQ(v.type(), GetParam().type);
  EXPECT_EQ(v, GetParam().value);
  // -0.0 equals 0.0, so only the sign bit tells a lost minus. Integers are left out, as "-0" reads
  // as plain integer zero.
  if (v.is_number_float()) {
    EXPECT_EQ(std::signbit(v.get<double>()), std::signbit(GetParam().value.get<double>()));
  }
}

// GoogleTest needs these names to be unique and made of letters, digits or underscores, so a new
// row's name must be too.
INSTANTIATE_TEST_SUITE_P(Numbers, ReadNumber, testing::ValuesIn(NUMBER_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// The text is a std::string with its own length because RawNul holds a NUL: quote, a, NUL, b,
// quote make the 5 bytes given there.
struct InvalidCase {
  const char* name;
  std::string text;
};
// CTest lists each row by its name rather than by its bytes.
void PrintTo(const InvalidCase& row, std::ostream* os) {
  *os << row.name;
}

// Byte escapes need care: a hex escape takes in every hex digit that follows, so the no-break
// space row splits its literal before the 1.
const InvalidCase INVALID_CASES[] = {
    {"Empty", ""},
    {"OnlySpace", " \n"},
    {"ByteOrderMark", "\xEF\xBB\xBF{}"},
    {"TrailingText", "{} x"},
    {"TwoValues", "1 2"},
    {"RawTab", "\"a\tb\""},
    {"RawNul", std::string("\"a\0b\"", 5)},
    {"RawLineFeed", "\"a\nb\""},
    {"StrayByteInString", "\"\xff\""},
    {"CutSequenceInString", "\"\xe2\x82\""},
    {"EncodedSurrogateInString", "\"\xed\xa0\x80\""},
    {"OverlongInString", "\"\xc0\xaf\""},
    {"InvalidByteOutsideString", "[1]\xff"},
    {"LoneHighSurrogate", R"("\ud800")"},
    {"LoneLowSurrogate", R"("\udc00")"},
    {"HighSurrogateThenLetter", R"("\ud800\u0041")"},
    {"HighSurrogateAtEnd", R"("\ud800)"},
    {"UnknownEscape", R"("\x41")"},
    {"ShortUnicodeEscape", R"("\u12")"},
    {"UnterminatedString", "\"abc"},
    {"UnterminatedArray", "[1, 2"},
    {"TrailingCommaInArray", "[1,]"},
    {"TrailingCommaInObject", R"({"a": 1,})"},
    {"MissingColon", R"({"a" 1})"},
    {"MissingValue", R"({"a":})"},
    {"UnquotedKey", "{a: 1}"},
    {"NumberKey", "{1: 1}"},
    {"SingleQuotes", "'a'"},
    {"LeadingZero", "01"},
    {"LeadingPlus", "+1"},
    {"DotWithoutDigits", "1."},
    {"DotFirst", ".5"},
    {"EmptyExponent", "1e"},
    {"LoneMinus", "-"},
    {"NegativeNaN", "-NaN"},
    {"LowerCaseNaN", "nan"},
    {"LowerCaseInfinity", "infinity"},
    {"CutLiteral", "tru"},
    {"CapitalisedLiteral", "True"},
    {"FormFeedIsNotSpace", "\f1"},
    {"NoBreakSpaceIsNotSpace",
     "\xc2\xa0"
     "1"},
    {"Comment", "1 // one"},
    {"TooDeep",
     std::string(quorcore::MAX_DEPTH + 1, '[') + std::string(quorcore::MAX_DEPTH + 1, ']')},
    {"HostileDepth", std::string(200000, '[')},
    {"HostileObjectDepth",
     [] {
       // Neither this text nor HostileDepth is ever closed, so both are invalid at any limit. What
       // they add is that the reader must throw at such depth instead of exhausting the call
       // stack, through objects as well as arrays.
       std::string s;
       for (int i = 0; i < 200000; ++i) s += "{\"a\":";
       return s;
     }()},
};

class ReadInvalid : public testing::TestWithParam<InvalidCase> {};

// An exception of an unrelated type fails the row too, so errors from underneath must reach the
// caller as JsonError.
TEST_P(ReadInvalid, Throws) {
  EXPECT_THROW(read_json(GetParam().text), quorcore::JsonError);
}

INSTANTIATE_TEST_SUITE_P(Texts, ReadInvalid, testing::ValuesIn(INVALID_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ReadJsonError, NamesTheByteWhereReadingStopped) {
  try {
    read_json("[1, x]");
    // Without this a read that throws nothing would pass unnoticed. FAIL also returns, so the
    // second text is then not tried.
    FAIL() << "no error";
  } catch (const quorcore::JsonError& e) {
    // Offsets count from zero: the bracket, 1, comma and space take bytes 0 to 3, so x is byte 4.
    EXPECT_EQ(e.offset, 4u);
    EXPECT_STREQ(e.what(), "invalid JSON at byte 4: unexpected character");
  }
  try {
    read_json("\"ab\xff\"");
    FAIL() << "no error";
  } catch (const quorcore::JsonError& e) {
    // The opening quote is counted as well, which puts the bad byte after a and b at 3.
    EXPECT_EQ(e.offset, 3u);
    EXPECT_STREQ(e.what(), "invalid JSON at byte 3: invalid UTF-8");
  }
}

}  // namespace
