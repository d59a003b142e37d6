#include "tools/dns_propagation/authority/authority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace {

using dns_propagation::AuthorityView;
using dns_propagation::no_such_domain_target;
using dns_propagation::records_target;
using dns_propagation::ZoneClue;
using quorcore::dnsq::DnsError;
using quorcore::dnsq::QueryOptions;
using quorcore::dnsq::Reply;
using quorcore::dnsq::ResourceRecord;

constexpr std::uint16_t A = 1, NS = 2, CNAME = 5, SOA = 6, AAAA = 28;

ResourceRecord rr(std::string owner, std::uint16_t type, std::string text, std::uint32_t ttl = 12) {
  return {std::move(owner), type, ttl, std::move(text)};
}
ResourceRecord soa(std::string zone, std::uint32_t serial = 2024020101) {
  return rr(zone, SOA, "ns1." + zone + " hostmaster." + zone + " " + std::to_string(serial));
}

Reply reply(int rcode, std::vector<ResourceRecord> answers,
            std::vector<ResourceRecord> authority = {}, bool aa = false) {
  Reply r;
  r.rcode = rcode;
  r.authoritative = aa;
  r.recursion_available = !aa;
  r.answers = std::move(answers);
  r.authority = std::move(authority);
  return r;
}

TEST(ZoneClue, ReadsTheSoaOwnerWhereverTheReplyPutsIt) {
  struct Row {
    const char* name;
    std::string asked;
    Reply reply;
    ZoneClue clue;
  };
  const std::vector<Row> rows = {
      {"the apex itself, in the answer",
       "Propagation.Test.",
       reply(0, {soa("propagation.test")}),
       {ZoneClue::Kind::zone, "propagation.test"}},
      {"a name below the apex: SOA in the authority section",
       "www.propagation.test",
       reply(0, {}, {soa("propagation.test")}),
       {ZoneClue::Kind::zone, "propagation.test"}},
      {"a name that does not exist",
       "missing.propagation.test",
       reply(3, {}, {soa("propagation.test")}),
       {ZoneClue::Kind::zone, "propagation.test"}},
      {"a CNAME on the way: the SOA is the target's",
       "www.a.test",
       reply(0, {rr("www.a.test", CNAME, "edge.cdn.test"), soa("cdn.test")}),
       {ZoneClue::Kind::alias, ""}},
      {"a CNAME then a denial",
       "www.a.test",
       reply(0, {rr("www.a.test", CNAME, "gone.cdn.test")}, {soa("cdn.test")}),
       {ZoneClue::Kind::alias, ""}},
      {"a referral names no zone",
       "www.a.test",
       reply(0, {}, {rr("a.test", NS, "ns1.a.test")}),
       {}},
      {"an SOA of another zone is no clue", "www.a.test", reply(0, {}, {soa("b.test")}), {}},
      {"a refusal", "www.a.test", reply(5, {}, {soa("a.test")}), {}},
      {"the root zone", "test", reply(3, {}, {soa("")}), {ZoneClue::Kind::zone, ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(dns_propagation::zone_clue(row.reply, row.asked), row.clue);
  }
}

TEST(ReplyReading, ServersAddressesSerialsAndOpenAliases) {
  const Reply ns = reply(0, {rr("a.test", NS, "ns1.a.test."), rr("A.TEST", NS, "NS1.a.test"),
                             rr("a.test", NS, "ns2.a.test"), rr("other.test", NS, "x.test")});
  EXPECT_EQ(dns_propagation::name_servers(ns, "a.test"),
            (std::vector<std::string>{"ns1.a.test", "ns2.a.test"}));
  EXPECT_TRUE(dns_propagation::name_servers(reply(5, ns.answers), "a.test").empty());
  // In name order, whatever order a cache gave them in.
  const Reply shuffled = reply(0, {rr("a.test", NS, "ns2.a.test"), rr("a.test", NS, "NS1.a.test"),
                                   rr("a.test", NS, "b.a.test")});
  EXPECT_EQ(dns_propagation::name_servers(shuffled, "a.test"),
            (std::vector<std::string>{"b.a.test", "NS1.a.test", "ns2.a.test"}));

  const Reply glue =
      reply(0, {rr("ns.a.test", CNAME, "host.a.test"), rr("host.a.test", A, "192.0.2.53"),
                rr("host.a.test", AAAA, "2001:db8::53")});
  EXPECT_EQ(dns_propagation::addresses(glue, A), std::vector<std::string>{"192.0.2.53"});
  EXPECT_EQ(dns_propagation::addresses(glue, AAAA), std::vector<std::string>{"2001:db8::53"});

  EXPECT_EQ(dns_propagation::soa_serial(reply(0, {soa("a.test", 7)}), "A.test."), 7u);
  EXPECT_EQ(dns_propagation::soa_serial(reply(0, {soa("b.test", 7)}), "a.test"), std::nullopt);
  EXPECT_EQ(dns_propagation::soa_serial(reply(0, {rr("a.test", SOA, "m r 99999999999")}), "a.test"),
            std::nullopt);

  using dns_propagation::open_alias;
  const std::vector<ResourceRecord> out = {rr("www.a.test", CNAME, "edge.cdn.test")};
  EXPECT_EQ(open_alias(out, "www.a.test", A), "edge.cdn.test");
  EXPECT_EQ(open_alias(out, "www.a.test", CNAME), std::nullopt);
  const std::vector<ResourceRecord> done = {rr("www.a.test", CNAME, "a.test"),
                                            rr("a.test", A, "192.0.2.1")};
  EXPECT_EQ(open_alias(done, "www.a.test", A), std::nullopt);
  const std::vector<ResourceRecord> loop = {rr("x.a.test", CNAME, "y.a.test"),
                                            rr("y.a.test", CNAME, "x.a.test")};
  EXPECT_TRUE(open_alias(loop, "x.a.test", A).has_value());
  EXPECT_EQ(open_alias({rr("a.test", A, "192.0.2.1")}, "a.test", A), std::nullopt);
}

TEST(Names, CompareAsDnsDoes) {
  using dns_propagation::in_zone;
  EXPECT_TRUE(dns_propagation::same_name("WWW.a.test.", "www.A.TEST"));
  EXPECT_TRUE(in_zone("www.a.test", "a.test"));
  EXPECT_TRUE(in_zone("a.test", "A.test."));
  EXPECT_TRUE(in_zone("anything", ""));
  EXPECT_FALSE(in_zone("www.ba.test", "a.test"));
  EXPECT_FALSE(in_zone("test", "a.test"));
  EXPECT_EQ(dns_propagation::parent_of("www.a.test."), "a.test");
  EXPECT_EQ(dns_propagation::parent_of("test"), "");
  EXPECT_TRUE(dns_propagation::serial_after(2024020101, 2024010101));
  EXPECT_FALSE(dns_propagation::serial_after(2024010101, 2024020101));
  EXPECT_FALSE(dns_propagation::serial_after(5, 5));
  // RFC 1982: the serial wraps around.
  EXPECT_TRUE(dns_propagation::serial_after(3, 0xFFFFFFF0U));
}

// A scripted network: each (server, name, type) has a reply or a failure;
// everything else is refused. Every question is recorded with its options.
class World {
 public:
  struct Asked {
    std::string server, name, type;
    bool rd, connected;
  };

  void on(std::string server, std::string name, std::string type, Reply r) {
    replies_[{std::move(server), std::move(name), std::move(type)}] = std::move(r);
  }
  void fail(std::string server, std::string message) {
    dead_[std::move(server)] = std::move(message);
  }
  // `server` answers nothing until released.
  void hold(std::string server) { held_.push_back(std::move(server)); }
  void release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  dns_propagation::QueryFn ask() {
    return [this](std::string_view server, std::string_view name, std::string_view type,
                  const QueryOptions& options) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        asked_.push_back({std::string(server), std::string(name), std::string(type),
                          options.recursion_desired, options.connected});
        if (std::find(held_.begin(), held_.end(), server) != held_.end())
          changed_.wait(lock, [this] { return released_; });
      }
      if (const auto it = dead_.find(std::string(server)); it != dead_.end())
        throw DnsError(it->second);
      const auto it = replies_.find({std::string(server), std::string(name), std::string(type)});
      if (it == replies_.end()) return reply(5, {});
      return it->second;
    };
  }

  std::vector<Asked> asked() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }

 private:
  std::map<std::tuple<std::string, std::string, std::string>, Reply> replies_;
  std::map<std::string, std::string> dead_;
  std::vector<std::string> held_;
  bool released_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Asked> asked_;
};

