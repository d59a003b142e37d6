// The domain as a lookup asks for it.
#pragma once

#include <string>
#include <string_view>

namespace dns_propagation {

// The domain as typed, with white space at both ends removed, lower-cased by
// the full Unicode rules, and every trailing "." removed. An empty result
// means there is nothing to look up.
std::string normalise_domain(std::string_view typed);

}  // namespace dns_propagation
