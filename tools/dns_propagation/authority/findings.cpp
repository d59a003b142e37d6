#include "tools/dns_propagation/authority/findings.h"

#include <algorithm>
#include <tuple>

#include "tools/dns_propagation/authority/names.h"
#include "tools/dns_propagation/roster/ip_address.h"

namespace dns_propagation {
namespace {

// IPv4 before IPv6, each by its bytes; what is not an address last, as text.
std::tuple<int, std::array<std::uint8_t, 16>, std::string> address_order(const std::string& ip) {
  const std::optional<IpAddress> parsed = parse_ip(ip);
  if (!parsed) return {2, {}, ip};
  return {parsed->family == IpAddress::Family::v4 ? 0 : 1, parsed->bytes, {}};
}

}  // namespace

void sort_servers(ServerList& servers) {
  std::stable_sort(servers.begin(), servers.end(), [](const ServerEntry& a, const ServerEntry& b) {
    const std::string ka = name_key(a.name), kb = name_key(b.name);
    if (ka != kb) return ka < kb;
    return address_order(a.ip) < address_order(b.ip);
  });
}

}  // namespace dns_propagation
