// What one run asks (a Query: the domain normalised, the type upper case and
// one of QUERY_TYPES), read from the command line as the window would ask it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tools/dns_propagation/job.h"

namespace dns_propagation::cli {

// The types dnsprop asks for: the window's menu (dns_propagation::TYPES),
// then the two more that the client knows.
inline constexpr std::array<std::string_view, 10> QUERY_TYPES{"A",     "AAAA", "MX",  "TXT", "NS",
                                                              "CNAME", "SOA",  "CAA", "PTR", "SRV"};

// RFC 1035 2.3.4: a name takes at most 255 bytes in wire form.
inline constexpr std::size_t MAX_WIRE_NAME = 255;

// The domain normalised as the window normalises it and the type upper-cased
// by the Unicode rules ("A" when `type` is empty). Throws UsageError for an
// empty domain, a type not in QUERY_TYPES, a name the DNS client's
// encoder refuses, or one too long for any resolver to take: each would fail
// every resolver alike, so it is bad input rather than a lookup's outcome.
Query make_query(std::string_view domain, std::string_view type);

// The PTR question for an IPv4 or IPv6 address (-x): its name under
// in-addr.arpa or ip6.arpa. Throws UsageError for anything but an address.
Query reverse_query(std::string_view address);

}  // namespace dns_propagation::cli
