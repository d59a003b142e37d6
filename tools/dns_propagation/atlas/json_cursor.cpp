/*
 * Walks JSON text with one position, pos_, that moves only forward, and a stack of open arrays and
 * objects. Callers ask peek() for the kind of the next value, then read it with string() or
 * number(), enter it, or pass over it with skip(). The value after each true more() or key() must
 * be consumed before the next such call, since that call expects a comma or the closing bracket.
 * Every fault leaves through fail(), which throws.
 */
#include "tools/dns_propagation/atlas/json_cursor.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "quorcore/text.h"
#include "tools/dns_propagation/atlas/results.h"

namespace dns_propagation::atlas {
namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// Gives -1 for anything but a hexadecimal digit, which read_string() tests before it shifts the
// value in.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point in one to four bytes, six bits in each continuation byte: 0xE9 becomes C3
// A9. Surrogates are not checked here; read_string() has paired or refused them before the call.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// The text is viewed, not copied, so it must outlive the cursor, while `what` is copied. An
// encoding fault is reported at byte 0, since reading has not begun.
JsonCursor::JsonCursor(std::string_view text, std::string_view what) : s_(text), what_(what) {
  if (!quorcore::text::is_valid_utf8(s_)) fail("invalid UTF-8");
}

void JsonCursor::fail(std::string_view why) const {
  throw ReplyError(what_ + " not valid JSON (at byte " + std::to_string(pos_) + ": " +
                   std::string(why) + ")");
}

void JsonCursor::blanks() {
  while (pos_ < s_.size() &&
         (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
    ++pos_;
}

void JsonCursor::expect(char c, std::string_view why) {
  blanks();
  if (pos_ >= s_.size() || s_[pos_] != c) fail(why);
  ++pos_;
}

// Judges by the first byte alone and consumes nothing but blanks, so it may be called repeatedly.
// The spelling of a literal is checked in skip().
JsonCursor::Kind JsonCursor::peek() {
  blanks();
  if (pos_ >= s_.size()) fail("a value is missing");
  switch (s_[pos_]) {
    case '{':
      return Kind::object;
    case '[':
      return Kind::array;
    case '"':
      return Kind::string;
    case 't':
    case 'f':
    case 'n':
      return Kind::literal;
    default:
      if (s_[pos_] == '-' || digit(s_[pos_])) return Kind::number;
      fail("unexpected character");
  }
}

void JsonCursor::push(char closer) {
  // Sixty-four levels may be open; the sixty-fifth is refused. This also bounds the recursion of
  // skip().
  if (levels_.size() >= MAX_DEPTH) fail("nesting is too deep");
  ++pos_;
  levels_.push_back({closer, true});
}

void JsonCursor::enter_array() {
  if (peek() != Kind::array) fail("expected an array");
  push(']');
}

void JsonCursor::enter_object() {
  if (peek() != Kind::object) fail("expected an object");
  push('}');
}

bool JsonCursor::more() {
  Level& level = levels_.back();
  blanks();
  if (pos_ < s_.size() && s_[pos_] == ']') {
    ++pos_;
    levels_.pop_back();
    return false;
  }
  // The comma is consumed before the element is known to exist. After "[1," a "]" therefore meets
  // peek() as an unexpected character, which is how a trailing comma is refused.
  if (!level.first) expect(',', "expected ',' or ']'");
  level.first = false;
  return true;
}

bool JsonCursor::key(std::string& out) {
  Level& level = levels_.back();
  blanks();
  if (pos_ < s_.size() && s_[pos_] == '}') {
    ++pos_;
    levels_.pop_back();
    return false;
  }
  if (!level.first) expect(',', "expected ',' or '}'");
  level.first = false;
  blanks();
  if (pos_ >= s_.size() || s_[pos_] != '"') fail("expected a key");
  // Cleared because read_string() appends, so one string can serve a whole loop. At the end of the
  // object `out` keeps the previous key. Repeated keys are handed over as they come.
  out.clear();
  read_string(&out);
  expect(':', "expected ':'");
  return true;
}

std::string JsonCursor::string() {
  if (peek() != Kind::string) fail("expected a string");
  std::string out;
  read_string(&out);
  return out;
}

// At the opening quote. `out` may be null: the string is checked and
// skipped.
void JsonCursor::read_string(std::string* out) {
  ++pos_;
  while (true) {
    const std::size_t start = pos_;
    // Takes a run of plain bytes at once. The cast matters where char is signed: UTF-8 bytes from
    // 0x80 up would be negative and pass for control characters.
    while (pos_ < s_.size() && s_[pos_] != '"' && s_[pos_] != '\\' &&
           static_cast<unsigned char>(s_[pos_]) >= 0x20)
      ++pos_;
    if (out != nullptr) out->append(s_.data() + start, pos_ - start);
    if (pos_ >= s_.size()) fail("unterminated string");
    const char c = s_[pos_];
    if (c == '"') {
      ++pos_;
      return;
    }
    if (c != '\\') fail("control character in a string");
    if (++pos_ >= s_.size()) fail("unterminated string");
    const char e = s_[pos_++];
    char plain = 0;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        plain = e;
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u': {
        const auto hex4 = [&]() -> char32_t {
          // pos_ never exceeds the size here, so the unsigned subtraction cannot wrap.
          if (s_.size() - pos_ < 4) fail("a \\u escape needs four hexadecimal digits");
          char32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            const int h = hex(s_[pos_++]);
            if (h < 0) fail("a \\u escape needs four hexadecimal digits");
            v = (v << 4) | static_cast<char32_t>(h);
          }
          return v;
        };
        char32_t unit = hex4();
        // A low half may only follow a high one, so meeting it first is a fault.
        if (unit >= 0xDC00 && unit <= 0xDFFF) fail("unpaired surrogate escape");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (s_.substr(pos_, 2) != "\\u") fail("unpaired surrogate escape");
          pos_ += 2;
          const char32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("unpaired surrogate escape");
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out != nullptr) append_utf8(*out, unit);
        // Goes on with the outer loop, past the append of `plain`, which this escape does not set.
        continue;
      }
      default:
        fail("unknown escape");
    }
    if (out != nullptr) *out += plain;
  }
}

