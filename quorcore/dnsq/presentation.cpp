/*
 * Turns raw record bytes into display text, each function adding to the end of a string that the
 * caller owns and may already have begun. Nothing is reported back and no state is kept between
 * calls, so pieces can be chained in the order they should read. The larger forms are built from
 * the smaller: quoted text from single escaped bytes, an IPv4-mapped address from the IPv6 and
 * IPv4 writers, the generic form from the hexadecimal one.
 */
#include "quorcore/dnsq/presentation.h"

#include <array>
#include <cstring>

#include "quorcore/dnsq/wire_reader.h"

namespace quorcore::dnsq::detail {
namespace {

constexpr char HEX_UPPER[] = "0123456789ABCDEF";
constexpr char HEX_LOWER[] = "0123456789abcdef";
constexpr char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Skips leading zero digits, but the shift > 0 test keeps the last one: 0x0db8 gives "db8" and 0
// gives "0".
void append_group(std::string& out, std::uint16_t group) {
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const int nibble = (group >> shift) & 0x0F;
    if (nibble == 0 && !started && shift > 0) continue;
    started = true;
    out.push_back(HEX_LOWER[nibble]);
  }
}

}  // namespace

// Looked at a word at a time: record text is nearly always ASCII, and then
// it is copied as it is.
bool all_ascii(ByteSpan bytes) {
  std::uint64_t seen = 0;
  std::size_t i = 0;
  // Written as a subtraction because i never exceeds the size, so nothing can wrap.
  for (; bytes.size() - i >= 8; i += 8) {
    std::uint64_t word;
    // Copied rather than read through a cast pointer, as the bytes may start at any alignment.
    std::memcpy(&word, bytes.data() + i, sizeof word);
    seen |= word;
  }
  for (; i < bytes.size(); ++i) seen |= bytes[i];
  // Tests the top bit of all eight byte lanes at once, so the machine's byte order does not
  // matter.
  return (seen & 0x8080808080808080u) == 0;
}

void append_ascii_or_replacement(std::string& out, ByteSpan bytes) {
  if (all_ascii(bytes)) {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return;
  }
  // One replacement per byte, not per character: C3 A9 gives two.
  for (const std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out += "\uFFFD";
    }
  }
}

void append_hex_upper(std::string& out, ByteSpan bytes) {
  out.reserve(out.size() + bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(HEX_UPPER[b >> 4]);
    out.push_back(HEX_UPPER[b & 0x0F]);
  }
}

void append_base64(std::string& out, ByteSpan bytes) {
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  WireReader r(bytes);
  while (!r.at_end()) {
    const ByteSpan chunk = r.take(3);
    std::uint32_t bits = 0;
    // Absent bytes count as zero, so the first character is always in the top 6 of 24 bits: the
    // lone byte 0x4D becomes 0x4D0000 and gives "TQ==".
    for (std::size_t i = 0; i < 3; ++i) bits = (bits << 8) | (i < chunk.size() ? chunk[i] : 0u);
    // Each input byte gives one character more than a byte's share of 6
    // bits; "=" pads the group to four (RFC 4648 4).
    for (std::size_t i = 0; i < 4; ++i)
      out.push_back(i <= chunk.size() ? BASE64[(bits >> (18 - 6 * i)) & 0x3F] : '=');
  }
}

void append_escaped(std::string& out, std::uint8_t b) {
  if (b == '"' || b == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(b));
  } else if (b >= 0x20 && b < 0x7F) {
    out.push_back(static_cast<char>(b));
  } else {
    // Always three digits, so a digit that follows cannot be read as part of the escape: byte 7
    // gives \007.
    out.push_back('\\');
    out.push_back(static_cast<char>('0' + b / 100));
    out.push_back(static_cast<char>('0' + b / 10 % 10));
    out.push_back(static_cast<char>('0' + b % 10));
  }
}

void append_quoted(std::string& out, ByteSpan bytes) {
  out.reserve(out.size() + bytes.size() + 2);
  out.push_back('"');
  for (const std::uint8_t b : bytes) append_escaped(out, b);
  out.push_back('"');
}

void append_ipv4(std::string& out, ByteSpan four) {
  char text[16];  // four numbers of up to three digits and three dots
  std::size_t n = 0;
  // The cap keeps the text within its 16 characters.
  for (const std::uint8_t b : four.first(four.size() < 4 ? four.size() : 4)) {
    if (n > 0) text[n++] = '.';
    if (b >= 100) text[n++] = static_cast<char>('0' + b / 100);
    if (b >= 10) text[n++] = static_cast<char>('0' + b / 10 % 10);
    text[n++] = static_cast<char>('0' + b % 10);
  }
  out.append(text, n);
}

void append_ipv6(std::string& out, ByteSpan sixteen) {
  WireReader r(sixteen);
  std::array<std::uint16_t, 8> groups{};
  for (std::uint16_t& g : groups) g = r.u16();
  // ::ffff:0:0/96 (RFC 4291 2.5.5.2).
  const bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 &&
                      groups[4] == 0 && groups[5] == 0xFFFF;
  const std::size_t shown = mapped ? 6 : 8;

  // The longest run of zero groups, the first of equals; one alone is not a
  // run (RFC 5952 4.2.2, 4.2.3).
  std::size_t best = shown, best_length = 1;
  for (std::size_t i = 0; i < shown;) {
    std::size_t j = i;
    while (j < shown && groups[j] == 0) ++j;
    // Strictly greater, so a later run of equal length does not replace the first.
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }

  for (std::size_t i = 0; i < shown; ++i) {
    if (i == best) {
      out += "::";
      // The loop's own increment takes the last group of the run: 2001:db8:0:0:1:0:0:1 gives
      // "2001:db8::1:0:0:1".
      i += best_length - 1;
      continue;
    }
    // After "::" no further colon is due; i > 0 keeps the test off text that the caller had
    // already written.
    if (i > 0 && out.back() != ':') out.push_back(':');
    append_group(out, groups[i]);
  }
  if (mapped) {
    const std::array<std::uint8_t, 4> v4{
        static_cast<std::uint8_t>(groups[6] >> 8), static_cast<std::uint8_t>(groups[6] & 0xFF),
        static_cast<std::uint8_t>(groups[7] >> 8), static_cast<std::uint8_t>(groups[7] & 0xFF)};
    out.push_back(':');
    append_ipv4(out, v4);
  }
}

void append_generic(std::string& out, ByteSpan bytes) {
  out += "\\# ";
  out += std::to_string(bytes.size());
  if (bytes.empty()) return;
  out.push_back(' ');
  append_hex_upper(out, bytes);
}

}  // namespace quorcore::dnsq::detail
