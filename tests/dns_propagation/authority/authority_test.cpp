// The authoritative view over a tree of zones scripted by hand
// (tests/support/dns_tree.h), on the virtual engine's clock: the walk from
// the root with RD clear, referrals with and without glue, what a run finds
// once, DS at the parent, a provider move, servers out of step, broken
// servers, the bounds on names, questions and time, CNAME loops, and the
// fall-back through the resolvers.
#include "tools/dns_propagation/authority/authority.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/dns_tree.h"
#include "tests/support/virtual_engine.h"

namespace {

using dns_propagation::AuthorityCache;
using dns_propagation::AuthorityOptions;
using dns_propagation::AuthorityServer;
using dns_propagation::AuthorityView;
using dns_propagation::FoundBy;
using dns_propagation::no_such_domain_target;
using dns_propagation::NsSet;
using dns_propagation::records_target;
using quorcore::dnsq::ResourceRecord;
using test_support::DnsTree;
using test_support::record;
using test_support::T_A;
using test_support::T_CNAME;
using test_support::T_DS;
using test_support::T_TXT;
using test_support::VirtualEngine;
using namespace std::chrono_literals;

const std::vector<dns_propagation::RootServer> ROOTS = {{"a.root-servers.net", "198.41.0.4"},
                                                        {"b.root-servers.net", "170.247.170.2"}};
const std::vector<std::string> RESOLVERS = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};

// The root, test. and a.test, with a.test's servers inside it (glue at
// test.), and a name whose server lies in a.test.
void standard_tree(DnsTree& tree) {
  tree.zone("", {{"a.root-servers.net", "198.41.0.4"}, {"b.root-servers.net", "170.247.170.2"}},
            {});
  tree.zone("test", {{"ns1.nic.test", "192.0.2.1"}, {"ns2.nic.test", "192.0.2.2"}},
            {record("a.test", T_DS, "2371 13 2 1f98", 3600)});
  tree.zone("a.test", {{"ns2.a.test", "192.0.2.54"}, {"ns1.a.test", "192.0.2.53"}},
            {record("www.a.test", T_A, "192.0.2.9"), record("host.a.test", T_A, "198.51.100.53")});
  tree.resolvers = RESOLVERS;
}

// The same, with record data where the DNSSEC check reads it: test. holds
// a DS (key 2371, algorithm 13, SHA-256) for a key a.test does not have.
void signed_tree(DnsTree& tree) {
  ResourceRecord ds = record("a.test", T_DS, "2371 13 2 aabb", 3600);
  ds.data = {0x09, 0x43, 13, 2, 0xAA, 0xBB};
  ResourceRecord key = record("a.test", dns_propagation::DNSKEY, "257 3 13 ESIz", 3600);
  key.data = {0x01, 0x01, 3, 13, 0x11, 0x22, 0x33};
  tree.zone("", {{"a.root-servers.net", "198.41.0.4"}, {"b.root-servers.net", "170.247.170.2"}},
            {});
  tree.zone("test", {{"ns1.nic.test", "192.0.2.1"}, {"ns2.nic.test", "192.0.2.2"}}, {ds});
  tree.zone("a.test", {{"ns2.a.test", "192.0.2.54"}, {"ns1.a.test", "192.0.2.53"}},
            {record("www.a.test", T_A, "192.0.2.9"), key});
  tree.resolvers = RESOLVERS;
}

struct Fixture {
  explicit Fixture(std::chrono::milliseconds latency = 1ms, void (*build)(DnsTree&) = standard_tree)
      : engine(latency) {
    build(tree);
    engine.answer = [this](const VirtualEngine::Sent& s) { return tree.answer(s); };
    options.roots = ROOTS;
  }

  AuthorityView view(const std::string& name, const std::string& type = "A",
                     dns_propagation::Limits limits = {}) {
    dns_propagation::Asking asking(engine, limits);
    AuthorityView got;
    bool done = false;
    dns_propagation::start_view(
        asking, name, type, RESOLVERS, options,
        [&](AuthorityView v) {
          got = std::move(v);
          done = true;
          finished_at = engine.clock;
        },
        &cache);
    asking.run();
    EXPECT_TRUE(done);
    return got;
  }

