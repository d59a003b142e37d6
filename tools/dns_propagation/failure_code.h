// Why a resolver gave no usable answer, as one word from a closed list that
// a program can act on without reading the message. A new code is a new
// version of dnsprop's JSON document (docs/schema/dnsprop-lookup.schema.json).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "tools/dns_propagation/asking.h"

namespace dns_propagation {

enum class FailureCode {
  nxdomain,   // RCODE 3: the name does not exist (RFC 1035 4.1.1)
  timeout,    // no reply within the time limit, over UDP or TCP
  refused,    // RCODE 5
  servfail,   // RCODE 2
  formerr,    // RCODE 1
  notimp,     // RCODE 4
  rcode,      // any other RCODE: its name is in the document beside the code
  truncated,  // TC set and not asked again over TCP (--no-tcp)
  network,    // a socket call failed: connection refused, network unreachable, ...
  bad_reply,  // a reply came that could not be read, over UDP or TCP
  // Nothing was sent: the question could not be put to this server. The
  // authoritative view's servers that are not asked take it too.
  not_asked,
  // The reply says that DNSSEC validation failed: SERVFAIL with an Extended
  // DNS Error of the DNSSEC kind (RFC 8914; dnssec_failure in
  // reply_extras.h).
  dnssec_failure,
};

// Every code in the order above, as the JSON document spells it.
inline constexpr std::array<std::string_view, 12> FAILURE_CODES = {
    "nxdomain", "timeout",   "refused", "servfail",  "formerr",   "notimp",
    "rcode",    "truncated", "network", "bad_reply", "not_asked", "dnssec_failure"};

static_assert(FAILURE_CODES.size() == static_cast<std::size_t>(FailureCode::dnssec_failure) + 1);

std::string_view code_name(FailureCode code);

// The code of what one question came to: from the reply's TC bit and RCODE
// when a reply came, else from why there was none (Asked::cause); no value
// for a reply that is an answer (RCODE 0, TC clear), also an empty one. A
// failure without a reply whose cause was not told (a blocking QueryFn that
// threw) counts as network.
std::optional<FailureCode> failure_code(const Asked& asked);

}  // namespace dns_propagation
