// The authoritative view of a name: the zone that holds it, found by
// walking the delegation down from the root (delegation_walk.h), and the
// answer that zone's servers give themselves, asked directly and without
// recursion (server_asking.h). It tells which of the resolvers' answers is
// current: what the servers the parent delegates to give.
//
// The roster's resolvers are never asked to find the zone, since they are
// what is measured; each is asked only, with RD clear, which NS set of the
// zone it holds. Where the root cannot be reached (a network that lets port
// 53 out only to its own resolver), or the root denies the name's top-level
// domain (a private name), the zone is found through the resolvers instead
// (resolver_finder.h), and the view says so.
//
// When the answer is a CNAME that leaves the zone, the target's zone is found
// and asked the same way, MAX_ZONE_HOPS times at most, and the records of
// every zone on the way make up the answer. The whole view ends within its
// budget (view_budget_seconds: two time limits and one more per hop), each
// question's wait cut to what is left of it.
//
// The view is a chain of continuations on an Asking scheduler (asking.h):
// many views go on at once on one thread, beside the lookups, and a run over
// a list shares what the walks found (AuthorityCache).
//
// With AuthorityOptions::dnssec, the chain of trust at the first zone's
// delegation is checked beside the answer (dnssec_check.h): the DS set from
// the servers of the parent, found by the same walk, against the DNSKEY set
// of the zone's delegated servers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/asking.h"
#include "tools/dns_propagation/authority/dnssec_check.h"
#include "tools/dns_propagation/authority/findings.h"
#include "tools/dns_propagation/authority/freshness.h"
#include "tools/dns_propagation/authority/options.h"
#include "tools/dns_propagation/authority/server_asking.h"

namespace dns_propagation {

// How the zones were found.
enum class FoundBy { root, resolvers };

struct AuthorityView {
  std::vector<AuthorityZone> zones;  // empty when no zone was found
  // What the authoritative servers say, all zones taken together; no value
  // when it cannot be told.
  std::optional<Target> answer;
  // One line for the report when there is no answer: why.
  std::optional<std::string> problem;
  FoundBy found_by = FoundBy::root;
  // The records of the answer, zone after zone, in the order the servers
  // gave them: the current CNAME chain.
  std::vector<quorcore::dnsq::ResourceRecord> records;
  // The chain of trust at the first zone's delegation (AuthorityOptions::
  // dnssec); no value when it was not checked.
  std::optional<DnssecView> dnssec = {};
};

// The authoritative view, asked through `asking` without waiting for it:
// `done` is called from a step of `asking` once the view is complete (at
// once, for a view that cannot start). Questions still under way then end
// by themselves. With `cache`, what earlier views found is taken from it;
// it must outlive `asking`'s questions. `resolvers` are the roster's
// addresses: asked for the NS sets they hold, and, only when the root
// cannot be reached (or `options.roots` is empty), to find the zone.
void start_view(Asking& asking, std::string_view name, std::string_view rtype,
                const std::vector<std::string>& resolvers, const AuthorityOptions& options,
                std::function<void(AuthorityView)> done, AuthorityCache* cache = nullptr);

// The authoritative view of `name` and `rtype` (one of the client's types),
// asked with `ask`. Never fails for what the network does: a view that
// cannot be had says why in `problem`. Anything `ask` throws other than
// DnsError leaves this function once every question has finished. Each
// question is asked on a thread of its own (threaded_engine), and the call
// returns when all have ended.
AuthorityView view_authority(std::string_view name, std::string_view rtype,
                             const std::vector<std::string>& resolvers, const QueryFn& ask,
                             const AuthorityOptions& options = {});

}  // namespace dns_propagation
