#ifndef _WIN32

#include <fstream>
#include <iterator>
#include <string>

#include "tools/dns_propagation/discovery.h"

namespace dns_propagation {

// Without `ipconfig`, the stub resolver's own configuration says which
// servers the machine asks, in the order it asks them.
std::vector<std::string> local_resolvers() {
  try {
    std::ifstream file("/etc/resolv.conf", std::ios::binary);
    if (!file) return {};
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return {};
    return servers_from_resolv_conf(text);
  } catch (...) {
    return {};
  }
}

}  // namespace dns_propagation

#endif
