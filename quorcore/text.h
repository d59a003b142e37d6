// Unicode rules shared by every layer: case mapping, the white-space set,
// line separators, counting characters and terminal columns, and showing
// hostile text visibly. Text is UTF-8 in
// std::string; invalid sequences are read as U+FFFD, one per maximal ill-formed subpart.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorcore::text {

// Full Unicode case mapping in the root locale (so a Turkish process locale
// never turns "I" into a dotless i). The result can be longer than the input.
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);

// The white-space set: U+0009..U+000D, U+001C..U+001F, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_space(char32_t c);

// `s` without white space at either end.
std::string_view trim(std::string_view s);

// Splits at CR LF, LF, CR, VT, FF, U+001C..U+001E, U+0085, U+2028 and U+2029.
// A separator at the very end does not open an empty last line.
std::vector<std::string_view> split_lines(std::string_view s);

// Characters (code points), not bytes.
std::size_t length(std::string_view utf8);
// The first `n` characters of `utf8`, cut on a character boundary.
std::string_view cut(std::string_view utf8, std::size_t n);

// The columns a terminal gives `utf8`, as the Unicode properties say (ICU):
// 2 for a character of East Asian Width Wide or Fullwidth (UAX #11: "办" or
// an emoji), 0 for one that joins the character before it (a combining or
// enclosing mark, a format character, a Hangul vowel or final consonant
// jamo), 1 for any other, Ambiguous included. ASCII text is counted without
// ICU.
std::size_t display_width(std::string_view utf8);
// The longest head of `utf8` that takes at most `columns` columns, cut
// before a character, never between a character and the marks that join it.
std::string_view cut_to_width(std::string_view utf8, std::size_t columns);

// Characters that must never reach a screen as themselves, since they are
// invisible there or change what the text around them looks like: the C0
// controls, DEL, the C1 controls, U+2028 and U+2029 (a second line inside
// one text), U+061C, U+200B..U+200F, U+202A..U+202E and U+2060..U+2069 (bidi
// marks, embeddings, overrides and isolates, zero widths and joiners),
// U+FEFF, and the tag characters U+E0000..U+E007F.
bool is_hidden(char32_t c);

// `utf8` repaired (see repair_utf8) with every hidden character written as
// a visible escape: \xHH below U+0080, \uHHHH up to U+FFFF, \UHHHHHHHH
// beyond, in upper-case hexadecimal. For display only: keys, comparisons and
// documents keep the exact text.
std::string visible(std::string_view utf8);

bool is_valid_utf8(std::string_view s);
// Decodes as UTF-8 with each maximal ill-formed subpart becoming one U+FFFD
// (the Unicode Standard's recommended practice); the result is valid UTF-8.
std::string repair_utf8(std::string_view bytes);

std::u32string to_utf32(std::string_view utf8);
std::string to_utf8(std::u32string_view s);
void append_utf8(std::string& out, char32_t c);

}  // namespace quorcore::text
