#ifndef _WIN32

#include "quorcore/platform_fs.h"
#include "tools/dns_propagation/discovery/discovery_ipv6.h"

namespace dns_propagation {

std::vector<std::string> local_ipv6_resolvers() {
  try {
    // Regular files only, opened without blocking: a FIFO here must not
    // hold up a run.
    const std::optional<std::string> conf = quorcore::platform::read_file("/etc/resolv.conf");
    if (!conf) return {};
    return ipv6_servers_from_resolv_conf(*conf);
  } catch (...) {
    // Discovery is best effort: without these the rest of the roster asks.
    return {};
  }
}

}  // namespace dns_propagation

#endif
