/*
 * Trims, splits, measures, cuts, case-maps, escapes and repairs UTF-8 text without refusing broken
 * input. Most functions walk the string with decode_at, which gives one code point and the bytes
 * to step over, so they agree on where characters begin and count each broken subpart as one
 * U+FFFD. Case mapping and display width ask ICU, but text that is all ASCII is answered before
 * ICU is fetched. Functions that return a string_view point into the caller's buffer, which must
 * outlive the result.
 */
#include "quorcore/text.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "quorcore/unicode_libs.h"

namespace quorcore::text {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// `len` is the number of input bytes consumed, from 1 to 4, so a loop that adds it always moves
// on. A genuine U+FFFD and a broken subpart both give `cp` 0xFFFD; telling them apart takes a look
// at the bytes.
struct Decoded {
  char32_t cp;
  std::size_t len;
};

// One step of a UTF-8 decoder that follows the well-formed byte table of the
// Unicode Standard, so that a cut or broken sequence yields exactly one
// replacement per maximal ill-formed subpart.
Decoded decode_at(std::string_view s, std::size_t i) {
  // The caller must ensure i < s.size(), as this byte is read unchecked.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  // Bounds for the second byte only. Narrowing them after E0 and F0 rejects overlong forms, after
  // ED the surrogates, and after F4 values above 0x10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {REPLACEMENT, 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {REPLACEMENT, k};
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char first = k == 1 ? lo : 0x80, last = k == 1 ? hi : 0xBF;
    // The offending byte is not consumed, since it may start a character of its own: E2 82 41
    // gives a replacement of length 2, and the next step reads 41 as 'A'.
    if (b < first || b > last) return {REPLACEMENT, k};
    cp = (cp << 6) | (b & 0x3Fu);
  }
  return {cp, need + 1};
}

std::u16string to_utf16(std::string_view utf8) {
  const quorcore::detail::Icu& icu = quorcore::detail::icu();
  UErrorCode err = U_ZERO_ERROR;
  int32_t needed = 0;
  const auto len = static_cast<int32_t>(utf8.size());
  // With no destination this call only measures. It reports a buffer overflow in `err`, which must
  // be reset before the second call because ICU functions do nothing when handed a failure code.
  icu.from_utf8(nullptr, 0, &needed, utf8.data(), len, REPLACEMENT, nullptr, &err);
  std::u16string out(static_cast<std::size_t>(needed), u'\0');
  err = U_ZERO_ERROR;
  icu.from_utf8(out.data(), needed, nullptr, utf8.data(), len, REPLACEMENT, nullptr, &err);
  // The buffer has no room for a terminating NUL; ICU reports that as a warning, which U_FAILURE
  // does not count as a failure.
  if (U_FAILURE(err)) throw std::runtime_error(icu.error_name(err));
  return out;
}

std::string from_utf16(const std::u16string& s) {
  const quorcore::detail::Icu& icu = quorcore::detail::icu();
  UErrorCode err = U_ZERO_ERROR;
  int32_t needed = 0;
  const auto len = static_cast<int32_t>(s.size());
  icu.to_utf8(nullptr, 0, &needed, s.data(), len, &err);
  std::string out(static_cast<std::size_t>(needed), '\0');
  err = U_ZERO_ERROR;
  icu.to_utf8(out.data(), needed, nullptr, s.data(), len, &err);
  if (U_FAILURE(err)) throw std::runtime_error(icu.error_name(err));
  return out;
}

// Both ends are inclusive.
struct Range {
  char32_t first, last;
};

// The hidden characters, in order.
constexpr std::array<Range, 9> HIDDEN{{
    {0x0000, 0x001F},    // C0 controls
    {0x007F, 0x009F},    // DEL and the C1 controls
    {0x061C, 0x061C},    // Arabic letter mark
    {0x200B, 0x200F},    // zero width space, non-joiner, joiner; LRM, RLM
    {0x2028, 0x2029},    // line and paragraph separators
    {0x202A, 0x202E},    // bidi embeddings, pop and overrides
    {0x2060, 0x2069},    // word joiner, invisible operators, bidi isolates
    {0xFEFF, 0xFEFF},    // zero width no-break space (byte-order mark)
    {0xE0000, 0xE007F},  // tag characters
}};

