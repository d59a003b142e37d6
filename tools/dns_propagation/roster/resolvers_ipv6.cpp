/*
 * Holds the fixed table of public IPv6 resolver addresses and names the machine's own IPv6
 * resolvers by position.
 */
#include "tools/dns_propagation/roster/resolvers_ipv6.h"

namespace dns_propagation {

const std::array<Resolver, 6> RESOLVERS_IPV6{{
    {"Cloudflare IPv6", "2606:4700:4700::1111"},
    {"Google IPv6", "2001:4860:4860::8888"},
    {"Quad9 IPv6", "2620:fe::fe"},
    {"OpenDNS IPv6", "2620:119:35::35"},
    {"AdGuard IPv6", "2a10:50c0::ad1:ff"},
    {"DNS.WATCH IPv6", "2001:1608:10:25::1c04:b12f"},
}};

// The position is not checked: 0 would give "Your IPv6 resolver 0".
std::string local_ipv6_resolver_name(std::size_t position) {
  return position == 1 ? std::string("Your IPv6 resolver")
                       : "Your IPv6 resolver " + std::to_string(position);
}

}  // namespace dns_propagation