  std::size_t sent_to(const std::string& server) const {
    std::size_t n = 0;
    for (const VirtualEngine::Sent& s : engine.sent) n += s.server == server ? 1 : 0;
    return n;
  }

  VirtualEngine engine;
  DnsTree tree;
  AuthorityCache cache;
  AuthorityOptions options;
  dns_propagation::SteadyClock::time_point finished_at;
};

std::vector<std::string> names_and_ips(const std::vector<AuthorityServer>& servers) {
  std::vector<std::string> out;
  for (const AuthorityServer& s : servers) out.push_back(s.name + " " + s.ip);
  return out;
}

TEST(Walk, FindsTheZoneFromTheRootWithRecursionClearAndAsksNoResolverToFindIt) {
  Fixture f;
  const AuthorityView view = f.view("WWW.a.test.");
  ASSERT_EQ(view.problem, std::nullopt);
  EXPECT_EQ(view.found_by, FoundBy::root);
  EXPECT_EQ(view.answer, records_target({"192.0.2.9"}));
  ASSERT_EQ(view.zones.size(), 1u);
  const auto& z = view.zones[0];
  EXPECT_EQ(z.zone, "a.test");
  EXPECT_EQ(z.parent, "test");
  EXPECT_EQ(z.delegated_ns, (NsSet{{"ns1.a.test", "ns2.a.test"}, 20}));
  EXPECT_EQ(z.own_ns, z.delegated_ns);
  EXPECT_EQ(z.serial, 2024020101u);
  EXPECT_FALSE(z.servers_disagree);
  // By name, then address, whatever order the NS records came in.
  EXPECT_EQ(names_and_ips(z.servers),
            (std::vector<std::string>{"ns1.a.test 192.0.2.53", "ns2.a.test 192.0.2.54"}));
  EXPECT_EQ(view.records,
            (std::vector<quorcore::dnsq::ResourceRecord>{record("www.a.test", T_A, "192.0.2.9")}));

  for (const VirtualEngine::Sent& s : f.engine.sent) {
    SCOPED_TRACE(s.server + " " + s.name + " " + s.type);
    EXPECT_FALSE(s.options.recursion_desired);
    EXPECT_TRUE(s.options.connected);
    EXPECT_EQ(s.purpose, dns_propagation::Purpose::authority);
    // The resolvers only say which NS set they hold.
    if (s.server.starts_with("10.")) {
      EXPECT_EQ(s.name + " " + s.type, "a.test NS");
    }
  }
  // The labels one at a time (RFC 9156): the root learns only "test".
  for (const VirtualEngine::Sent& s : f.engine.sent)
    if (s.server == "198.41.0.4" || s.server == "170.247.170.2") {
      EXPECT_TRUE(s.name == "." || s.name == "test") << s.name;
    }
}

TEST(Walk, ARunOverManyNamesWalksTheDelegationOnceAndAsksEachServerOncePerName) {
  Fixture f;
  std::vector<quorcore::dnsq::ResourceRecord> hosts;
  for (int i = 0; i < 20; ++i)
    hosts.push_back(record("host" + std::to_string(i) + ".bulk.a.test", T_A, "192.0.2.77"));
  f.tree.copy("192.0.2.53", "a.test", hosts, 2024020101);
  f.tree.copy("192.0.2.54", "a.test", hosts, 2024020101);
  dns_propagation::Asking asking(f.engine);
  std::vector<AuthorityView> views(20);
  // All at once: the later views wait for what the first ones are finding.
  for (int i = 0; i < 20; ++i)
    dns_propagation::start_view(
        asking, "host" + std::to_string(i) + ".bulk.a.test", "A", RESOLVERS, f.options,
        [&views, i](AuthorityView v) { views[static_cast<std::size_t>(i)] = std::move(v); },
        &f.cache);
  asking.run();
  for (const AuthorityView& v : views) EXPECT_EQ(v.answer, records_target({"192.0.2.77"}));
  // The root: the priming question and "test"; test.: "a.test"; a.test:
  // "bulk.a.test", its SOA and NS, and one question a name.
  for (const char* root : {"198.41.0.4", "170.247.170.2"}) EXPECT_EQ(f.sent_to(root), 2u);
  for (const char* tld : {"192.0.2.1", "192.0.2.2"}) EXPECT_EQ(f.sent_to(tld), 1u);
  for (const char* server : {"192.0.2.53", "192.0.2.54"}) EXPECT_EQ(f.sent_to(server), 3u + 20u);
  // Each resolver is asked once which NS set of a.test it holds.
  for (const std::string& resolver : RESOLVERS) EXPECT_EQ(f.sent_to(resolver), 1u);
}

