// What the authoritative view adds to a run's judgement, beside the
// verdict's groups: each stale resolver's time left, from the first record
// of its CNAME chain that differs from the current chain; which stale
// resolvers follow an old delegation, and the bound on when they let go of
// it; no forecast while a lagging server gives another answer; and a lookup
// in which every resolver that answered denies the name, judged like any
// other. Pure. The verdict's own texts (verdict.h) are the window's and stay
// as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/authority/authority.h"
#include "tools/dns_propagation/authority/freshness.h"
#include "tools/dns_propagation/result.h"
#include "tools/dns_propagation/verdict.h"

namespace dns_propagation {

// How long `reply` may stay cached against the `current` chain: the
// smallest TTL of the first record set of its answer (in reply order) that
// is not in the current chain by meaning; where every one is, what
// cache_time_left gives (the chain ends early in a cached denial or empty
// answer, whose SOA says how long it is kept).
std::optional<std::uint32_t> chain_time_left(
    const quorcore::dnsq::Reply& reply, const std::vector<quorcore::dnsq::ResourceRecord>& current);

// True when some result says "no such domain" and every other result says
// nothing definite (a time-out, a refusal; not a truncated reply).
bool all_deny(const std::vector<ResolverResult>& results);

// The verdict of such a lookup when the servers' answer is known: the
// denials are one group, to be judged current or stale like any answer.
// `servers_deny` says the servers deny the name too.
Verdict judge_denials(const std::vector<ResolverResult>& results, bool servers_deny);

// Marks the stale groups whose answer is what servers the parent no longer
// delegates to still give: "old delegation", each of their resolvers bound
// by the NS TTL it may hold (what the NS set it said it holds has left, or
// else the longest of the parent's and the old servers' own NS TTLs) plus
// the old servers' record TTL, unless its record outlives that NS set (then
// it refreshes through the parent); withholds the forecast while a delegated
// server of an older serial gives another answer; and counts all_current_in
// again.
void apply_view(Freshness& freshness, const Verdict& verdict,
                const std::vector<ResolverResult>& results, const AuthorityView& view,
                std::uint16_t type);

}  // namespace dns_propagation
