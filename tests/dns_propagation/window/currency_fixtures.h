// A world for the window's authoritative view, on the virtual engine: the
// root, test. and a.test (www.a.test A 192.0.2.9, TTL 300, at serial
// 2024020201), and the eight public resolvers, each answering from what it
// is said to hold. The window's wall clock is the test's to move.
#pragma once

#include <QDateTime>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "tests/dns_propagation/window/fixtures.h"
#include "tests/support/dns_tree.h"

namespace window_test {

using quorcore::dnsq::Reply;
using test_support::DnsTree;
using test_support::record;
using test_support::T_A;
using test_support::T_SOA;

inline const std::vector<dns_propagation::RootServer> ROOTS = {
    {"a.root-servers.net", "198.41.0.4"}, {"b.root-servers.net", "170.247.170.2"}};

inline constexpr std::uint32_t SERIAL = 2024020201;

// What one resolver holds for the name asked.
struct Held {
  enum class Kind { current, old_address, denial } kind = Kind::current;
  std::uint32_t ttl = 300;  // seconds its cache has left
};

struct ViewWorld {
  ViewWorld() {
    tree.zone("", {{"a.root-servers.net", "198.41.0.4"}, {"b.root-servers.net", "170.247.170.2"}},
              {});
    tree.zone("test", {{"ns1.nic.test", "192.0.2.1"}}, {});
    tree.zone("a.test", {{"ns1.a.test", "192.0.2.53"}, {"ns2.a.test", "192.0.2.54"}},
              {record("www.a.test", T_A, "192.0.2.9", 300)}, SERIAL);
    for (const dns_propagation::Resolver& r : dns_propagation::RESOLVERS)
      tree.resolvers.push_back(r.ip);
    tree.recursive = [this](const DnsTree::Question& q) { return resolver_reply(q); };
  }

  Reply resolver_reply(const DnsTree::Question& q) const {
    Reply r;
    r.recursion_available = true;
    const auto it = held.find(q.server);
    const Held h = it == held.end() ? otherwise : it->second;
    switch (h.kind) {
      case Held::Kind::current:
        // What the zone's servers give, with the cache's time left.
        r.answers = {record(q.name, T_A, "192.0.2.9", h.ttl)};
        break;
      case Held::Kind::old_address:
        r.answers = {record(q.name, T_A, "192.0.2.1", h.ttl)};
        break;
      case Held::Kind::denial:
        r.rcode = 3;
        r.authority = {record("a.test", T_SOA,
                              "ns1.a.test. hostmaster.a.test. 2024010101 7200 3600 1209600 300",
                              h.ttl)};
        break;
    }
    return r;
  }

  DnsTree tree;
  std::map<std::string, Held> held;  // by resolver address
  Held otherwise;
  std::atomic<int> lookups{0};
  // The window's wall clock, in whole seconds since the epoch.
  std::atomic<std::int64_t> clock{1'800'000'000};
};

inline dns_propagation::WallClock::time_point at(std::int64_t seconds) {
  return dns_propagation::WallClock::time_point(std::chrono::seconds(seconds));
}

// The window over `world`, with the view unless `view` is false.
inline dns_propagation::WindowNetwork network_of(const std::shared_ptr<ViewWorld>& world,
                                                 bool view = true) {
  dns_propagation::WindowNetwork n;
  n.engine = [world]() -> std::unique_ptr<dns_propagation::Engine> {
    ++world->lookups;
    auto engine = std::make_unique<test_support::VirtualEngine>();
    engine->answer = [world](const test_support::VirtualEngine::Sent& s) {
      return world->tree.answer(s);
    };
    return engine;
  };
  if (view) n.view = dns_propagation::window_view_options(ROOTS);
  n.now = [world] { return at(world->clock.load()); };
  return n;
}

inline std::unique_ptr<Propagation> view_window(const std::shared_ptr<ViewWorld>& world,
                                                bool view = true) {
  return std::make_unique<Propagation>(network_of(world, view),
                                       [] { return std::vector<std::string>{}; });
}

// Looks `name` up as the user would and waits for the outcome.
inline bool look_up(Propagation& p, const char* name) {
  domain()->setText(QString::fromLatin1(name));
  p.lookup();
  return finishes(p);
}

// The local time of day the window gives for `seconds` since the epoch.
inline QString time_of_day(std::int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace window_test