constexpr std::array<char, 16> HEX{'0', '1', '2', '3', '4', '5', '6', '7',
                                   '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

void append_escape(std::string& out, char32_t c) {
  int digits = 8;
  if (c < 0x80) {
    out += "\\x";
    digits = 2;
  } else if (c < 0x10000) {
    out += "\\u";
    digits = 4;
  } else {
    out += "\\U";
  }
  // Highest digit first: four digits start at shift 12 and end at shift 0.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += HEX[(c >> shift) & 0xF];
}

enum class Case { lower, upper };

std::string map_case(std::string_view utf8, Case target) {
  // Text that is all ASCII maps within ASCII under the root locale's full
  // mappings, so it needs no trip through UTF-16; domains and type names
  // almost always are.
  if (std::all_of(utf8.begin(), utf8.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(utf8);
    const char from = target == Case::lower ? 'A' : 'a';
    const char to = target == Case::lower ? 'a' : 'A';
    for (char& c : out) {
      // Shifts by the distance between the two alphabets, so 'B' (66) going lower is 66 - 65 + 97
      // = 98, 'b'.
      if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
    }
    return out;
  }
  const std::u16string src = to_utf16(utf8);
  const auto len = static_cast<int32_t>(src.size());
  const quorcore::detail::Icu& icu = quorcore::detail::icu();
  // One call shape for both directions, so that measuring and filling use the same source and root
  // locale ("").
  const auto map = [&](UChar* dest, int32_t capacity, UErrorCode* err) {
    return target == Case::lower ? icu.to_lower(dest, capacity, src.data(), len, "", err)
                                 : icu.to_upper(dest, capacity, src.data(), len, "", err);
  };
  UErrorCode err = U_ZERO_ERROR;
  // Preflight: full mappings such as U+00DF -> "SS" lengthen the text.
  const int32_t needed = map(nullptr, 0, &err);
  std::u16string out(static_cast<std::size_t>(needed), u'\0');
  err = U_ZERO_ERROR;
  map(out.data(), needed, &err);
  if (U_FAILURE(err)) throw std::runtime_error(icu.error_name(err));
  return from_utf16(out);
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  return map_case(utf8, Case::lower);
}
std::string to_upper(std::string_view utf8) {
  return map_case(utf8, Case::upper);
}

// Zero width space (U+200B) is not counted here; is_hidden covers it. Tab and the line breaks
// belong to both sets.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// One forward pass, as UTF-8 is decoded from the front: `begin` is fixed at the first non-space
// and `end` moves past each later one. " a b " gives begin 1 and end 4, hence "a b". Broken bytes
// decode to U+FFFD, which is no space, so they are kept.
std::string_view trim(std::string_view s) {
  std::size_t begin = 0, end = 0, i = 0;
  bool seen = false;
  while (i < s.size()) {
    const Decoded d = decode_at(s, i);
    if (!is_space(d.cp)) {
      if (!seen) begin = i;
      seen = true;
      end = i + d.len;
    }
    i += d.len;
  }
  return seen ? s.substr(begin, end - begin) : std::string_view{};
}

// Compares bytes without decoding. This cannot match inside a well-formed character, because no
// separator starts with a continuation byte.
std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  std::size_t start = 0, i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t sep = 0;
    if (b == '\r') {
      // CR LF must be taken as one separator, or it would yield an extra empty line.
      sep = (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    } else if (b == '\n' || b == 0x0B || b == 0x0C || (b >= 0x1C && b <= 0x1E)) {
      sep = 1;
    } else if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) {
      sep = 2;
    } else if (b == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      sep = 3;
    }
    if (sep == 0) {
      ++i;
      continue;
    }
    lines.push_back(s.substr(start, i - start));
    i += sep;
    start = i;
  }
  // A break at the very end opens no further line, while one in the middle can leave an empty
  // line: "a\n\nb\n" gives "a", "" and "b". Empty text gives no lines.
  if (start < s.size()) lines.push_back(s.substr(start));
  return lines;
}

std::size_t length(std::string_view utf8) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size(); i += decode_at(utf8, i).len) ++n;
  return n;
}

// Counts as length does, so a character is never split; an `n` beyond the end returns the whole
// text.
std::string_view cut(std::string_view utf8, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < utf8.size(); ++k) i += decode_at(utf8, i).len;
  return utf8.substr(0, i);
}

