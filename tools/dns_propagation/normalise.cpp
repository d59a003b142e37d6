#include "tools/dns_propagation/normalise.h"
#include "quorcore/text.h"

namespace dns_propagation {

std::string normalise_domain(std::string_view typed) {
  // White space goes first, so blanks typed between a name and its trailing
  // dots stay and the name server sees exactly what was typed there.
  std::string domain = quorcore::text::to_lower(quorcore::text::trim(typed));
  while (!domain.empty() && domain.back() == '.') domain.pop_back();
  return domain;
}

}  // namespace dns_propagation