TEST(Walk, FindsTheAddressOfAServerNamedWithoutGlueOnAWalkOfItsOwn) {
  Fixture f;
  f.tree.zone("cdn.test", {{"host.a.test", "198.51.100.53"}},
              {record("edge.cdn.test", T_A, "203.0.113.10")});
  f.tree.delegate("test", "cdn.test", {{"host.a.test", "198.51.100.53"}}, false);
  const AuthorityView view = f.view("edge.cdn.test");
  ASSERT_EQ(view.problem, std::nullopt);
  EXPECT_EQ(view.answer, records_target({"203.0.113.10"}));
  ASSERT_EQ(view.zones.size(), 1u);
  EXPECT_EQ(names_and_ips(view.zones[0].servers),
            std::vector<std::string>{"host.a.test 198.51.100.53"});
  bool looked_up = false;
  for (const VirtualEngine::Sent& s : f.engine.sent)
    looked_up |= s.name == "host.a.test" && s.type == "A" && s.server.starts_with("192.0.2.5");
  EXPECT_TRUE(looked_up) << "the server's address comes from a.test's own servers";
}

TEST(Walk, TheParentsServersGiveTheDs) {
  Fixture f;
  const AuthorityView view = f.view("a.test", "DS");
  ASSERT_EQ(view.problem, std::nullopt);
  EXPECT_EQ(view.answer, records_target({"2371 13 2 1f98"}));
  ASSERT_EQ(view.zones.size(), 1u);
  EXPECT_EQ(view.zones[0].zone, "test");
  EXPECT_EQ(f.sent_to("192.0.2.53") + f.sent_to("192.0.2.54"), 0u)
      << "the child's servers do not hold its DS (RFC 4035 2.4)";
}

// With EDNS, the chain of trust at the zone's delegation is checked beside
// the answer: the parent's servers, found by the walk, asked for the DS set,
// the zone's delegated servers for their DNSKEY sets, DO set.
TEST(Dnssec, TheParentsDsSetIsCheckedAgainstTheZonesKeys) {
  Fixture f(1ms, signed_tree);
  f.options.edns.emplace();
  f.options.dnssec = true;
  const AuthorityView view = f.view("www.a.test");
  EXPECT_EQ(view.answer, records_target({"192.0.2.9"}));
  ASSERT_TRUE(view.dnssec);
  EXPECT_EQ(view.dnssec->zone, "a.test");
  ASSERT_TRUE(view.dnssec->ds);
  EXPECT_EQ(view.dnssec->ds->size(), 1u);
  EXPECT_EQ(view.dnssec->servers.size(), 2u);
  EXPECT_EQ(view.dnssec->problem,
            "no DS at the parent matches a key the zone signs with (DS key 2371, algorithm 13): "
            "validating resolvers will fail");
  std::size_t signed_ds = 0, keys = 0;
  for (const VirtualEngine::Sent& s : f.engine.sent) {
    if (s.type != "DS" && s.type != "DNSKEY") continue;
    SCOPED_TRACE(s.server + " " + s.type);
    EXPECT_EQ(s.type == "DS", s.server == "192.0.2.1" || s.server == "192.0.2.2");
    EXPECT_FALSE(s.options.recursion_desired);
    ASSERT_TRUE(s.options.edns);
    const bool dnssec_ok = s.options.edns->dnssec_ok;
    if (s.type == "DNSKEY") {
      EXPECT_TRUE(dnssec_ok);
    }
    signed_ds += s.type == "DS" && dnssec_ok ? 1 : 0;
    keys += s.type == "DNSKEY" ? 1 : 0;
  }
  EXPECT_GE(signed_ds, 1u);
  EXPECT_EQ(keys, 2u);

  // Without EDNS, or without the check, none of those questions.
  for (const bool edns : {true, false}) {
    Fixture plain(1ms, signed_tree);
    if (edns) plain.options.edns.emplace();
    plain.options.dnssec = !edns;
    EXPECT_FALSE(plain.view("www.a.test").dnssec);
    for (const VirtualEngine::Sent& s : plain.engine.sent) EXPECT_NE(s.type, "DNSKEY");
  }
}

