/*
 * Walks the system's interface list until one IPv6 address passes reaches_out; a list that cannot
 * be read counts as no IPv6.
 */
#ifndef _WIN32

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>

#include "tools/dns_propagation/discovery/machine_ipv6.h"

namespace dns_propagation {

bool machine_has_ipv6() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  // A match ends the loop through `found` rather than a return, so freeifaddrs below still runs.
  for (const ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
    // An interface may come without an address, so null is tested before the family.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET6) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    sockaddr_in6 in6{};
    std::memcpy(&in6, i->ifa_addr, sizeof in6);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
    found = reaches_out(bytes);
  }
  freeifaddrs(list);
  return found;
}

}  // namespace dns_propagation

#endif
