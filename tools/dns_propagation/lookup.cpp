#include "tools/dns_propagation/lookup.h"

namespace dns_propagation {

std::vector<ResolverResult> lookup(std::string_view domain, std::string_view rtype,
                                   const AskOne& ask_one, const Discover& discover) {
  return results_of(
      ask_roster<std::vector<std::string>>(discovered_roster(discover), domain, rtype, ask_one));
}

}  // namespace dns_propagation
