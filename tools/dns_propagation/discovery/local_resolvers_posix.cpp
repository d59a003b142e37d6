#ifndef _WIN32

#include "tools/dns_propagation/discovery/discovery.h"

namespace dns_propagation {

// Without `ipconfig`, the stub resolver's own configuration says which
// servers the machine asks, in the order it asks them.
std::vector<std::string> local_resolvers() {
  return servers_from_resolv_conf_file("/etc/resolv.conf");
}

}  // namespace dns_propagation

#endif
