// What one run asks (a Query: the domain normalised; the type one of
// QUERY_TYPES or, for a type the client has no name for, "TYPE" and its
// number, RFC 3597 5), read from the command line as the window would ask it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/job.h"

namespace dns_propagation::cli {

// The types dnsprop asks for by name: the window's menu (dns_propagation::
// TYPES), then the DNS client's other types in the order of its table. Any
// other type is asked as TYPEnnn.
extern const std::array<std::string_view, quorcore::dnsq::DESCRIPTORS.size()> QUERY_TYPES;

// RFC 1035 2.3.4: a name takes at most 255 bytes in wire form.
inline constexpr std::size_t MAX_WIRE_NAME = 255;

// The domain normalised as the window normalises it and the type as the
// client names it ("A" when `type` is empty): a name of QUERY_TYPES in any
// case, or TYPEnnn, which becomes the type's name when it has one ("type28"
// is "AAAA") and otherwise "TYPE" and the number without leading zeros.
// Throws UsageError for a URL or an email address (naming its host), an
// empty domain, a type that is neither, a name the
// DNS client's encoder refuses, or one too long for any resolver to take:
// each would fail every resolver alike, so it is bad input rather than a
// lookup's outcome.
Query make_query(std::string_view domain, std::string_view type);

// The PTR question for an IPv4 or IPv6 address (-x): its name under
// in-addr.arpa or ip6.arpa. Throws UsageError for anything but an address.
Query reverse_query(std::string_view address);

}  // namespace dns_propagation::cli
