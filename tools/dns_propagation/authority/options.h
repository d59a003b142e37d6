// How the authoritative view asks, and the bounds it keeps to.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/authority/root_hints.h"

namespace dns_propagation {

// Server names of one zone resolved and asked at most: as many as the root
// has. A zone that names more lists the rest as not asked.
inline constexpr std::size_t MAX_SERVER_NAMES = 13;
// CNAME hops into other zones followed at most.
inline constexpr std::size_t MAX_ZONE_HOPS = 8;
// Servers of one zone asked at once while walking down to the name; the
// next is asked when one of them fails.
inline constexpr std::size_t WALK_AT_ONCE = 3;
// Steps down the delegation for one name: its labels, one question each
// (RFC 9156), up to this many; below that the name itself is asked.
inline constexpr std::size_t MAX_MINIMISED_STEPS = 10;
// Steps of one walk (zone cuts entered and labels asked about) at most.
inline constexpr std::size_t MAX_WALK_STEPS = 40;
// Walks nested to find a server's address when a referral gives no glue.
inline constexpr std::size_t MAX_GLUELESS_DEPTH = 4;
// Questions one view puts at most, its walks, servers and caches included.
inline constexpr std::size_t MAX_VIEW_QUESTIONS = 400;

struct AuthorityOptions {
  double timeout = 4.0;  // each question's own limit, in seconds
  bool ipv6 = false;     // also ask servers' AAAA addresses (and IPv6 root servers)
  // Resolvers asked at once when the zone is found through them.
  std::size_t at_once = 16;
  // Servers of one zone asked at once on the walk down; one at a time keeps
  // a lookup that asks one question after another from asking servers whose
  // reply is no longer needed.
  std::size_t walk_at_once = WALK_AT_ONCE;
  std::size_t max_zones = MAX_ZONE_HOPS;
  // Records in their readable form (quorcore::dnsq::QueryOptions::readable),
  // as the resolvers' answers are shown, or a server's SRV answer would
  // never match a resolver's.
  bool readable = false;
  // The servers' truncated replies asked again over TCP (never the
  // resolvers' discovery replies, whose truncation only loses them).
  bool tcp = true;
  // Every question over TCP alone, the walk's and discovery's too (dnsprop's
  // --tcp).
  bool tcp_only = false;
  // Where the walk begins (root_hints.h); empty: the zone is found through
  // the resolvers alone.
  std::vector<RootServer> roots;
  // An OPT record in every question of the view, as dnsprop's own carry;
  // none for the plain query.
  std::optional<quorcore::dnsq::EdnsQuestion> edns;
  // With `edns`, also check the chain of trust at the first zone's
  // delegation: the DS set from the servers of its parent zone against the
  // DNSKEY set of its delegated servers.
  bool dnssec = false;
};

// How long the view may take: two time limits, and one more for each CNAME
// hop into another zone.
inline double view_budget_seconds(double timeout, std::size_t hops) {
  return timeout * static_cast<double>(2 + hops);
}

}  // namespace dns_propagation