namespace {

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Marks and format characters take no column of their own. East Asian ambiguous characters count
// as one column, and so do control characters, which keeps this in step with the ASCII shortcuts
// below.
int columns_of(const quorcore::detail::Icu& icu, char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  switch (icu.char_type(cp)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
      return 0;
    default:
      break;
  }
  // Jungseong and jongseong jamo join the leading consonant before them into
  // one syllable's two columns.
  const int32_t hangul = icu.int_property(cp, UCHAR_HANGUL_SYLLABLE_TYPE);
  // The leading jamo is itself wide, so U+1112 U+1161 U+11AB adds up to 2 + 0 + 0.
  if (hangul == U_HST_VOWEL_JAMO || hangul == U_HST_TRAILING_JAMO) return 0;
  const int32_t width = icu.int_property(cp, UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

}  // namespace

std::size_t display_width(std::string_view utf8) {
  if (is_ascii(utf8)) return utf8.size();
  const quorcore::detail::Icu& icu = quorcore::detail::icu();
  std::size_t columns = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = decode_at(utf8, i);
    columns += static_cast<std::size_t>(columns_of(icu, d.cp));
    i += d.len;
  }
  return columns;
}

std::string_view cut_to_width(std::string_view utf8, std::size_t columns) {
  if (is_ascii(utf8)) return utf8.substr(0, std::min(columns, utf8.size()));
  const quorcore::detail::Icu& icu = quorcore::detail::icu();
  std::size_t used = 0;
  std::size_t end = 0;  // after the last character that fits, with its marks
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = decode_at(utf8, i);
    const auto w = static_cast<std::size_t>(columns_of(icu, d.cp));
    // Zero-width characters pass even when the columns are used up, so a mark stays with its base.
    // A wide character that would only half fit ends the cut: "a" plus a wide one, cut to 2
    // columns, leaves "a".
    if (w > 0 && used + w > columns) break;
    used += w;
    i += d.len;
    end = i;
  }
  return utf8.substr(0, end);
}

bool is_hidden(char32_t c) {
  for (const Range& r : HIDDEN) {
    // Relies on HIDDEN being sorted: 'A' (0x41) lies past the first range and before the second,
    // so the search ends there.
    if (c < r.first) return false;
    if (c <= r.last) return true;
  }
  return false;
}

// Line breaks and tabs are escaped too, so the result stays on one line: a line feed comes out as
// \x0A.
std::string visible(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = decode_at(utf8, i);
    if (d.cp == REPLACEMENT)
      append_utf8(out, REPLACEMENT);
    else if (is_hidden(d.cp))
      append_escape(out, d.cp);
    else
      out.append(utf8.substr(i, d.len));
    i += d.len;
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode_at(s, i);
    // A genuine U+FFFD is three bytes; a replacement for a broken subpart is shorter.
    if (d.cp == REPLACEMENT && d.len != 3) return false;
    // Length alone does not settle it: a four-byte character missing its last byte, such as F0 9F
    // 98, is also a replacement of length 3.
    if (d.cp == REPLACEMENT && s.substr(i, 3) != "\xEF\xBF\xBD") return false;
    i += d.len;
  }
  return true;
}

// Well-formed text comes back unchanged. The result can outgrow the reserve, since a single bad
// byte becomes the three bytes of U+FFFD.
std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    if (d.cp < 0x80) {
      out.push_back(static_cast<char>(d.cp));
    } else if (d.cp == REPLACEMENT) {
      append_utf8(out, REPLACEMENT);
    } else {
      out.append(bytes.substr(i, d.len));
    }
    i += d.len;
  }
  return out;
}

std::u32string to_utf32(std::string_view utf8) {
  std::u32string out;
  // Enough for any input, as each code point consumes at least one byte.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = decode_at(utf8, i);
    out.push_back(d.cp);
    i += d.len;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values above 0x10FFFF have no UTF-8 form; replacing them first keeps what is
  // appended well-formed.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = REPLACEMENT;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // The lead byte takes the top 4 bits and each following byte 6 more: U+20AC becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char32_t c : s) append_utf8(out, c);
  return out;
}

}  // namespace quorcore::text
