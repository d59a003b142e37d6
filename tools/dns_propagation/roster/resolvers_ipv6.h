// The public resolvers' own IPv6 addresses, for a roster that asks over IPv6
// as well. Each operator's published resolver address; Level3 and Comodo
// publish none, so they have no row here.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "tools/dns_propagation/roster/resolvers.h"

namespace dns_propagation {

// In the order of RESOLVERS, each named after its IPv4 row with " IPv6"
// added, so that a verdict names both sides of one operator apart.
extern const std::array<Resolver, 6> RESOLVERS_IPV6;

// How many of the machine's own IPv6 resolvers a roster takes, at most.
inline constexpr std::size_t MAX_LOCAL_IPV6_RESOLVERS = 3;

// The display name of the machine's own IPv6 resolver at `position` (from
// 1): "Your IPv6 resolver", then "Your IPv6 resolver 2" and so on.
std::string local_ipv6_resolver_name(std::size_t position);

}  // namespace dns_propagation
