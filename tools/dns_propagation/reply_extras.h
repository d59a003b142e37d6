// What a reply says besides its records, for dnsprop and the authoritative
// view, whose questions carry EDNS: the extended errors that explain a
// failure (RFC 8914), whether the resolver validated the answer (AD) and
// signatures came back, the identity of the instance that answered (NSID,
// RFC 5001) and the scope of a client subnet (RFC 7871). The window's
// questions carry no OPT record, so none of this is ever set for it. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "quorcore/dnsq.h"

namespace dns_propagation {

// RFC 4034 3: signatures, which come beside the records they cover.
inline constexpr std::uint16_t RRSIG = 46;

// "DNSSEC bogus (EDE 6)", with ": " and the EXTRA-TEXT after it when there
// is one; "EDE 4000" for a code the registry does not name.
std::string extended_error_text(const quorcore::dnsq::ExtendedError& error);

// Why the reply fails its question, in the client's words (failure_of),
// with the reply's extended errors after " — ": "server failure — DNSSEC
// bogus (EDE 6)" (a SERVFAIL that says why is a server's failure, not only
// the resolver's), "no such domain — blocked (EDE 15)", several joined with
// "; ". A code beyond the header's four bits is named: "rcode 16
// (BADVERS)". No value when the reply answers its question.
std::optional<std::string> reply_failure(const quorcore::dnsq::Reply& reply);

// True for a SERVFAIL whose extended errors include one that says
// validation failed (ExtendedErrorCode::dnssec): the users of that resolver
// cannot resolve the name, whatever other resolvers answer.
bool dnssec_failure(const quorcore::dnsq::Reply& reply);

// True when an RRSIG came back in the answer or authority section.
bool signatures_came_back(const quorcore::dnsq::Reply& reply);

// An NSID or identity as text: the bytes themselves when every one is
// printable ASCII (0x20 to 0x7E), else lower-case hexadecimal, two digits a
// byte (RFC 5001 2.4 leaves its content to the operator).
std::string identity_text(std::span<const std::uint8_t> bytes);

}  // namespace dns_propagation
