// The encodings a list arrives in. Windows PowerShell 5.1 writes UTF-16 with
// a byte order mark through `>` and Out-File, Notepad may too, and cmd's
// `<` hands such a file to standard input unchanged; everything else
// writes UTF-8. So a list is UTF-8 unless it begins with a UTF-16 byte order
// mark, and UTF-16 without one, which cannot be told from UTF-8 reliably
// beyond its first bytes, is recognised there and refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dns_propagation::cli {

enum class InputEncoding {
  utf8,            // a UTF-8 byte order mark, if any, is left to the reader
  utf16le,         // FF FE
  utf16be,         // FE FF
  utf16_unmarked,  // no mark, but a NUL in one of the first two bytes
};

// What a text that begins with `start` (its first two bytes, or all of it
// when shorter) is written in. A UTF-8 text never holds a NUL, while UTF-16
// puts one beside every ASCII character, so a NUL in either of the first two
// bytes of a text without a mark is UTF-16 in all but name.
InputEncoding sniff_encoding(std::string_view start);

// The bytes of the byte order mark that begins a text in `encoding`.
std::size_t mark_length(InputEncoding encoding);

// The message for a list in UTF-16 without a byte order mark.
inline constexpr std::string_view UNMARKED_UTF16 =
    "the list is UTF-16 without a byte order mark: save it as UTF-8, or as UTF-16 with one "
    "(PowerShell: Out-File -Encoding utf8)";

// UTF-16 in either byte order to UTF-8, for text that arrives in pieces. A
// piece may end inside a code unit or between the two halves of a surrogate
// pair; the rest is awaited. An unpaired surrogate becomes U+FFFD.
class Utf16ToUtf8 {
 public:
  explicit Utf16ToUtf8(bool big_endian) : big_endian_(big_endian) {}

  // Appends to `out` the UTF-8 of every character that `bytes` completes.
  void feed(std::string_view bytes, std::string& out);
  // The text ended: a lone byte or a high surrogate still held becomes
  // U+FFFD in `out`.
  void finish(std::string& out);

 private:
  void unit(char16_t u, std::string& out);

  bool big_endian_;
  int odd_byte_ = -1;  // the first byte of a unit, until its second comes
  char16_t high_ = 0;  // a high surrogate, until its low one comes
};

}  // namespace dns_propagation::cli