JsonCursor::Number JsonCursor::number() {
  if (peek() != Kind::number) fail("expected a number");
  const std::size_t start = pos_;
  if (s_[pos_] == '-') ++pos_;
  if (pos_ >= s_.size() || !digit(s_[pos_])) fail("a number needs digits");
  // A leading zero ends the integer part. Of "012" only "0" is read, and the "1" is refused by
  // whatever step comes next.
  if (s_[pos_] == '0') {
    ++pos_;
  } else {
    while (pos_ < s_.size() && digit(s_[pos_])) ++pos_;
  }
  bool whole = true;
  if (pos_ < s_.size() && s_[pos_] == '.') {
    whole = false;
    ++pos_;
    if (pos_ >= s_.size() || !digit(s_[pos_])) fail("a fraction needs digits");
    while (pos_ < s_.size() && digit(s_[pos_])) ++pos_;
  }
  if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    whole = false;
    ++pos_;
    if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
    if (pos_ >= s_.size() || !digit(s_[pos_])) fail("an exponent needs digits");
    while (pos_ < s_.size() && digit(s_[pos_])) ++pos_;
  }
  const char* first = s_.data() + start;
  const char* last = s_.data() + pos_;
  Number n;
  // Out of range for a double: infinite, which every reader of it refuses.
  const auto [end, error] = std::from_chars(first, last, n.value);
  // The conversion leaves n.value untouched when out of range, so it is set here, with the sign
  // taken from the text.
  if (error == std::errc::result_out_of_range || end != last)
    n.value = *first == '-' ? -HUGE_VAL : HUGE_VAL;
  if (whole) {
    // The two conversions are independent: 5 sets both fields, -5 only `integer`,
    // 9223372036854775808 only `whole`, and 1.0 neither.
    std::int64_t i = 0;
    if (std::from_chars(first, last, i).ec == std::errc()) n.integer = i;
    std::uint64_t u = 0;
    if (*first != '-' && std::from_chars(first, last, u).ec == std::errc()) n.whole = u;
  }
  return n;
}

void JsonCursor::skip() {
  switch (peek()) {
    case Kind::string:
      read_string(nullptr);
      return;
    case Kind::number:
      (void)number();
      return;
    case Kind::literal:
      for (const std::string_view word : {"true", "false", "null"}) {
        // Matches a prefix only: in "truex" the "x" stays for the next step to refuse.
        if (s_.substr(pos_, word.size()) == word) {
          pos_ += word.size();
          return;
        }
      }
      fail("unexpected character");
    case Kind::array: {
      enter_array();
      while (more()) skip();
      return;
    }
    case Kind::object: {
      enter_object();
      std::string ignored;
      while (key(ignored)) skip();
      return;
    }
  }
}

// Meant for after the outermost value has been read or skipped.
void JsonCursor::finish() {
  blanks();
  if (pos_ != s_.size()) fail("unexpected text after the value");
}

}  // namespace dns_propagation::atlas
