#include "tools/dns_propagation/cli/printable.h"

#include <array>

#include "quorcore/text.h"

namespace dns_propagation::cli {
namespace {

constexpr std::array<char, 16> DIGITS{'0', '1', '2', '3', '4', '5', '6', '7',
                                      '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

std::string hex_escape(char32_t c) {
  std::string out = c < 0x80 ? "\\x" : "\\u";
  for (int shift = c < 0x80 ? 4 : 12; shift >= 0; shift -= 4) out += DIGITS[(c >> shift) & 0xF];
  return out;
}

// Controls, the line and paragraph separators (a second line in one field)
// and the bidirectional embeddings and isolates (text that reads other than
// it is stored).
bool needs_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string printable(std::string_view text) {
  const std::string valid = quorcore::text::repair_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (const char32_t c : quorcore::text::to_utf32(valid)) {
    if (needs_escape(c))
      out += hex_escape(c);
    else
      quorcore::text::append_utf8(out, c);
  }
  return out;
}

std::string shown(std::string_view text, std::size_t limit) {
  const std::string safe = printable(text);
  const std::string_view head = quorcore::text::cut(safe, limit);
  std::string out = "'";
  out += head;
  if (head.size() < safe.size()) out += "\u2026";
  out += "'";
  return out;
}

}  // namespace dns_propagation::cli
