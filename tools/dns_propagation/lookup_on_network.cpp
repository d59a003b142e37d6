// The window's lookup on the network: the machine's own resolvers and the
// client's Exchanges, kept apart from the adaptor that tests drive with a
// fake ask.
#include <memory>

#include "tools/dns_propagation/lookup.h"

namespace dns_propagation {

std::vector<ResolverResult> lookup_on_network(std::string_view domain, std::string_view rtype,
                                              const Discover& discover) {
  const std::unique_ptr<Engine> engine = network_engine();
  return lookup(domain, rtype, *engine, discover);
}

std::vector<ResolverResult> lookup(std::string_view domain, std::string_view rtype) {
  return lookup_on_network(domain, rtype, local_resolvers);
}

}  // namespace dns_propagation