// The TLD delegates moved.test to new-dns; old-dns still serves its old copy.
void provider_move(DnsTree& tree) {
  tree.zone("old-dns.test", {{"ns1.old-dns.test", "192.0.2.31"}}, {});
  tree.zone("new-dns.test", {{"ns1.new-dns.test", "192.0.2.33"}}, {});
  tree.zone("moved.test", {{"ns1.new-dns.test", "192.0.2.33"}},
            {record("moved.test", T_A, "198.51.100.200")});
  tree.copy("192.0.2.31", "moved.test",
            {record("moved.test", test_support::T_NS, "ns1.old-dns.test"),
             record("moved.test", T_A, "198.51.100.100")},
            2024010101);
}

TEST(Walk, AProviderMoveAsksTheNewServersAndTheOldOnesAResolverStillHolds) {
  Fixture f;
  provider_move(f.tree);
  f.tree.hold("10.0.0.1", "moved.test", {"ns1.old-dns.test"}, 15);
  f.tree.hold("10.0.0.2", "moved.test", {"ns1.new-dns.test"}, 9);
  const AuthorityView view = f.view("moved.test");
  ASSERT_EQ(view.problem, std::nullopt);
  EXPECT_EQ(view.answer, records_target({"198.51.100.200"}));
  ASSERT_EQ(view.zones.size(), 1u);
  const auto& z = view.zones[0];
  EXPECT_EQ(z.delegated_ns, (NsSet{{"ns1.new-dns.test"}, 20}));
  ASSERT_EQ(z.servers.size(), 2u);
  EXPECT_TRUE(z.servers[0].delegated);
  EXPECT_EQ(z.servers[1].name, "ns1.old-dns.test");
  EXPECT_FALSE(z.servers[1].delegated);
  EXPECT_EQ(z.servers[1].answer, records_target({"198.51.100.100"}));
  EXPECT_EQ(z.servers[1].serial, 2024010101u);
  EXPECT_EQ(z.servers[1].ns, (NsSet{{"ns1.old-dns.test"}, 20}));
  EXPECT_EQ(z.serial, 2024020101u) << "only the delegated servers say what is current";
  EXPECT_EQ(z.held.at("10.0.0.1"), (NsSet{{"ns1.old-dns.test"}, 15}));
  EXPECT_EQ(z.held.at("10.0.0.2"), (NsSet{{"ns1.new-dns.test"}, 9}));
  EXPECT_EQ(z.held.count("10.0.0.3"), 0u) << "a resolver that refuses holds nothing known";
}

