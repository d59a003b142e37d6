#include "tools/dns_propagation/discovery/machine_ipv6.h"

namespace dns_propagation {

bool reaches_out(const std::array<std::uint8_t, 16>& address) {
  // Global unicast (2000::/3) or unique local (fc00::/7): not loopback,
  // link-local, mapped IPv4 or multicast.
  return (address[0] & 0xE0) == 0x20 || (address[0] & 0xFE) == 0xFC;
}

}  // namespace dns_propagation
