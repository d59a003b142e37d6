#ifdef _WIN32

#include <string>
#include <vector>

#include "tools/dns_propagation/discovery/discovery_ipv6.h"
#include "tools/dns_propagation/discovery/windows_discovery.h"

namespace dns_propagation {

// The same adapter list as the IPv4 fallback reads (list_adapters): no child
// process, so nothing to wait for.
std::vector<std::string> local_ipv6_resolvers() {
  try {
    return ipv6_servers_from_adapters(list_adapters());
  } catch (...) {
    // Discovery is best effort: without these the rest of the roster asks.
    return {};
  }
}

}  // namespace dns_propagation

#endif
