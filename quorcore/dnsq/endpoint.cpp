/*
 * Converts between address text and Endpoint through the OS layer, and decides whether a
 * datagram's source is the server that was asked. A question on its own UDP socket skips a
 * datagram when same_sender says no. The functions share no state.
 */
#include "quorcore/dnsq/endpoint.h"

#include <algorithm>
#include <optional>

#include "quorcore/dnsq.h"
#include "quorcore/dnsq/os_socket.h"

namespace quorcore::dnsq::detail {
namespace {

// RFC 4291 2.5.5.2: ::ffff:a.b.c.d is the IPv4 address a.b.c.d.
std::optional<std::array<std::uint8_t, 4>> as_ipv4(const Endpoint& e) {
  std::array<std::uint8_t, 4> v4{};
  if (e.family == Family::v4) {
    std::copy_n(e.address.begin(), 4, v4.begin());
    return v4;
  }
  constexpr std::array<std::uint8_t, 12> MAPPED{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (!std::equal(MAPPED.begin(), MAPPED.end(), e.address.begin())) return std::nullopt;
  std::copy_n(e.address.begin() + 12, 4, v4.begin());
  return v4;
}

}  // namespace

Endpoint endpoint_of(std::string_view ip, std::uint16_t port) {
  Endpoint e;
  // The error code is read straight after the failed parse, before another call can replace it.
  if (!os::parse_address(ip, port, e)) throw DnsError(os::error_text(os::last_error()));
  return e;
}

std::string address_text(const Endpoint& endpoint) {
  return os::address_text(endpoint);
}

bool same_sender(const Endpoint& asked, const Endpoint& from) {
  if (asked.port != from.port) return false;
  if (asked.family == from.family) {
    // For IPv4 the 12 bytes after the address are ignored, whereas operator== compares all 16.
    const std::size_t n = asked.family == Family::v4 ? 4 : 16;
    return std::equal(asked.address.begin(), asked.address.begin() + static_cast<std::ptrdiff_t>(n),
                      from.address.begin());
  }
  // The families differ here, so one side is IPv4 and the other matches only if its bytes 10 and
  // 11 are 0xFF after ten zeros.
  const auto a = as_ipv4(asked);
  const auto f = as_ipv4(from);
  return a && f && *a == *f;
}

}  // namespace quorcore::dnsq::detail
