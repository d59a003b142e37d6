/*
 * Turns JSON text into an ordered_json tree by recursive descent in a single forward pass, after a
 * check that the whole text is UTF-8. The literals NaN, Infinity and -Infinity are accepted
 * besides standard JSON. One cursor is shared by the parsing methods: each starts on the first
 * character of its construct and leaves the cursor just past the last one. Whitespace is skipped
 * by the callers, not by the value parser itself. The first error throws JsonError with a byte
 * offset, so no partial tree is ever returned.
 */
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorcore/store.h"
#include "quorcore/text.h"

namespace quorcore {

// The offset counts bytes from zero, not characters: after a two-byte character at the start of
// the text, the next position is 2.
JsonError::JsonError(std::size_t at, std::string_view what)
    : std::runtime_error("invalid JSON at byte " + std::to_string(at) + ": " + std::string(what)),
      offset(at) {}

namespace {

using Json = nlohmann::ordered_json;

// Plain comparisons, so a byte at or above 0x80, negative where char is signed, is simply not a
// digit.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Returns -1 for anything else, so the result must be tested before it is cast to an unsigned
// type.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decimal exponent of the first significant digit of a number already
// checked against the RFC 8259 grammar, saturated so that absurd exponents
// cannot overflow. Used only to tell overflow from underflow.
long long decimal_magnitude(std::string_view number) {
  // Traced for "0.00123e-2": no significant digit before the point, the '1' at k = 2 gives
  // magnitude -3, and the exponent makes it -5, as in 1.23e-5. For "1234" the integer part alone
  // gives 4 - 0 - 1 = 3.
  std::size_t i = number.front() == '-' ? 1 : 0;
  long long lead = 0;  // position of the first non-zero digit relative to the point
  bool found = false;
  long long int_digits = 0;
  for (; i < number.size() && is_digit(number[i]); ++i, ++int_digits) {
    if (!found && number[i] != '0') {
      found = true;
      lead = int_digits;
    }
  }
  long long magnitude = 0;
  if (found) magnitude = int_digits - lead - 1;
  if (i < number.size() && number[i] == '.') {
    long long k = 0;
    for (++i; i < number.size() && is_digit(number[i]); ++i, ++k) {
      if (!found && number[i] != '0') {
        found = true;
        magnitude = -(k + 1);
      }
    }
  }
  // A zero has no significant digit, whatever its exponent says.
  if (!found) return 0;
  long long exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    for (; i < number.size(); ++i) {
      // Digits are dropped once the value reaches a thousand million, so it stays below ten
      // thousand million and the sum at the end fits in a long long.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent;
}

// Serves one text: the cursor is not reset after a parse. It never passes the end of the text,
// which the substr calls and the subtraction in hex4 rely on.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Json document() {
    if (!text::is_valid_utf8(s_)) fail_at(first_invalid_byte(), "invalid UTF-8");
    skip_space();
    Json v = value(0);
    skip_space();
    if (pos_ != s_.size()) fail("unexpected text after the value");
    return v;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;

  [[noreturn]] void fail(std::string_view what) const { throw JsonError(pos_, what); }
  [[noreturn]] static void fail_at(std::size_t at, std::string_view what) {
    throw JsonError(at, what);
  }

  // Valid sequences survive repair byte for byte, so the first difference
  // is where the damage starts.
  std::size_t first_invalid_byte() const {
    const std::string repaired = text::repair_utf8(s_);
    std::size_t i = 0;
    while (i < s_.size() && i < repaired.size() && s_[i] == repaired[i]) ++i;
    return i;
  }

  bool at_end() const { return pos_ >= s_.size(); }
  // Gives '\0' at the end, which no caller looks for, so running out of text and meeting a real
  // NUL byte both count as a mismatch.
  char peek() const { return at_end() ? '\0' : s_[pos_]; }

  void skip_space() {
    while (!at_end() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }

  void expect(char c, std::string_view what) {
    if (peek() != c) fail(what);
    ++pos_;
  }

  // Moves only on a full match. Near the end substr yields a shorter piece, which compares
  // unequal. What follows the word is left to the caller: in "truex" the 'x' is refused as text
  // after the value.
  bool take_word(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // The depth is the number of containers already open, so the outermost array or object enters at
  // 1.
  Json value(std::size_t depth) {
    if (at_end()) fail("a value is missing");
    switch (s_[pos_]) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return string();
      case 't':
        if (take_word("true")) return true;
        break;
      case 'f':
        if (take_word("false")) return false;
        break;
      case 'n':
        if (take_word("null")) return nullptr;
        break;
      case 'N':
        if (take_word("NaN")) return std::numeric_limits<double>::quiet_NaN();
        break;
      case 'I':
        if (take_word("Infinity")) return std::numeric_limits<double>::infinity();
        break;
      case '-':
        // Must come before number(), which would refuse the 'I' for want of a digit.
        if (take_word("-Infinity")) return -std::numeric_limits<double>::infinity();
        return number();
      default:
        if (is_digit(s_[pos_])) return number();
        break;
    }
    // A failed take_word has not moved the cursor, so the error points at the start of the bad
    // word.
    fail("unexpected character");
  }

  void enter(std::size_t depth) const {
    // Bounds the recursion, and so the stack used; exactly MAX_DEPTH nested containers still pass.
    if (depth > MAX_DEPTH) fail("nesting is too deep");
  }

  Json array(std::size_t depth) {
    enter(depth);
    ++pos_;
    Json out = Json::array();
    skip_space();
    if (peek() == ']') {
      ++pos_;
      return out;
    }
    for (;;) {
      skip_space();
      out.push_back(value(depth));
      skip_space();
      if (peek() == ',') {
        ++pos_;
        // After a comma a value is required, so "[1,]" fails at the ']'.
        continue;
      }
      expect(']', "expected ',' or ']'");
      return out;
    }
  }

  Json object(std::size_t depth) {
    enter(depth);
    ++pos_;
    Json out = Json::object();
    // ordered_map looks keys up linearly; an index keeps many-key objects linear.
    auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(
        out.get_ref<Json::object_t&>());
    // Maps each key to its position in `members`. Positions stay valid when the vector grows and
    // moves its elements, where pointers would not.
    std::unordered_map<std::string, std::size_t> index;
    skip_space();
    if (peek() == '}') {
      ++pos_;
      return out;
    }
    for (;;) {
      skip_space();
      // Also reached after a comma, so a trailing comma before '}' is refused here.
      if (peek() != '"') fail("expected a key");
      std::string key = string();
      skip_space();
      expect(':', "expected ':'");
      skip_space();
      Json member = value(depth);
      if (const auto found = index.find(key); found != index.end()) {
        // A repeated key keeps its first place and takes the last value: {"a":1,"b":2,"a":3} reads
        // as {"a":3,"b":2}.
        members[found->second].second = std::move(member);
      } else {
        // This has to come first: it copies the key before the next line moves it away, and the
        // size before the append is the new member's position.
        index.emplace(key, members.size());
        members.emplace_back(std::move(key), std::move(member));
      }
      skip_space();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      expect('}', "expected ',' or '}'");
      return out;
    }
  }

  char32_t hex4() {
    if (s_.size() - pos_ < 4) fail("a \\u escape needs four hexadecimal digits");
    char32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex_value(s_[pos_]);
      if (h < 0) fail("a \\u escape needs four hexadecimal digits");
      v = (v << 4) | static_cast<char32_t>(h);
      ++pos_;
    }
    return v;
  }

  // Unpaired surrogates are refused rather than replaced: they name no
  // character, and reading them as U+FFFD would change the text on a round trip.
  char32_t unicode_escape() {
    // The cursor is just past the 'u', so this is the backslash; pairing errors point at the first
    // escape of the pair.
    const std::size_t start = pos_ - 2;
    const char32_t unit = hex4();
    if (unit >= 0xDC00 && unit <= 0xDFFF) fail_at(start, "unpaired surrogate escape");
    if (unit < 0xD800 || unit > 0xDBFF) return unit;
    if (!take_word("\\u")) fail_at(start, "unpaired surrogate escape");
    const char32_t low = hex4();
    if (low < 0xDC00 || low > 0xDFFF) fail_at(start, "unpaired surrogate escape");
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }

  // Used for keys and values alike; the caller has already seen the opening quote, which is
  // stepped over unchecked.
  std::string string() {
    ++pos_;
    std::string out;
    for (;;) {
      if (at_end()) fail("unterminated string");
      const char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      // Without the cast, bytes from 0x80 up would be negative where char is signed and be taken
      // for control characters.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
      if (c != '\\') {
        // Bytes at or above 0x80 pass through: the whole text was checked as UTF-8.
        std::size_t end = pos_;
        // Copies a whole run at once. It stops at a quote, a backslash or a control character,
        // which the next turn of the loop then handles.
        while (end < s_.size() && s_[end] != '"' && s_[end] != '\\' &&
               static_cast<unsigned char>(s_[end]) >= 0x20)
          ++end;
        out.append(s_, pos_, end - pos_);
        pos_ = end;
        continue;
      }
      ++pos_;
      if (at_end()) fail("unterminated string");
      const char e = s_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          text::append_utf8(out, unicode_escape());
          break;
        default:
          // Two back from the cursor is the backslash.
          fail_at(pos_ - 2, "unknown escape");
      }
    }
  }

