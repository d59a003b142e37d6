// What one run asks: the domain and record type as the window would ask them.
#pragma once

#include <string>
#include <string_view>

namespace dns_propagation::cli {

struct Query {
  std::string domain;  // normalised
  std::string type;    // upper case, one of dns_propagation::TYPES
};

// RFC 1035 2.3.4: a name takes at most 255 bytes in wire form.
inline constexpr std::size_t MAX_WIRE_NAME = 255;

// The domain normalised as the window normalises it and the type upper-cased
// by the Unicode rules ("A" when `type` is empty). Throws UsageError for an
// empty domain, a type the tool does not offer, a name the DNS client's
// encoder refuses, or one too long for any resolver to take: each would fail
// every resolver alike, so it is bad input rather than a lookup's outcome.
Query make_query(std::string_view domain, std::string_view type);

}  // namespace dns_propagation::cli
