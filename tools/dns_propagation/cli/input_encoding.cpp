/*
 * Tells a list's encoding from its first two bytes and turns UTF-16 into UTF-8 piece by piece.
 * feed joins bytes into code units and unit joins surrogates into characters; what is still
 * incomplete waits in members between calls. finish must follow the last feed, or a text cut short
 * would lose its end without a trace.
 */
#include "tools/dns_propagation/cli/input_encoding.h"

#include "quorcore/text.h"

namespace dns_propagation::cli {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_high(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}

bool is_low(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

InputEncoding sniff_encoding(std::string_view start) {
  if (start.starts_with("\xFF\xFE")) return InputEncoding::utf16le;
  if (start.starts_with("\xFE\xFF")) return InputEncoding::utf16be;
  const std::string_view first = start.substr(0, 2);
  if (first.find('\0') != std::string_view::npos) return InputEncoding::utf16_unmarked;
  return InputEncoding::utf8;
}

std::size_t mark_length(InputEncoding encoding) {
  return encoding == InputEncoding::utf16le || encoding == InputEncoding::utf16be ? 2 : 0;
}

void Utf16ToUtf8::feed(std::string_view bytes, std::string& out) {
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (odd_byte_ < 0) {
      odd_byte_ = b;
      continue;
    }
    const auto first = static_cast<unsigned>(odd_byte_);
    odd_byte_ = -1;
    const unsigned second = b;
    unit(static_cast<char16_t>(big_endian_ ? (first << 8) | second : (second << 8) | first), out);
  }
}

void Utf16ToUtf8::unit(char16_t u, std::string& out) {
  if (high_ != 0) {
    const char16_t high = high_;
    high_ = 0;
    if (is_low(u)) {
      // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
      quorcore::text::append_utf8(
          out, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (u - 0xDC00));
      return;
    }
    // Only the held surrogate is replaced; u is still handled below, and may itself begin a pair.
    quorcore::text::append_utf8(out, REPLACEMENT);
  }
  if (is_high(u)) {
    high_ = u;
  } else {
    quorcore::text::append_utf8(out, is_low(u) ? REPLACEMENT : u);
  }
}

void Utf16ToUtf8::finish(std::string& out) {
  // One U+FFFD stands for the cut end, even when a surrogate and a lone byte are both held.
  if (high_ != 0 || odd_byte_ >= 0) quorcore::text::append_utf8(out, REPLACEMENT);
  high_ = 0;
  odd_byte_ = -1;
}

}  // namespace dns_propagation::cli
