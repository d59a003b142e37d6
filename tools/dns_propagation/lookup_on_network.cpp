// Kept apart from the lookup job so that a program linking the job with its
// own ask (tests, benchmarks) does not pull in the network client.
#include "quorcore/dnsq.h"
#include "tools/dns_propagation/lookup.h"

namespace dns_propagation {

std::vector<ResolverResult> lookup(std::string_view domain, std::string_view rtype) {
  const AskOne ask_one = [](std::string_view server, std::string_view name, std::string_view type,
                            double timeout) {
    return quorcore::dnsq::ask(server, name, type, timeout);
  };
  return lookup(domain, rtype, ask_one, local_resolvers);
}

}  // namespace dns_propagation