TEST(Walk, AnNsSetOfTheZonesOwnThatDiffersFromTheParentsIsKeptAndItsOtherNamesAsked) {
  Fixture f;
  const std::vector<quorcore::dnsq::ResourceRecord> own = {
      record("a.test", test_support::T_NS, "ns1.a.test"),
      record("a.test", test_support::T_NS, "ns2.a.test"),
      record("a.test", test_support::T_NS, "ns3.gone.test", 30),
      record("www.a.test", T_A, "192.0.2.9")};
  f.tree.copy("192.0.2.53", "a.test", own, 2024020101);
  f.tree.copy("192.0.2.54", "a.test", own, 2024020101);
  const AuthorityView view = f.view("www.a.test");
  EXPECT_EQ(view.answer, records_target({"192.0.2.9"}));
  const auto& z = view.zones.at(0);
  EXPECT_EQ(z.own_ns, (NsSet{{"ns1.a.test", "ns2.a.test", "ns3.gone.test"}, 20}));
  ASSERT_EQ(z.servers.size(), 3u);
  EXPECT_EQ(z.servers[2].name, "ns3.gone.test");
  EXPECT_FALSE(z.servers[2].delegated);
  EXPECT_EQ(z.servers[2].error, "no address found");
}

TEST(Walk, ServersOutOfStepAreToldApartByTheirSerials) {
  Fixture f;
  f.tree.copy("192.0.2.54", "a.test", {record("www.a.test", T_A, "192.0.2.1")}, 2024010101);
  const AuthorityView view = f.view("www.a.test");
  const auto& z = view.zones.at(0);
  EXPECT_TRUE(z.servers_disagree);
  EXPECT_EQ(z.serial, 2024020101u);
  EXPECT_EQ(z.servers[1].serial, 2024010101u);
  EXPECT_EQ(z.servers[1].answer, records_target({"192.0.2.1"}));
  EXPECT_EQ(view.answer, records_target({"192.0.2.9"}));
}

TEST(Walk, BrokenServersAreListedWithWhatTheyDid) {
  Fixture f;
  f.tree.zone("lame.test",
              {{"ns1.lame.test", "192.0.2.51"},
               {"ns2.lame.test", "192.0.2.52"},
               {"ns3.lame.test", "192.0.2.55"}},
              {record("lame.test", T_A, "198.51.100.80")});
  f.tree.refuse("192.0.2.52");
  f.tree.dead("192.0.2.55", "Connection refused");
  const AuthorityView view = f.view("lame.test");
  EXPECT_EQ(view.answer, records_target({"198.51.100.80"}));
  const auto& servers = view.zones.at(0).servers;
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(servers[0].error, std::nullopt);
  EXPECT_EQ(servers[1].error, "refused");
  EXPECT_EQ(servers[2].error, "Connection refused");

  f.tree.refuse("192.0.2.51");
  AuthorityCache fresh;
  std::swap(f.cache, fresh);
  const AuthorityView none = f.view("lame.test");
  EXPECT_EQ(none.answer, std::nullopt);
  EXPECT_EQ(none.problem, "no server of lame.test answered with authority");
}

