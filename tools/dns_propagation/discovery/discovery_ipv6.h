// Finding the machine's own IPv6 resolvers, apart from the IPv4 discovery
// that the window relies on (discovery.h), whose walks keep to IPv4.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/discovery/windows_discovery.h"
#include "tools/dns_propagation/roster/ip_address.h"

namespace dns_propagation {

// True for the IPv6 addresses that mean something only with a zone index:
// link-local (fe80::/10) and the old site-local (fec0::/10, RFC 3879), of
// which Windows lists fec0:0:0:ffff::1 to ::3 when no IPv6 resolver is set.
// The client cannot send there, so discovery passes them over.
bool needs_zone(const IpAddress& address);

// The IPv6 `nameserver` entries of a resolv.conf, in canonical form (so one
// server written two ways counts once), in order; at most
// MAX_LOCAL_IPV6_RESOLVERS. An entry with a zone index ("fe80::1%eth0"), or
// one that needs one (needs_zone), is passed over: the client cannot address
// it.
std::vector<std::string> ipv6_servers_from_resolv_conf(std::string_view conf);

// The IPv6 DNS servers of the adapters that are up, in adapter order and then
// each adapter's order, canonical, without repeats and without those that
// need a zone index; at most MAX_LOCAL_IPV6_RESOLVERS.
std::vector<std::string> ipv6_servers_from_adapters(const std::vector<AdapterDns>& adapters);

// The machine's own IPv6 resolvers: at most MAX_LOCAL_IPV6_RESOLVERS,
// possibly none. Never fails and never waits: on Windows the adapter list's
// IPv6 DNS servers, elsewhere /etc/resolv.conf (read only when it is a
// regular file).
std::vector<std::string> local_ipv6_resolvers();

}  // namespace dns_propagation
