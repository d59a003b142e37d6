// IP addresses as people type them: read strictly, written in one canonical
// form, and turned into the names reverse lookups ask for. Pure text work, so
// a roster can be checked before anything is sent and on any platform.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dns_propagation {

struct IpAddress {
  enum class Family { v4, v6 };
  Family family = Family::v4;
  std::array<std::uint8_t, 16> bytes{};  // the first 4 for v4

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// The address in `text`: IPv4 in dotted decimal (four numbers of at most
// 255, no leading zeros, as inet_pton takes it), or IPv6 in any form of RFC
// 4291 2.2 (groups of one to four hexadecimal digits, at most one "::", a
// dotted IPv4 tail). No value for anything else, a zone index ("%eth0")
// included: the client has no way to send there.
std::optional<IpAddress> parse_ip(std::string_view text);

// The canonical text: dotted decimal, or IPv6 as RFC 5952 4 writes it (lower
// case, no leading zeros, the longest run of two or more zero groups as
// "::"), with the IPv4 tail of an IPv4-mapped address (RFC 5952 5).
std::string format_ip(const IpAddress& address);

// The name a PTR lookup asks for: "4.3.2.1.in-addr.arpa" (RFC 1035 3.5), or
// 32 nibbles in reverse order under "ip6.arpa" (RFC 3596 2.5).
std::string reverse_name(const IpAddress& address);

}  // namespace dns_propagation
