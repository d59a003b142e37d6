#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "tools/dns_propagation/atlas/json_cursor.h"
#include "tools/dns_propagation/atlas/results.h"

namespace {

using dns_propagation::atlas::JsonCursor;
using dns_propagation::atlas::ReplyError;

// Reads a whole document by skipping it: the grammar alone.
bool reads(std::string_view text) {
  try {
    JsonCursor c(text, "the text is");
    c.skip();
    c.finish();
    return true;
  } catch (const ReplyError&) {
    return false;
  }
}

TEST(JsonCursor, KeepsStrictlyToTheGrammar) {
  struct Row {
    std::string text;
    bool good;
  };
  const std::vector<Row> rows = {
      {R"([1, -0.5e+3, 0, "a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00", true, false, null, {}, []])",
       true},
      {" {\"a\": [{}, [[]]]} \r\n", true},
      {"[1,]", false},
      {"[,1]", false},
      {"{\"a\" 1}", false},
      {"{\"a\": 1,}", false},
      {"{1: 2}", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[1e]", false},
      {"[-]", false},
      {"[NaN]", false},
      {"[Infinity]", false},
      {"[nul]", false},
      {"[\"\\x\"]", false},
      {"[\"\\ud800\"]", false},
      {"[\"\\udc00x\"]", false},
      {"[\"\\u12\"]", false},
      {"[\"a\nb\"]", false},
      {"[\"\xff\"]", false},
      {"[1] [2]", false},
      {"[\"unterminated", false},
      {"", false},
      {std::string(64, '[') + std::string(64, ']'), true},
      {std::string(65, '[') + std::string(65, ']'), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(reads(row.text), row.good);
  }
}

TEST(JsonCursor, GivesTheValuesItWalksTo) {
  JsonCursor c(
      R"({"s": "x\u0041y", "n": [18446744073709551615, -9223372036854775808, 2.5, 1e400]})",
      "the text is");
  c.enter_object();
  std::string key;
  ASSERT_TRUE(c.key(key));
  EXPECT_EQ(key, "s");
  EXPECT_EQ(c.string(), "xAy");
  ASSERT_TRUE(c.key(key));
  c.enter_array();
  ASSERT_TRUE(c.more());
  const JsonCursor::Number big = c.number();
  EXPECT_EQ(big.whole, 18446744073709551615u);
  EXPECT_FALSE(big.integer);
  ASSERT_TRUE(c.more());
  const JsonCursor::Number low = c.number();
  EXPECT_EQ(low.integer, INT64_MIN);
  EXPECT_FALSE(low.whole);
  ASSERT_TRUE(c.more());
  const JsonCursor::Number half = c.number();
  EXPECT_EQ(half.value, 2.5);
  EXPECT_FALSE(half.integer);
  ASSERT_TRUE(c.more());
  EXPECT_TRUE(std::isinf(c.number().value));
  EXPECT_FALSE(c.more());
  EXPECT_FALSE(c.key(key));
  c.finish();
  try {
    JsonCursor bad(R"({"a": [1, 2})", "the results are");
    bad.skip();
    FAIL();
  } catch (const ReplyError& e) {
    EXPECT_STREQ(e.what(), "the results are not valid JSON (at byte 11: expected ',' or ']')");
  }
}

}  // namespace
