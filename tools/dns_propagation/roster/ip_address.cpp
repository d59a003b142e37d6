/*
 * Reads IP addresses from text into bytes in network order and writes them back in one canonical
 * form, or as the name for a reverse lookup. A colon in the text decides between the IPv6 and the
 * IPv4 reader, and the IPv6 reader uses the IPv4 one for a dotted tail. Text that does not read
 * gives no value instead of an exception. An IPv4 address takes the first four bytes, an IPv6
 * address all sixteen.
 */
#include "tools/dns_propagation/roster/ip_address.h"

#include <cstddef>
#include <vector>

namespace dns_propagation {
namespace {

// Lower case, as the canonical IPv6 form wants it.
constexpr char HEX[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Dotted decimal into `out`; false unless `text` is exactly four numbers.
bool parse_v4(std::string_view text, std::uint8_t* out) {
  // Groups are stored as they are read, so on failure `out` may already hold some of them and must
  // not be used.
  std::size_t i = 0;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    const std::size_t start = i;
    int value = 0;
    // Stopping after three digits keeps the value at 999 or less, so it cannot overflow before the
    // range check.
    while (i < text.size() && is_digit(text[i]) && i - start < 3) {
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    const std::size_t len = i - start;
    // A leading zero is refused because some readers take "010" as octal 8 and others as 10; a
    // lone "0" is fine.
    if (len == 0 || (len > 1 && text[start] == '0') || value > 255) return false;
    if (i < text.size() && is_digit(text[i])) return false;  // a fourth digit
    out[group] = static_cast<std::uint8_t>(value);
  }
  return i == text.size();
}

// One side of "::": groups separated by single colons, the last of which may
// be a dotted IPv4 tail when `tail_allowed`. Gives the 16-bit groups, or no
// value when the text does not read.
std::optional<std::vector<std::uint16_t>> parse_groups(std::string_view text, bool tail_allowed) {
  std::vector<std::uint16_t> groups;
  // An empty side is valid and has no groups: "::1" has an empty head, and "::" has both sides
  // empty.
  if (text.empty()) return groups;
  std::size_t i = 0;
  while (true) {
    // With no further colon, find() gives npos and the minimum turns it into the end of the text,
    // which marks the last group.
    const std::size_t end = std::min(text.find(':', i), text.size());
    const std::string_view group = text.substr(i, end - i);
    if (end == text.size() && tail_allowed && group.find('.') != std::string_view::npos) {
      std::uint8_t v4[4];
      if (!parse_v4(group, v4)) return std::nullopt;
      groups.push_back(static_cast<std::uint16_t>((v4[0] << 8) | v4[1]));
      groups.push_back(static_cast<std::uint16_t>((v4[2] << 8) | v4[3]));
      return groups;
    }
    // Four hex digits at most keep the value within 16 bits, and an empty group means a stray
    // colon.
    if (group.empty() || group.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (const char c : group) {
      const int digit = hex_value(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    groups.push_back(static_cast<std::uint16_t>(value));
    if (end == text.size()) return groups;
    i = end + 1;
    if (i == text.size()) return std::nullopt;  // a trailing single colon
  }
}

std::optional<IpAddress> parse_v6(std::string_view text) {
  const std::size_t gap = text.find("::");
  std::optional<std::vector<std::uint16_t>> head, tail;
  if (gap == std::string_view::npos) {
    head = parse_groups(text, true);
    // Without a gap the head is the whole address, and an empty tail lets the code below serve
    // both cases.
    tail.emplace();
    if (!head || head->size() != 8) return std::nullopt;
  } else {
    const std::string_view after = text.substr(gap + 2);
    // With two gaps nobody could tell how many zero groups each stands for.
    if (after.find("::") != std::string_view::npos) return std::nullopt;
    // ":::" and a lone colon next to the gap are not groups.
    if (after.starts_with(':') || (gap > 0 && text[gap - 1] == ':')) return std::nullopt;
    // A dotted tail may only end the whole address, so it is not allowed before the gap.
    head = parse_groups(text.substr(0, gap), false);
    tail = parse_groups(after, true);
    // The gap stands for at least one zero group (RFC 4291 2.2 item 2).
    if (!head || !tail || head->size() + tail->size() > 7) return std::nullopt;
  }
  IpAddress address;
  address.family = IpAddress::Family::v6;
  std::size_t at = 0;
  const auto put = [&](std::uint16_t group) {
    address.bytes[at++] = static_cast<std::uint8_t>(group >> 8);
    address.bytes[at++] = static_cast<std::uint8_t>(group & 0xFF);
  };
  for (const std::uint16_t g : *head) put(g);
  // The tail is set against the end of the address: in "2001:db8::1" the head fills bytes 0 to 3
  // and the single tail group starts at 16 - 2 = 14. The bytes between are not written, so the gap
  // relies on IpAddress starting out with zeros.
  at = 16 - 2 * tail->size();
  for (const std::uint16_t g : *tail) put(g);
  return address;
}

bool is_v4_mapped(const IpAddress& a) {
  for (std::size_t i = 0; i < 10; ++i)
    if (a.bytes[i] != 0) return false;
  return a.bytes[10] == 0xFF && a.bytes[11] == 0xFF;
}

std::string dotted(const std::uint8_t* bytes) {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out += '.';
    out += std::to_string(bytes[i]);
  }
  return out;
}

// Drops leading zeros but keeps those after the first digit shown: 0x0db8 gives "db8" and 0x1001
// gives "1001". The last digit is written in any case, so that zero gives "0".
std::string hex_group(unsigned value) {
  std::string out;
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = (value >> shift) & 0xF;
    if (digit != 0 || started || shift == 0) {
      out += HEX[digit];
      started = true;
    }
  }
  return out;
}

}  // namespace

// Accepts an address and nothing around it: a port, white space or a zone as in "fe80::1%eth0"
// makes it fail. For IPv4 the family is left as IpAddress sets it by default, which therefore has
// to be v4.
std::optional<IpAddress> parse_ip(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return parse_v6(text);
  IpAddress address;
  if (!parse_v4(text, address.bytes.data())) return std::nullopt;
  return address;
}

std::string format_ip(const IpAddress& address) {
  if (address.family == IpAddress::Family::v4) return dotted(address.bytes.data());
  if (is_v4_mapped(address)) return "::ffff:" + dotted(address.bytes.data() + 12);

  unsigned groups[8];
  for (std::size_t i = 0; i < 8; ++i)
    groups[i] = static_cast<unsigned>((address.bytes[2 * i] << 8) | address.bytes[2 * i + 1]);
  // The first of the longest runs of zero groups, if it is at least two long
  // (RFC 5952 4.2.2, 4.2.3).
  std::size_t best_start = 8, best_len = 0;
  for (std::size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // Strictly longer, so the first of two equal runs wins: 2001:db8:0:0:1:0:0:1 is written
    // "2001:db8::1:0:0:1".
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  // A lone zero group is written as "0"; the loop below never reaches index 8, so nothing is
  // shortened.
  if (best_len < 2) best_start = 8;

  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      // One less than the run, as the loop's own increment takes the last step.
      i += best_len - 1;
      continue;
    }
    // No separator at the start or straight after "::", which would otherwise turn into three
    // colons.
    if (!out.empty() && !out.ends_with(':')) out += ':';
    out += hex_group(groups[i]);
  }
  return out;
}

std::string reverse_name(const IpAddress& address) {
  std::string out;
  if (address.family == IpAddress::Family::v4) {
    for (int i = 3; i >= 0; --i)
      out += std::to_string(address.bytes[static_cast<std::size_t>(i)]) + '.';
    return out + "in-addr.arpa";
  }
  // Comparing before the decrement takes i from 15 down to 0 without the unsigned index wrapping
  // inside the loop.
  for (std::size_t i = 16; i-- > 0;) {
    // Each hex digit is a label of its own and the low one comes first, so a last byte of 0x01
    // starts the name with "1.0.".
    out += HEX[address.bytes[i] & 0xF];
    out += '.';
    out += HEX[address.bytes[i] >> 4];
    out += '.';
  }
  return out + "ip6.arpa";
}

}  // namespace dns_propagation
