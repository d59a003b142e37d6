// A socket's address: IPv4 or IPv6 bytes and a port, the same on every
// platform. The sockets API's own address structures stay inside the OS
// layer (os_socket.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorcore::dnsq::detail {

enum class Family { v4, v6 };

struct Endpoint {
  Family family = Family::v4;
  std::array<std::uint8_t, 16> address{};  // network order; only the first 4 bytes for IPv4
  std::uint16_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// An IP address literal, parsed strictly by the platform's inet_pton: IPv6
// when the text contains ':', otherwise IPv4. Throws DnsError with the
// platform's "invalid argument" text when it is not an address.
Endpoint endpoint_of(std::string_view ip, std::uint16_t port);

// The address in its usual written form, without the port.
std::string address_text(const Endpoint& endpoint);

// Whether a datagram from `from` comes from `asked`: the same port and the
// same 4 or 16 address bytes, an IPv4 peer seen as ::ffff:a.b.c.d included.
bool same_sender(const Endpoint& asked, const Endpoint& from);

}  // namespace quorcore::dnsq::detail
