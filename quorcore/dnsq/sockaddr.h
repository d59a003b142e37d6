// Conversions between Endpoint and the sockets API's address structures,
// the same on POSIX and Winsock: for the two OS layer files alone, each of
// which includes it after its platform's socket headers.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "quorcore/dnsq/endpoint.h"

namespace quorcore::dnsq::detail {

// `Length` is the platform's address length type: socklen_t, or int on Winsock.
template <class Length>
struct SockAddrOf {
  sockaddr_storage storage{};
  Length length = 0;
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

template <class Length>
SockAddrOf<Length> sockaddr_of(const Endpoint& e) {
  SockAddrOf<Length> out;
  if (e.family == Family::v4) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(e.port);
    std::memcpy(&sin.sin_addr, e.address.data(), 4);
    std::memcpy(&out.storage, &sin, sizeof sin);
    out.length = sizeof sin;
  } else {
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_port = htons(e.port);
    std::memcpy(&sin6.sin6_addr, e.address.data(), 16);
    std::memcpy(&out.storage, &sin6, sizeof sin6);
    out.length = sizeof sin6;
  }
  return out;
}

inline Endpoint from_sockaddr(const sockaddr_storage& storage) {
  Endpoint e;
  if (storage.ss_family == AF_INET6) {
    sockaddr_in6 sin6{};
    std::memcpy(&sin6, &storage, sizeof sin6);
    e.family = Family::v6;
    e.port = ntohs(sin6.sin6_port);
    std::memcpy(e.address.data(), &sin6.sin6_addr, 16);
  } else {
    sockaddr_in sin{};
    std::memcpy(&sin, &storage, sizeof sin);
    e.family = Family::v4;
    e.port = ntohs(sin.sin_port);
    std::memcpy(e.address.data(), &sin.sin_addr, 4);
  }
  return e;
}

// The endpoint for an IP address in text (IPv6 when it holds a ':'), or none
// when the text is not a valid address of that family.
inline std::optional<Endpoint> parse_endpoint(std::string_view ip, std::uint16_t port) {
  Endpoint e;
  e.family = ip.find(':') != std::string_view::npos ? Family::v6 : Family::v4;
  e.port = port;
  // inet_pton reads up to a NUL, which would accept "1.2.3.4\0junk". No
  // address text is as long as the buffer, so a longer one is refused too.
  char text[INET6_ADDRSTRLEN + 1];
  if (ip.size() >= sizeof text || ip.find('\0') != std::string_view::npos) return std::nullopt;
  std::memcpy(text, ip.data(), ip.size());
  text[ip.size()] = '\0';
  if (inet_pton(e.family == Family::v6 ? AF_INET6 : AF_INET, text, e.address.data()) != 1) {
    return std::nullopt;
  }
  return e;
}

inline std::string format_address(const Endpoint& e) {
  char out[INET6_ADDRSTRLEN] = {};
  inet_ntop(e.family == Family::v6 ? AF_INET6 : AF_INET, e.address.data(), out, sizeof out);
  return out;
}

}  // namespace quorcore::dnsq::detail
