/*
 * Finds the zone that holds a name, and the addresses of its servers, by racing each question
 * across several resolvers and going on with the first useful reply. find chains the steps through
 * callbacks: zone_of, then servers_of, which ends in addresses_of; the result carries either the
 * servers with an Inquiry or a problem in words. Zones and server lists go through the shared
 * cache. The callbacks hold the finder through shared_from_this, so a shared_ptr must own it
 * before find is called. Their counters have no lock, so replies must be delivered one at a time.
 */
#include "tools/dns_propagation/authority/resolver_finder.h"

#include <algorithm>
#include <utility>

#include "tools/dns_propagation/authority/names.h"

namespace dns_propagation {
namespace {

using quorcore::dnsq::Reply;

constexpr std::uint16_t A = quorcore::dnsq::type_constant("A");
constexpr std::uint16_t AAAA = quorcore::dnsq::type_constant("AAAA");
constexpr std::uint16_t NS = quorcore::dnsq::type_constant("NS");
constexpr std::uint16_t SOA = quorcore::dnsq::type_constant("SOA");
constexpr std::uint16_t DS = quorcore::dnsq::type_constant("DS");

// The first reply, in order of arrival, that `useful` accepts, of one
// question put to every resolver at once; no value once each has replied or
// failed without one. Answers after the first useful one are dropped.
void race(ViewAsking& asking, const std::vector<std::string>& resolvers, const std::string& name,
          std::uint16_t type, std::function<bool(const Reply&)> useful,
          std::function<void(std::optional<Reply>)> then) {
  // Held jointly by the callbacks of one race, since they run on after race itself has returned.
  struct State {
    std::size_t left;
    std::function<bool(const Reply&)> useful;
    std::function<void(std::optional<Reply>)> then;  // empty once called
  };
  auto state = std::make_shared<State>(State{resolvers.size(), std::move(useful), std::move(then)});
  // With nobody to ask, no callback would ever come, so the failure is reported here, before race
  // returns.
  if (resolvers.empty()) return std::exchange(state->then, nullptr)(std::nullopt);
  for (const std::string& resolver : resolvers) {
    asking.ask(resolver, name, type, true, [state](Asked a) {
      --state->left;
      // A reply that comes after the race is decided only lowers the count.
      if (!state->then) return;
      // `then` is emptied before it is called, so it runs once at most, even if later replies are
      // useful too.
      if (a.reply && state->useful(*a.reply))
        return std::exchange(state->then, nullptr)(std::move(a.reply));
      // Only a reply that was not useful gets this far, so a count of zero here means that none
      // was.
      if (state->left == 0) std::exchange(state->then, nullptr)(std::nullopt);
    });
  }
}

}  // namespace

ResolverFinder::ResolverFinder(std::shared_ptr<ViewAsking> asking,
                               std::shared_ptr<AuthorityCache> cache,
                               std::vector<std::string> resolvers)
    : asking_(std::move(asking)), cache_(std::move(cache)), resolvers_(std::move(resolvers)) {
  // At least one resolver is kept even when at_once is 0. With 3 resolvers and at_once 16 all 3
  // stay; an empty list stays empty, which find reports.
  const std::size_t n =
      std::min(resolvers_.size(), std::max<std::size_t>(asking_->options().at_once, 1));
  resolvers_.resize(n);
}

void ResolverFinder::zone_of(const std::string& name,
                             std::function<void(const std::optional<std::string>&)> then) {
  cache_->zones().get(
      name,
      [self = shared_from_this(),
       name](const std::function<void(std::optional<std::string>)>& store) {
        // The root is an empty string as a name here, but is asked for as a dot.
        race(
            *self->asking_, self->resolvers_, name.empty() ? "." : name, SOA,
            [name](const Reply& r) { return zone_clue(r, name).kind != ZoneClue::Kind::none; },
            [self, name, store](std::optional<Reply> reply) {
              if (!reply) return store(std::nullopt);
              const ZoneClue clue = zone_clue(*reply, name);
              if (clue.kind == ZoneClue::Kind::zone) return store(name_key(clue.zone));
              // An alias: its own zone lies above it.
              if (name.empty()) return store(std::nullopt);
              self->zone_of(parent_of(name), store);
            });
      },
      std::move(then));
}

void ResolverFinder::servers_of(const std::string& zone,
                                std::function<void(const ServerList&)> then) {
  cache_->named_servers().get(
      zone,
      [self = shared_from_this(), zone](const std::function<void(ServerList)>& store) {
        race(
            *self->asking_, self->resolvers_, zone.empty() ? "." : zone, NS,
            [zone](const Reply& r) { return !name_servers(r, zone).empty(); },
            [self, store, zone](std::optional<Reply> reply) {
              // An empty list stands for failure here; find turns it into a problem text.
              if (!reply) return store({});
              std::vector<std::string> names;
              for (const std::string& n : name_servers(*reply, zone)) names.push_back(name_key(n));
              self->addresses_of(std::move(names), store);
            });
      },
      std::move(then));
}

void ResolverFinder::addresses_of(std::vector<std::string> names,
                                  std::function<void(ServerList)> then) {
  std::vector<std::uint16_t> families = {A};
  if (asking_->options().ipv6) families.push_back(AAAA);
  struct Gathering {
    ServerList servers;
    std::vector<std::size_t> found;  // addresses per name
    std::size_t left;
    std::function<void(ServerList)> then;
  };
  const std::size_t asked = std::min(names.size(), MAX_SERVER_NAMES);
  // The extra one in the count belongs to the call of one_done after the loops. It keeps replies
  // that arrive during the loops from finishing the list early, and lets an empty list of names
  // finish at all. Three names with both families give 3 * 2 + 1 = 7.
  auto g = std::make_shared<Gathering>(
      Gathering{{}, std::vector<std::size_t>(asked), asked * families.size() + 1, std::move(then)});
  for (std::size_t i = asked; i < names.size(); ++i)
    g->servers.push_back({names[i], "", "not asked", false});
  const auto one_done = [g, names, asked] {
    if (--g->left > 0) return;
    // Runs once all families are done, so a server with an A address but no AAAA is not listed as
    // lacking one.
    for (std::size_t i = 0; i < asked; ++i)
      if (g->found[i] == 0) g->servers.push_back({names[i], "", "no address found", true});
    sort_servers(g->servers);
    g->then(std::move(g->servers));
  };
  for (std::size_t i = 0; i < asked; ++i) {
    for (const std::uint16_t family : families) {
      race(
          *asking_, resolvers_, names[i], family,
          [family](const Reply& r) { return !addresses(r, family).empty(); },
          [g, i, name = names[i], family, one_done](std::optional<Reply> reply) {
            if (reply)
              for (const std::string& ip : addresses(*reply, family)) {
                g->servers.push_back({name, ip, std::nullopt, true});
                ++g->found[i];
              }
            one_done();
          });
    }
  }
  one_done();
}

void ResolverFinder::find(const std::string& name, std::uint16_t type,
                          std::function<void(FoundZone)> then) {
  if (resolvers_.empty()) {
    FoundZone f;
    f.problem = "no resolver to ask for the zone of " + name;
    return then(std::move(f));
  }
  const auto with_zone = [self = shared_from_this(), name, type,
                          then](const std::optional<std::string>& zone) {
    if (!zone) {
      FoundZone f;
      f.problem = "no resolver named the zone of " + name;
      return then(std::move(f));
    }
    self->servers_of(*zone, [self, name, type, zone = *zone, then](const ServerList& servers) {
      FoundZone f;
      f.zone = zone;
      if (servers.empty()) {
        f.problem = "no resolver named the servers of " + zone_text(zone);
        return then(std::move(f));
      }
      f.servers = std::make_shared<const ServerList>(servers);
      // The Inquiry is made only once servers are known, so a FoundZone with a problem has none.
      f.inquiry = std::make_shared<Inquiry>(self->asking_, name, type);
      then(std::move(f));
    });
  };
  // For the DS of a.test the first search gives a.test itself, and a second one, starting at test,
  // gives the zone that holds the record. The root has no parent and keeps its own zone.
  zone_of(name, [self = shared_from_this(), name, type,
                 with_zone](const std::optional<std::string>& zone) {
    // A DS record at a zone's apex belongs to the parent (RFC 4035 2.4).
    if (type == DS && zone && same_name(*zone, name) && !name.empty())
      return self->zone_of(parent_of(name), with_zone);
    with_zone(zone);
  });
}

}  // namespace dns_propagation