TEST(Walk, AsksThirteenServerNamesOfAZoneAtMostAndListsTheRestAsNotAsked) {
  Fixture f;
  std::vector<DnsTree::Server> many;
  for (int i = 0; i < 200; ++i)
    many.push_back({"ns" + std::to_string(i) + ".big.test",
                    "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)});
  f.tree.zone("big.test", many, {record("big.test", T_A, "198.51.100.90")});
  const AuthorityView view = f.view("big.test");
  EXPECT_EQ(view.answer, records_target({"198.51.100.90"}));
  const auto& servers = view.zones.at(0).servers;
  ASSERT_EQ(servers.size(), 200u);
  std::size_t asked = 0;
  for (const AuthorityServer& s : servers) {
    if (s.asked) {
      ++asked;
      EXPECT_TRUE(s.answer.has_value()) << s.name;
    } else {
      EXPECT_EQ(s.error, "not asked");
      EXPECT_FALSE(s.answer.has_value());
    }
  }
  EXPECT_EQ(asked, dns_propagation::MAX_SERVER_NAMES);
  EXPECT_LE(f.engine.sent.size(), 13u * 3u + 12u);
}

TEST(Walk, AddressLookupsKeepToTheRateLimit) {
  Fixture f;
  f.tree.zone("cdn.test", {{"host.a.test", "198.51.100.53"}, {"host2.a.test", "198.51.100.54"}},
              {record("edge.cdn.test", T_A, "203.0.113.10")});
  f.tree.copy(
      "192.0.2.53", "a.test",
      {record("host.a.test", T_A, "198.51.100.53"), record("host2.a.test", T_A, "198.51.100.54")},
      2024020101);
  f.tree.delegate("test", "cdn.test",
                  {{"host.a.test", "198.51.100.53"}, {"host2.a.test", "198.51.100.54"}}, false);
  f.options.timeout = 30;
  const AuthorityView view = f.view("edge.cdn.test", "A", {0, 10});
  EXPECT_EQ(view.answer, records_target({"203.0.113.10"}));
  std::map<std::string, std::vector<dns_propagation::SteadyClock::time_point>> by_server;
  for (const VirtualEngine::Sent& s : f.engine.sent) by_server[s.server].push_back(s.at);
  for (const auto& [server, times] : by_server)
    for (std::size_t i = 1; i < times.size(); ++i)
      EXPECT_GE(times[i] - times[i - 1], 95ms) << server;
}

// A chain of aliases across three zones, each zone's servers answering in
// 95 % of the time limit.
struct SlowChain : Fixture {
  SlowChain() {
    tree.zone("b.test", {{"ns.b.test", "192.0.2.61"}}, {record("x.b.test", T_CNAME, "y.c.test")});
    tree.zone("c.test", {{"ns.c.test", "192.0.2.62"}}, {record("y.c.test", T_A, "192.0.2.99")});
    tree.copy("192.0.2.53", "a.test", {record("www.a.test", T_CNAME, "x.b.test")}, 2024020101);
    tree.copy("192.0.2.54", "a.test", {record("www.a.test", T_CNAME, "x.b.test")}, 2024020101);
    options.timeout = 2.0;
  }
  static constexpr auto LIMIT = 2s;
  static constexpr auto SLOW = 1900ms;
};

TEST(Budget, SlowZoneServersAcrossAChainStayWithinTwoLimitsAndOneAHop) {
  SlowChain f;
  for (const char* ip : {"192.0.2.53", "192.0.2.54", "192.0.2.61", "192.0.2.62"})
    f.engine.latency_of[ip] = SlowChain::SLOW;
  const AuthorityView view = f.view("www.a.test");
  ASSERT_EQ(view.problem, std::nullopt);
  EXPECT_EQ(view.answer, records_target({"x.b.test", "y.c.test", "192.0.2.99"}));
  EXPECT_EQ(view.zones.size(), 3u);
  EXPECT_LE(f.finished_at - VirtualEngine::START, (2 + 2) * SlowChain::LIMIT);
}

TEST(Budget, EveryServerJustUnderTheLimitEndsTheViewAtTwoLimits) {
  SlowChain f;
  f.engine = VirtualEngine(SlowChain::SLOW);
  f.engine.answer = [&f](const VirtualEngine::Sent& s) { return f.tree.answer(s); };
  const AuthorityView view = f.view("www.a.test");
  EXPECT_EQ(view.answer, std::nullopt);
  // The walk's last question had only what was left of the budget.
  EXPECT_EQ(view.problem,
            "no server of test gave a usable reply (192.0.2.1: no answer within 0.2s; "
            "192.0.2.2: no answer within 0.2s)");
  EXPECT_LE(f.finished_at - VirtualEngine::START, 2 * SlowChain::LIMIT);
  // Each wait came out of the budget: nothing was still to be waited for
  // after it.
  for (const VirtualEngine::Sent& s : f.engine.sent)
    EXPECT_LE(s.at + std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::duration<double>(s.options.timeout)),
              VirtualEngine::START + 2 * SlowChain::LIMIT + 1ms);
}

TEST(Cname, ALoopAcrossZonesIsSeenByTheNamesAlreadyAskedAndNamesTheAskedName) {
  Fixture f;
  f.tree.zone("b.test", {{"ns.b.test", "192.0.2.61"}},
              {record("loop.b.test", T_CNAME, "loop.a.test")});
  f.tree.copy("192.0.2.53", "a.test", {record("loop.a.test", T_CNAME, "loop.b.test")}, 2024020101);
  f.tree.copy("192.0.2.54", "a.test", {record("loop.a.test", T_CNAME, "loop.b.test")}, 2024020101);
  const AuthorityView view = f.view("loop.a.test");
  EXPECT_EQ(view.answer, std::nullopt);
  EXPECT_EQ(view.problem, "the CNAME chain of loop.a.test loops back to loop.a.test");
  EXPECT_EQ(view.zones.size(), 2u);
}

// A resolver that answers from the tree as if it had walked it.
void resolving(DnsTree& tree) {
  tree.recursive = [&tree](const DnsTree::Question& q) {
    quorcore::dnsq::Reply r = tree.reply({"192.0.2.53", q.name, q.type, false});
    r.authoritative = false;
    r.recursion_available = true;
    return r;
  };
}

TEST(FallBack, WithoutARootTheResolversNameTheZone) {
  Fixture f;
  resolving(f.tree);
  f.tree.dead("198.41.0.4", "Network is unreachable");
  f.tree.dead("170.247.170.2", "Network is unreachable");
  const AuthorityView view = f.view("www.a.test");
  ASSERT_EQ(view.problem, std::nullopt);
  EXPECT_EQ(view.found_by, FoundBy::resolvers);
  EXPECT_EQ(view.answer, records_target({"192.0.2.9"}));
  EXPECT_FALSE(view.zones.at(0).delegated_ns.has_value());
  EXPECT_EQ(names_and_ips(view.zones[0].servers),
            (std::vector<std::string>{"ns1.a.test 192.0.2.53", "ns2.a.test 192.0.2.54"}));
}

TEST(FallBack, ATopLevelDomainTheRootDeniesIsLeftToTheResolvers) {
  Fixture f;
  const AuthorityView view = f.view("printer.office.internal");
  EXPECT_EQ(view.found_by, FoundBy::resolvers);
  EXPECT_EQ(view.problem, "no resolver named the zone of printer.office.internal");
  // A name the public tree denies below a real TLD is a denial, no fall-back.
  const AuthorityView gone = f.view("gone.test");
  EXPECT_EQ(gone.found_by, FoundBy::root);
  EXPECT_EQ(gone.answer, no_such_domain_target());
  EXPECT_EQ(gone.zones.at(0).zone, "test");
}

TEST(Walk, TheRootsOwnNsSetTakesThePlaceOfTheHints) {
  Fixture f;
  // Hints that name one root server; the root names two, with glue.
  f.options.roots = {{"198.41.0.4", "198.41.0.4"}};
  const AuthorityView view = f.view("www.a.test");
  EXPECT_EQ(view.answer, records_target({"192.0.2.9"}));
  EXPECT_GT(f.sent_to("170.247.170.2"), 0u) << "the priming reply's servers are used";
}

TEST(Walk, TextAnswersKeepTheirRecordsInReplyOrder) {
  Fixture f;
  f.tree.copy("192.0.2.53", "a.test",
              {record("www.a.test", T_CNAME, "txt.a.test", 300),
               record("txt.a.test", T_TXT, "b", 5), record("txt.a.test", T_TXT, "a", 5)},
              2024020101);
  f.tree.copy("192.0.2.54", "a.test",
              {record("www.a.test", T_CNAME, "txt.a.test", 300),
               record("txt.a.test", T_TXT, "b", 5), record("txt.a.test", T_TXT, "a", 5)},
              2024020101);
  const AuthorityView view = f.view("www.a.test", "TXT");
  ASSERT_EQ(view.records.size(), 3u);
  EXPECT_EQ(view.records[0].type, T_CNAME);
  EXPECT_EQ(view.records[1].text, "b");
}

}  // namespace