  // RFC 8259 section 6 grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  Json number() {
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    // A leading zero ends the integer part, so in "012" the "12" is left over and refused by the
    // caller.
    if (peek() == '0') {
      ++pos_;
    } else if (is_digit(peek())) {
      while (is_digit(peek())) ++pos_;
    } else {
      fail("expected a digit");
    }
    bool whole = true;
    if (peek() == '.') {
      whole = false;
      ++pos_;
      if (!is_digit(peek())) fail("expected a digit after '.'");
      while (is_digit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      whole = false;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!is_digit(peek())) fail("expected a digit in the exponent");
      while (is_digit(peek())) ++pos_;
    }
    const std::string_view text = s_.substr(start, pos_ - start);
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // Signed is preferred and unsigned used only above its range: 9223372036854775807 is stored
    // signed, 9223372036854775808 unsigned, and 18446744073709551616 falls through to a double.
    if (whole) {
      if (text.front() == '-') {
        std::int64_t i = 0;
        if (const auto r = std::from_chars(first, last, i); r.ec == std::errc{}) return i;
      } else {
        std::uint64_t u = 0;
        if (const auto r = std::from_chars(first, last, u); r.ec == std::errc{}) {
          if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
          return u;
        }
      }
      // Beyond 64 bits a whole number becomes the nearest double, so the value
      // keeps its magnitude rather than being cut to fit.
    }
    double d = 0;
    const auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars leaves `d` alone when the nearest double is ±0 or ±inf; pick
      // the one that round-to-nearest gives.
      const bool negative = text.front() == '-';
      // Only the sign of the magnitude matters, since numbers this far out of range are nowhere
      // near 1: 1e400 gives 400 and infinity, 1e-400 gives -400 and zero.
      d = decimal_magnitude(text) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
      // Applies to zero as well, so -1e-400 becomes -0.0.
      if (negative) d = -d;
    }
    return d;
  }
};

}  // namespace

nlohmann::ordered_json read_json(std::string_view text) {
  return Reader(text).document();
}

}  // namespace quorcore