// The zone a.test with two servers at addresses of their own, known to the
// resolver at 10.0.0.1; the other resolvers are dead or refuse.
void zone_a(World& w, const std::string& resolver = "10.0.0.1") {
  w.on(resolver, "www.a.test", "SOA", reply(0, {}, {soa("a.test")}));
  w.on(resolver, "a.test", "NS",
       reply(0, {rr("a.test", NS, "ns1.a.test"), rr("a.test", NS, "ns2.a.test")}));
  w.on(resolver, "ns1.a.test", "A", reply(0, {rr("ns1.a.test", A, "192.0.2.53")}));
  w.on(resolver, "ns2.a.test", "A", reply(0, {rr("ns2.a.test", A, "192.0.2.54")}));
  for (const char* ns : {"192.0.2.53", "192.0.2.54"}) {
    w.on(ns, "a.test", "SOA", reply(0, {soa("a.test")}, {}, true));
    w.on(ns, "www.a.test", "A", reply(0, {rr("www.a.test", A, "192.0.2.9")}, {}, true));
  }
}

TEST(ViewAuthority, FindsTheZoneAndAsksItsServersDirectly) {
  World w;
  zone_a(w);
  w.fail("10.0.0.2", "Connection refused");
  const AuthorityView view = dns_propagation::view_authority(
      "WWW.a.test", "A", {"10.0.0.2", "10.0.0.3", "10.0.0.1"}, w.ask());
  ASSERT_EQ(view.problem, std::nullopt);
  EXPECT_EQ(view.answer, records_target({"192.0.2.9"}));
  ASSERT_EQ(view.zones.size(), 1u);
  const auto& z = view.zones[0];
  EXPECT_EQ(z.zone, "a.test");
  EXPECT_EQ(z.serial, 2024020101u);
  EXPECT_FALSE(z.servers_disagree);
  ASSERT_EQ(z.servers.size(), 2u);
  EXPECT_EQ(z.servers[0].name, "ns1.a.test");
  EXPECT_EQ(z.servers[0].ip, "192.0.2.53");
  EXPECT_EQ(z.servers[1].ip, "192.0.2.54");
  EXPECT_EQ(z.servers[1].serial, 2024020101u);

  // Resolvers are asked as a client would (RD set); the servers without
  // recursion; every question on a connected socket, and no AAAA without IPv6.
  for (const World::Asked& q : w.asked()) {
    SCOPED_TRACE(q.server + " " + q.name + " " + q.type);
    EXPECT_TRUE(q.connected);
    EXPECT_EQ(q.rd, q.server.starts_with("10."));
    EXPECT_NE(q.type, "AAAA");
  }
}

