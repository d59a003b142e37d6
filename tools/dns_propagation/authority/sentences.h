// What both front ends say about the authoritative view in the same words:
// dnsprop's report and the window. The texts are raw; each front end makes
// them visible (quorcore::text::visible) where it shows them, since server
// names and error messages come from outside.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/authority/freshness.h"
#include "tools/dns_propagation/authority/server_asking.h"

namespace dns_propagation {

// Said when a zone was found through the resolvers, not from the root.
inline constexpr std::string_view FOUND_BY_RESOLVERS =
    "zone found through the resolvers: a change of provider would not be seen";

// When some resolver is stale: "All resolvers should give the current
// answer by 14:32:05, in at most 4 min 10 s.", with `local_time` and the
// seconds `left` until then; or why that cannot be told. Empty when no
// resolver is stale.
std::string prediction_sentence(const Freshness& freshness, std::string_view local_time,
                                std::uint32_t left);

// "Which answer is current cannot be told: the authoritative servers gave
// no answer within the view's 8 s."
std::string cannot_tell_sentence(std::string_view problem);

// What one zone's servers show beside their answers, in this order: the
// parent's NS set, when the zone's own differs or some server is not
// delegated ("test delegates moved.test to ns1.new-dns.test (NS TTL 20)."),
// the zone's own NS set when it differs, the servers' disagreement ("The
// servers of sync.test disagree (a zone transfer may still be under way);
// serial 2024020101 is taken as current."), and the servers that gave no
// authoritative answer ("2 of 3 servers of lame.test gave no authoritative
// answer: ns2 refused, ns3 connection refused.").
std::vector<std::string> zone_notes(const AuthorityZone& zone);

}  // namespace dns_propagation
