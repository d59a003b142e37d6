/*
 * Refines a finished freshness judgement with what the authoritative servers were seen to give.
 * chain_time_left compares one reply's record sets with the current chain to find how long the
 * outdated part stays cached. all_deny recognises a lookup in which denials are the only definite
 * result, and judge_denials builds the verdict for it. apply_view then works on a Freshness whose
 * per-group and per-result lists are already filled: it matches stale groups against the old
 * servers' answers, rewrites reasons and times, and recounts the total last.
 */
#include "tools/dns_propagation/authority/judgement.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "quorcore/theme.h"
#include "tools/dns_propagation/authority/meaning.h"
#include "tools/dns_propagation/authority/names.h"

namespace dns_propagation {
namespace {

using quorcore::dnsq::ResourceRecord;

// A record as the chains compare it: owner, type and meaning.
std::string record_key(const ResourceRecord& r) {
  // The TTL is left out, so a cached record that has counted down still equals the current one.
  return name_key(r.owner) + ' ' + std::to_string(r.type) + ' ' + meaning_of(r.type, r.text);
}

std::string set_key(const ResourceRecord& r) {
  return name_key(r.owner) + ' ' + std::to_string(r.type);
}

// What servers the parent no longer delegates to give, as a resolver that
// follows them would give the whole answer: the current zones before theirs,
// then their own answer.
struct OldAnswer {
  std::size_t zone;
  const AuthorityServer* server;
  Target target;
  std::optional<std::uint32_t> ttl;  // how long a resolver keeps their answer
};

std::vector<OldAnswer> old_answers(const AuthorityView& view) {
  std::vector<OldAnswer> out;
  std::vector<std::string> before;
  for (std::size_t k = 0; k < view.zones.size(); ++k) {
    const AuthorityZone& z = view.zones[k];
    for (const AuthorityServer& s : z.servers) {
      if (s.delegated || !s.answer) continue;
      OldAnswer old{k, &s, {}, {}};
      // An absent name has no answers in a target, so the texts gathered from earlier zones are
      // not used here.
      if (s.answer->kind == Target::Kind::no_such_domain) {
        old.target = no_such_domain_target();
        old.ttl = s.negative_ttl;
      } else {
        std::vector<std::string> texts = before;
        texts.insert(texts.end(), s.answer->answers.begin(), s.answer->answers.end());
        old.target = records_target(std::move(texts));
        // An empty answer has no record TTL to take, so the negative TTL bounds it instead.
        old.ttl = s.records.empty() ? s.negative_ttl : smallest_ttl(s.records);
      }
      out.push_back(std::move(old));
    }
    // Added only after the zone's servers are done; otherwise an old server's target would also
    // contain the current answer of its own zone.
    if (z.answer) before.insert(before.end(), z.answer->answers.begin(), z.answer->answers.end());
  }
  return out;
}

// The longest NS TTL a resolver following the old servers may hold.
std::optional<std::uint32_t> longest_ns_ttl(const AuthorityZone& z) {
  std::optional<std::uint32_t> longest;
  const auto take = [&](const std::optional<std::uint32_t>& ttl) {
    // Each TTL passes through ttl_seconds before the comparison, so one with its top bit set
    // counts as 0 rather than as the longest. With 3600 at the parent and 86400 at an old server
    // the result is 86400.
    if (ttl) longest = std::max(longest.value_or(0), ttl_seconds(*ttl));
  };
  if (z.delegated_ns) take(z.delegated_ns->ttl);
  for (const AuthorityServer& s : z.servers)
    if (!s.delegated) take(s.ns.ttl);
  return longest;
}

// What the resolver at `ip` says it holds.
struct Held {
  enum class Kind { unknown, new_set, old_set } kind = Kind::unknown;
  std::uint32_t ttl_left = 0;  // old_set: how long it keeps it
};

// One name belonging to an old server is enough to make the whole set old. A resolver without an
// entry stays unknown, and apply_view then falls back on longest_ns_ttl.
Held held_by(const AuthorityZone& z, const std::string& ip) {
  const auto held = z.held.find(ip);
  if (held == z.held.end()) return {};
  const bool old = std::any_of(
      held->second.names.begin(), held->second.names.end(), [&](const std::string& name) {
        return std::any_of(z.servers.begin(), z.servers.end(), [&](const AuthorityServer& s) {
          return !s.delegated && same_name(s.name, name);
        });
      });
  if (!old) return {Held::Kind::new_set, 0};
  // A set without a TTL counts as having 0 seconds left, which makes apply_view keep the record's
  // own time.
  return {Held::Kind::old_set, ttl_seconds(held->second.ttl.value_or(0))};
}

std::optional<std::string> lagging_line(const AuthorityView& view, std::uint16_t type) {
  std::string servers;
  std::size_t count = 0;
  for (const AuthorityZone& z : view.zones) {
    if (!z.serial || !z.answer) continue;
    for (const AuthorityServer& s : z.servers) {
      // A server is named only when it is delegated, its serial is behind the zone's and its
      // answer differs in meaning; one that is behind but gives the same answer cannot mislead a
      // resolver.
      if (!s.delegated || !s.serial || !s.answer || !serial_after(*z.serial, *s.serial) ||
          same_meaning(type, *s.answer, *z.answer))
        continue;
      if (count++ > 0) servers += ", ";
      servers += s.name + " (" + s.ip + ") at serial " + std::to_string(*s.serial);
    }
  }
  if (count == 0) return std::nullopt;
  return servers + (count == 1 ? " still gives" : " still give") +
         " another answer, which a resolver may take from " + (count == 1 ? "it" : "them");
}

}  // namespace

std::optional<std::uint32_t> chain_time_left(const quorcore::dnsq::Reply& reply,
                                             const std::vector<ResourceRecord>& current) {
  std::unordered_map<std::string, std::vector<std::string>> current_sets;
  for (const ResourceRecord& r : current) current_sets[set_key(r)].push_back(record_key(r));
  // The reply's record sets in the order they first appear.
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<const ResourceRecord*>> sets;
  for (const ResourceRecord& r : reply.answers) {
    const std::string key = set_key(r);
    // Indexing creates an empty list for a new key, so emptiness marks the first appearance and
    // each key enters the order once.
    if (sets[key].empty()) order.push_back(key);
    sets[key].push_back(&r);
  }
  for (const std::string& key : order) {
    std::vector<std::string> held;
    std::vector<ResourceRecord> records;
    for (const ResourceRecord* r : sets[key]) {
      held.push_back(record_key(*r));
      records.push_back(*r);
    }
    // A set the current chain lacks yields an empty list here, which never equals the reply's
    // non-empty one, so it counts as different.
    std::vector<std::string> now = current_sets[key];
    std::sort(held.begin(), held.end());
    std::sort(now.begin(), now.end());
    // The first difference decides, since what follows hangs on it. If the alias matches with 300
    // left and the address set behind it differs with 60 left, the result is 60.
    if (held != now) return smallest_ttl(records);
  }
  return cache_time_left(reply);
}

bool all_deny(const std::vector<ResolverResult>& results) {
  bool denied = false;
  for (const ResolverResult& r : results) {
    if (r.ok) return false;
    if (!r.error) continue;
    if (*r.error == NO_SUCH_DOMAIN_ERROR) denied = true;
    // A truncated reply hides an answer, so it rules out the case even when other resolvers deny
    // the name.
    if (r.error->starts_with(TRUNCATED_ERROR)) return false;
  }
  return denied;
}

Verdict judge_denials(const std::vector<ResolverResult>& results, bool servers_deny) {
  Verdict v = judge(results);
  std::vector<std::string> names;
  for (const ResolverResult& r : results) {
    if (r.ok || !r.error || *r.error != NO_SUCH_DOMAIN_ERROR) continue;
    // The denials must join the answered list, because the headline and summary below count its
    // entries: two denials among five results read "2 of 5".
    v.answered.push_back(r);
    names.push_back(r.name);
  }
  v.groups = {{std::string(NO_SUCH_DOMAIN_KEY), std::move(names)}};
  v.group_answers = {{GroupAnswer::Kind::no_such_domain, {}}};
  v.consistent = true;
  v.disagreement.clear();
  v.frame_colour = quorcore::theme::GOOD;
  v.headline_colour = quorcore::theme::GOOD;
  if (servers_deny) {
    v.headline = "Agreed \u2014 the name does not exist, as its zone's servers say";
    v.detail =
        "Every resolver that answered says the name does not exist, and so do the servers of its "
        "zone.";
  } else {
    v.headline = "Agreed \u2014 " + std::to_string(v.answered.size()) + " of " +
                 std::to_string(results.size()) + " resolvers";
    v.detail =
        "Every resolver that answered says the name does not exist, but the servers of its zone "
        "have it: the resolvers' caches still hold the denial.";
  }
  v.summary = std::to_string(v.answered.size()) + " of " + std::to_string(results.size()) +
              " resolvers answered.";
  return v;
}

void apply_view(Freshness& f, const Verdict& verdict, const std::vector<ResolverResult>& results,
                const AuthorityView& view, std::uint16_t type) {
  if (!f.target) return;
  std::unordered_map<std::string, std::size_t> place_of;
  // try_emplace keeps the first position when two results share a name.
  for (std::size_t i = 0; i < results.size(); ++i) place_of.try_emplace(results[i].name, i);
  const std::vector<OldAnswer> old = old_answers(view);
  for (std::size_t g = 0; g < verdict.groups.size() && g < f.group_current.size(); ++g) {
    const std::vector<std::string>& names = verdict.groups[g].second;
    if (f.group_current[g] || names.empty()) continue;
    const auto first = place_of.find(names.front());
    if (first == place_of.end()) continue;
    // The first resolver speaks for its group, as members were grouped by giving the same answer.
    // If its result says nothing definite about the name, no old answer matches and the group is
    // left alone.
    const std::optional<Target> said = target_of(results[first->second]);
    const auto match = std::find_if(old.begin(), old.end(), [&](const OldAnswer& o) {
      return said && same_meaning(type, *said, o.target);
    });
    if (match == old.end()) continue;
    f.group_reason[g] = StaleReason::old_delegation;
    const AuthorityZone& z = view.zones[match->zone];
    for (const std::string& name : names) {
      const auto it = place_of.find(name);
      if (it == place_of.end()) continue;
      const std::size_t i = it->second;
      f.reason[i] = StaleReason::old_delegation;
      // It refreshes from the old servers until the NS set it holds runs
      // out (RFC 2181 5.4.1: a cache prefers the child's NS set), and keeps
      // what they gave for that record's TTL after. One that holds the
      // parent's set already asks the new servers once its record expires.
      const Held held = held_by(z, results[i].ip);
      if (held.kind == Held::Kind::new_set) continue;
      const std::optional<std::uint32_t> ns_left =
          held.kind == Held::Kind::old_set ? std::optional(held.ttl_left) : longest_ns_ttl(z);
      // A record that outlives the NS set is refreshed through the parent.
      const std::optional<std::uint32_t> now = f.expires_in[i];
      // With 600 s left on the record and 300 s on the NS set, the record runs out after the old
      // delegation does, so 600 stands.
      if (now && ns_left && *now >= *ns_left) continue;
      // The last refresh from the old servers can come just before the NS set expires, and its
      // answer then lives a full TTL. With 100 s left on the record, 300 s on the NS set and an
      // old TTL of 3600, the bound is 3900. If one of the three is unknown, so is the bound.
      f.expires_in[i] =
          now && ns_left && match->ttl ? std::optional(*ns_left + *match->ttl) : std::nullopt;
    }
  }
  // Both this and the times above must be set before the recount, which reads them.
  f.no_forecast = lagging_line(view, type);
  count_all_current_in(f);
}

}  // namespace dns_propagation