TEST(ViewAuthority, TakesTheFirstUsefulReplyWithoutWaitingForTheSlowest) {
  World w;
  zone_a(w);
  w.hold("10.0.0.9");
  // The held resolver is let go only once the servers themselves are
  // asked: had discovery waited for it, the view would never get there.
  std::thread releaser([&] {
    for (int i = 0; i < 500; ++i) {
      for (const World::Asked& q : w.asked())
        if (q.server == "192.0.2.53") return w.release();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    w.release();
  });
  const AuthorityView view =
      dns_propagation::view_authority("www.a.test", "A", {"10.0.0.9", "10.0.0.1"}, w.ask());
  releaser.join();
  EXPECT_EQ(view.answer, records_target({"192.0.2.9"}));
  bool server_asked_before_release = false;
  for (const World::Asked& q : w.asked()) server_asked_before_release |= q.server == "192.0.2.53";
  EXPECT_TRUE(server_asked_before_release);
}

TEST(ViewAuthority, TheLatestSerialWinsAndTheSplitIsReported) {
  World w;
  zone_a(w);
  // ns2 has not taken the new version yet.
  w.on("192.0.2.54", "a.test", "SOA", reply(0, {soa("a.test", 2024010101)}, {}, true));
  w.on("192.0.2.54", "www.a.test", "A", reply(0, {rr("www.a.test", A, "192.0.2.1")}, {}, true));
  const AuthorityView view =
      dns_propagation::view_authority("www.a.test", "A", {"10.0.0.1"}, w.ask());
  ASSERT_EQ(view.zones.size(), 1u);
  EXPECT_TRUE(view.zones[0].servers_disagree);
  EXPECT_EQ(view.zones[0].serial, 2024020101u);
  EXPECT_EQ(view.zones[0].servers[1].serial, 2024010101u);
  EXPECT_EQ(view.zones[0].servers[1].answer, records_target({"192.0.2.1"}));
  EXPECT_EQ(view.answer, records_target({"192.0.2.9"}));
}

TEST(ViewAuthority, SaysInOneLineWhyThereIsNoAnswer) {
  struct Row {
    const char* name;
    std::function<void(World&)> setup;
    std::string problem;
  };
  const std::vector<Row> rows = {
      {"every resolver dead", [](World& w) { w.fail("10.0.0.1", "no answer within 4s"); },
       "no resolver named the zone of www.a.test"},
      {"no name servers",
       [](World& w) {
         zone_a(w);
         w.on("10.0.0.1", "a.test", "NS", reply(0, {}));
       },
       "no resolver named the servers of a.test"},
      {"servers that answer without authority",
       [](World& w) {
         zone_a(w);
         for (const char* ns : {"192.0.2.53", "192.0.2.54"})
           w.on(ns, "www.a.test", "A", reply(0, {rr("www.a.test", A, "192.0.2.9")}));
       },
       "no server of a.test answered with authority"},
      {"servers of the same serial that disagree",
       [](World& w) {
         zone_a(w);
         w.on("192.0.2.54", "www.a.test", "A",
              reply(0, {rr("www.a.test", A, "192.0.2.7")}, {}, true));
       },
       "the servers of a.test with the latest serial disagree"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    World w;
    row.setup(w);
    const AuthorityView view =
        dns_propagation::view_authority("www.a.test", "A", {"10.0.0.1"}, w.ask());
    EXPECT_EQ(view.answer, std::nullopt);
    EXPECT_EQ(view.problem, row.problem);
  }
  World none;
  EXPECT_EQ(dns_propagation::view_authority("www.a.test", "A", {}, none.ask()).problem,
            "no resolver to ask for the zone of www.a.test");
}

TEST(ViewAuthority, ServerFailuresAreListedWithTheirReasons) {
  World w;
  zone_a(w);
  w.fail("192.0.2.54", "Connection refused");
  w.on("10.0.0.1", "ns2.a.test", "A", reply(3, {}, {soa("a.test")}));
  w.on("10.0.0.1", "a.test", "NS",
       reply(0, {rr("a.test", NS, "ns1.a.test"), rr("a.test", NS, "ns2.a.test"),
                 rr("a.test", NS, "ns3.a.test")}));
  w.on("10.0.0.1", "ns3.a.test", "A", reply(0, {rr("ns3.a.test", A, "192.0.2.54")}));
  const AuthorityView view =
      dns_propagation::view_authority("www.a.test", "A", {"10.0.0.1"}, w.ask());
  EXPECT_EQ(view.answer, records_target({"192.0.2.9"}));
  const auto& servers = view.zones.at(0).servers;
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(servers[1].name, "ns2.a.test");
  EXPECT_EQ(servers[1].ip, "");
  EXPECT_EQ(servers[1].error, "no address found");
  EXPECT_EQ(servers[2].error, "Connection refused");
}

TEST(ViewAuthority, TheNamesAbsenceIsAnAnswer) {
  World w;
  zone_a(w);
  w.on("10.0.0.1", "gone.a.test", "SOA", reply(3, {}, {soa("a.test")}));
  for (const char* ns : {"192.0.2.53", "192.0.2.54"})
    w.on(ns, "gone.a.test", "A", reply(3, {}, {soa("a.test")}, true));
  const AuthorityView view =
      dns_propagation::view_authority("gone.a.test", "A", {"10.0.0.1"}, w.ask());
  EXPECT_EQ(view.answer, no_such_domain_target());
}

TEST(ViewAuthority, AnAliasLooksForItsZoneAboveIt) {
  World w;
  zone_a(w);
  // www.a.test is an alias within its zone; the resolver's SOA reply ends
  // in the target's zone, which is not www's.
  w.on("10.0.0.1", "www.a.test", "SOA",
       reply(0, {rr("www.a.test", CNAME, "a.test"), soa("a.test")}));
  w.on("10.0.0.1", "a.test", "SOA", reply(0, {soa("a.test")}));
  for (const char* ns : {"192.0.2.53", "192.0.2.54"})
    w.on(ns, "www.a.test", "A",
         reply(0, {rr("www.a.test", CNAME, "a.test"), rr("a.test", A, "192.0.2.9")}, {}, true));
  const AuthorityView view =
      dns_propagation::view_authority("www.a.test", "A", {"10.0.0.1"}, w.ask());
  EXPECT_EQ(view.answer, records_target({"a.test", "192.0.2.9"}));
  ASSERT_EQ(view.zones.size(), 1u);
}

TEST(ViewAuthority, FollowsACnameIntoAnotherZone) {
  World w;
  zone_a(w);
  for (const char* ns : {"192.0.2.53", "192.0.2.54"})
    w.on(ns, "www.a.test", "A", reply(0, {rr("www.a.test", CNAME, "edge.cdn.test")}, {}, true));
  w.on("10.0.0.1", "edge.cdn.test", "SOA", reply(0, {}, {soa("cdn.test")}));
  w.on("10.0.0.1", "cdn.test", "NS", reply(0, {rr("cdn.test", NS, "ns.cdn.test")}));
  w.on("10.0.0.1", "ns.cdn.test", "A", reply(0, {rr("ns.cdn.test", A, "198.51.100.53")}));
  w.on("198.51.100.53", "cdn.test", "SOA", reply(0, {soa("cdn.test", 5)}, {}, true));
  w.on("198.51.100.53", "edge.cdn.test", "A",
       reply(0, {rr("edge.cdn.test", A, "198.51.100.7")}, {}, true));
  const AuthorityView view =
      dns_propagation::view_authority("www.a.test", "A", {"10.0.0.1"}, w.ask());
  ASSERT_EQ(view.problem, std::nullopt);
  EXPECT_EQ(view.answer, records_target({"edge.cdn.test", "198.51.100.7"}));
  ASSERT_EQ(view.zones.size(), 2u);
  EXPECT_EQ(view.zones[1].zone, "cdn.test");
  EXPECT_EQ(view.zones[1].name, "edge.cdn.test");
  EXPECT_EQ(view.zones[1].serial, 5u);
}

TEST(ViewAuthority, AsksForIpv6AddressesOnlyWhereTheMachineHasIpv6) {
  World w;
  zone_a(w);
  w.on("10.0.0.1", "ns1.a.test", "AAAA", reply(0, {rr("ns1.a.test", AAAA, "2001:db8::53")}));
  w.on("2001:db8::53", "a.test", "SOA", reply(0, {soa("a.test")}, {}, true));
  w.on("2001:db8::53", "www.a.test", "A", reply(0, {rr("www.a.test", A, "192.0.2.9")}, {}, true));
  dns_propagation::AuthorityOptions options;
  options.ipv6 = true;
  const AuthorityView view =
      dns_propagation::view_authority("www.a.test", "A", {"10.0.0.1"}, w.ask(), options);
  std::vector<std::string> ips;
  for (const auto& s : view.zones.at(0).servers) ips.push_back(s.ip);
  EXPECT_EQ(ips, (std::vector<std::string>{"192.0.2.53", "2001:db8::53", "192.0.2.54"}));
  EXPECT_EQ(view.zones[0].servers[1].serial, 2024020101u);
}

// With EDNS, the view checks the chain of trust at the zone's delegation:
// the parent zone found through the resolvers as any zone is, its server
// asked for the DS set, the zone's servers for their DNSKEY sets.
TEST(ViewAuthority, ChecksTheChainOfTrustAtTheZonesDelegation) {
  World w;
  zone_a(w);
  w.on("10.0.0.1", "test", "SOA", reply(0, {soa("test")}));
  w.on("10.0.0.1", "test", "NS", reply(0, {rr("test", NS, "ns1.nic.test")}));
  w.on("10.0.0.1", "ns1.nic.test", "A", reply(0, {rr("ns1.nic.test", A, "192.0.2.1")}));
  // DS 2371 13 2 for a key that a.test does not have.
  ResourceRecord ds = rr("a.test", 43, "");
  ds.data = {0x09, 0x43, 13, 2, 0xAA, 0xBB};
  w.on("192.0.2.1", "a.test", "DS", reply(0, {ds}, {}, true));
  ResourceRecord key = rr("a.test", 48, "");
  key.data = {0x01, 0x01, 3, 13, 0x11, 0x22, 0x33};
  for (const char* ns : {"192.0.2.53", "192.0.2.54"})
    w.on(ns, "a.test", "DNSKEY", reply(0, {key}, {}, true));

  dns_propagation::AuthorityOptions options;
  options.edns.emplace();
  options.dnssec = true;
  const AuthorityView view =
      dns_propagation::view_authority("www.a.test", "A", {"10.0.0.1"}, w.ask(), options);
  EXPECT_EQ(view.answer, records_target({"192.0.2.9"}));
  ASSERT_TRUE(view.dnssec);
  EXPECT_EQ(view.dnssec->zone, "a.test");
  ASSERT_TRUE(view.dnssec->ds);
  EXPECT_EQ(view.dnssec->ds->size(), 1u);
  EXPECT_EQ(view.dnssec->problem,
            "no DS at the parent matches a key the zone signs with (DS key 2371, algorithm 13): "
            "validating resolvers will fail");

  // Without it, or without EDNS, none of those questions.
  for (const bool edns : {true, false}) {
    World plain;
    zone_a(plain);
    dns_propagation::AuthorityOptions o;
    if (edns) o.edns.emplace();
    o.dnssec = !edns;
    const AuthorityView v =
        dns_propagation::view_authority("www.a.test", "A", {"10.0.0.1"}, plain.ask(), o);
    EXPECT_FALSE(v.dnssec);
    for (const World::Asked& q : plain.asked()) {
      EXPECT_NE(q.type, "DS");
      EXPECT_NE(q.type, "DNSKEY");
    }
  }
}

TEST(AuthorityCache, ViewsOfManyNamesFindEachZonesServersOnce) {
  World w;
  zone_a(w);
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "host" + std::to_string(i) + ".a.test";
    names.push_back(name);
    w.on("10.0.0.1", name, "SOA", reply(0, {}, {soa("a.test")}));
    for (const char* ns : {"192.0.2.53", "192.0.2.54"})
      w.on(ns, name, "A", reply(0, {rr(name, A, "192.0.2.9")}, {}, true));
  }
  names.push_back("host0.a.test");  // a name twice, as a list may have it

  const auto engine = dns_propagation::threaded_engine(w.ask(), w.ask());
  dns_propagation::AuthorityCache cache;
  dns_propagation::Asking asking(*engine);
  std::vector<AuthorityView> views(names.size());
  // All at once: the later views wait for what the first is finding.
  for (std::size_t i = 0; i < names.size(); ++i)
    dns_propagation::start_view(
        asking, names[i], "A", {"10.0.0.1"}, {},
        [&views, i](AuthorityView v) { views[i] = std::move(v); }, &cache);
  asking.run();

  for (const AuthorityView& view : views) {
    EXPECT_EQ(view.problem, std::nullopt);
    EXPECT_EQ(view.answer, records_target({"192.0.2.9"}));
    ASSERT_EQ(view.zones.size(), 1u);
    EXPECT_EQ(view.zones[0].servers.size(), 2u);
    EXPECT_EQ(view.zones[0].serial, 2024020101u);
  }
  std::map<std::string, int> asked;
  for (const World::Asked& q : w.asked()) ++asked[q.server + " " + q.type];
  EXPECT_EQ(asked["10.0.0.1 NS"], 1);
  EXPECT_EQ(asked["10.0.0.1 A"], 2);    // ns1 and ns2, once each
  EXPECT_EQ(asked["10.0.0.1 SOA"], 6);  // each name's zone, once per name
  // Each view asks the servers its own question and the zone's serial.
  EXPECT_EQ(asked["192.0.2.53 A"], 7);
  EXPECT_EQ(asked["192.0.2.53 SOA"], 7);
}

}  // namespace
