// The authoritative view's readers of replies and names: a walk's step
// (answer, denial, referral with its glue, what is unusable and why), the
// zone a resolver's SOA reply names, NS sets, addresses, serials and open
// aliases, and the root hints.
#include "tools/dns_propagation/authority/replies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tools/dns_propagation/authority/names.h"
#include "tools/dns_propagation/authority/root_hints.h"

namespace {

using dns_propagation::Glue;
using dns_propagation::NsSet;
using dns_propagation::Step;
using dns_propagation::ZoneClue;
using quorcore::dnsq::Reply;
using quorcore::dnsq::ResourceRecord;

// Record type numbers as DNS assigns them. The readers under test take and compare numbers, so a
// row built with the wrong one would be skipped rather than rejected.
constexpr std::uint16_t A = 1, NS = 2, CNAME = 5, SOA = 6, AAAA = 28;

// The default TTL of 12 is what comes back in the NsSet of ReadStep's referral, so changing it
// means changing that expectation too.
ResourceRecord rr(std::string owner, std::uint16_t type, std::string text, std::uint32_t ttl = 12) {
  return {std::move(owner), type, ttl, std::move(text)};
}
// Only the first three SOA fields are written: primary server, mailbox, serial. soa_serial has to
// find its number third. With an empty zone the owner is the root.
ResourceRecord soa(std::string zone, std::uint32_t serial = 2024020101) {
  return rr(zone, SOA, "ns1." + zone + " hostmaster." + zone + " " + std::to_string(serial));
}

// Recursion available is the opposite of `aa`, so a reply looks either like an authoritative
// server's or, by default, like a resolver's.
Reply reply(int rcode, std::vector<ResourceRecord> answers,
            std::vector<ResourceRecord> authority = {}, bool aa = false,
            std::vector<ResourceRecord> additional = {}) {
  Reply r;
  r.rcode = rcode;
  r.authoritative = aa;
  r.recursion_available = !aa;
  r.answers = std::move(answers);
  r.authority = std::move(authority);
  r.additional = std::move(additional);
  return r;
}

TEST(ReadStep, TellsWhereTheWalkGoesNext) {
  // The second target differs in case and has a trailing dot; it must come out as ns2.a.test, or
  // its glue below would not match.
  const std::vector<ResourceRecord> to_a = {rr("a.test", NS, "ns1.a.test"),
                                            rr("a.test", NS, "NS2.A.TEST.")};
  // Only the first two belong to the result. The third lies elsewhere and the fourth is inside
  // a.test, but neither is the target of an NS record in `to_a`.
  const std::vector<ResourceRecord> glue = {
      rr("ns1.a.test", A, "192.0.2.53"), rr("ns2.a.test", AAAA, "2001:db8::54"),
      rr("ns1.evil.example", A, "203.0.113.66"), rr("unnamed.a.test", A, "192.0.2.99")};
  struct Row {
    const char* name;
    Reply reply;
    std::string zone;  // the servers asked are this zone's
    Step::Kind kind;
    std::string step_zone;
    std::string why;
  };
  // The SOA rows show the rule for denials: a.test lies below the zone asked (test) and is taken,
  // while test lies above a.test and is ignored. In the last row the root is passed as "." and
  // comes back as the empty name.
  const std::vector<Row> rows = {
      {"an answer with authority", reply(0, {rr("www.a.test", A, "192.0.2.9")}, {}, true), "a.test",
       Step::Kind::answer, "a.test", ""},
      {"a denial names its zone by the SOA", reply(3, {}, {soa("a.test")}, true), "test",
       Step::Kind::denied, "a.test", ""},
      {"an SOA from above the zone asked says nothing", reply(0, {}, {soa("test")}, true), "a.test",
       Step::Kind::no_data, "a.test", ""},
      {"a referral down", reply(0, {}, to_a, false, glue), "test", Step::Kind::referral, "a.test",
       ""},
      {"a referral up is lame", reply(0, {}, {rr("test", NS, "ns1.nic.test")}), "a.test",
       Step::Kind::unusable, "a.test", "a referral to test, not below a.test"},
      {"a referral sideways", reply(0, {}, {rr("b.test", NS, "ns.b.test")}), "test",
       Step::Kind::unusable, "test", "not authoritative for test"},
      {"an answer without AA", reply(0, {rr("www.a.test", A, "192.0.2.9")}), "a.test",
       Step::Kind::unusable, "a.test", "not authoritative for a.test"},
      {"a refusal", reply(5, {}), "a.test", Step::Kind::unusable, "a.test", "refused"},
      {"a server failure", reply(2, {}), ".", Step::Kind::unusable, "", "resolver failed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Step step = dns_propagation::read_step(row.reply, "www.a.test", row.zone);
    EXPECT_EQ(step.kind, row.kind);
    EXPECT_EQ(step.zone, row.step_zone);
    EXPECT_EQ(step.why, row.why);
  }
  // A referral's NS set and only the glue the delegating zone may give.
  const Step referral =
      dns_propagation::read_step(reply(0, {}, to_a, false, glue), "www.a.test", "");
  // Names come out lower-cased, without the final dot and in order, so two servers giving the same
  // set compare equal.
  EXPECT_EQ(referral.ns, (NsSet{{"ns1.a.test", "ns2.a.test"}, 12}));
  EXPECT_EQ(referral.glue,
            (std::vector<Glue>{{"ns1.a.test", "192.0.2.53"}, {"ns2.a.test", "2001:db8::54"}}));
  // Here the address does belong to a named server, ns.other.example, but that name is not under
  // test. The earlier case asked the root, which every name is under, so only the match against NS
  // targets could drop glue there; this one isolates the zone rule.
  const Step from_test =
      dns_propagation::read_step(reply(0, {}, {rr("a.test", NS, "ns.other.example")}, false,
                                       {rr("ns.other.example", A, "203.0.113.66")}),
                                 "www.a.test", "test");
  EXPECT_EQ(from_test.kind, Step::Kind::referral);
  EXPECT_TRUE(from_test.glue.empty()) << "glue outside test. is none of its servers' business";
}

TEST(NsSetOf, ReadsTheAnswerOrElseTheAuthoritySection) {
  // The set's TTL is the smallest of its records, here 20 out of 30 and 20, and the targets are
  // sorted: b.x, a.x becomes a.x, b.x.
  EXPECT_EQ(dns_propagation::ns_set_of(
                reply(0, {rr("a.test", NS, "b.x", 30), rr("A.test.", NS, "a.x", 20)}), "a.test"),
            (NsSet{{"a.x", "b.x"}, 20}));
  EXPECT_EQ(dns_propagation::ns_set_of(reply(0, {}, {rr("a.test", NS, "ns.x", 7)}), "a.test"),
            (NsSet{{"ns.x"}, 7}));
  // NS records owned by another name count for nothing, so the result is the default, empty set.
  EXPECT_EQ(dns_propagation::ns_set_of(reply(0, {}, {rr("b.test", NS, "ns.x")}), "a.test"),
            NsSet{});
}

// The clue has three outcomes: a zone, an alias, or nothing. The name asked has to lie in the
// SOA's zone for the first, compared without regard to case or final dot.
TEST(ZoneClue, ReadsTheSoaOwnerWhereverTheReplyPutsIt) {
  struct Row {
    const char* name;
    std::string asked;
    Reply reply;
    ZoneClue clue;
  };
  // A CNAME in the answer outranks any SOA, since that SOA speaks for the target's zone. Rcode 3
  // still yields a zone, but rcode 5 does not, even with a matching SOA. For the root the zone is
  // an empty string, so the kind alone tells it from no clue.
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
  // Two spellings of ns1.a.test collapse into one, and the record owned by other.test is dropped:
  // four records give two servers.
  const Reply ns = reply(0, {rr("a.test", NS, "ns1.a.test."), rr("A.TEST", NS, "NS1.a.test"),
                             rr("a.test", NS, "ns2.a.test"), rr("other.test", NS, "x.test")});
  EXPECT_EQ(dns_propagation::name_servers(ns, "a.test"),
            (std::vector<std::string>{"ns1.a.test", "ns2.a.test"}));
  // The same answers under rcode 5 give no servers, so records in a refused reply are not used.
  EXPECT_TRUE(dns_propagation::name_servers(reply(5, ns.answers), "a.test").empty());

  // The address belongs to host.a.test, not to the name asked. It is still returned, because only
  // the type is given to select by.
  const Reply glue =
      reply(0, {rr("ns.a.test", CNAME, "host.a.test"), rr("host.a.test", A, "192.0.2.53"),
                rr("host.a.test", AAAA, "2001:db8::53")});
  EXPECT_EQ(dns_propagation::addresses(glue, A), std::vector<std::string>{"192.0.2.53"});
  EXPECT_EQ(dns_propagation::addresses(glue, AAAA), std::vector<std::string>{"2001:db8::53"});

  EXPECT_EQ(dns_propagation::soa_serial(reply(0, {soa("a.test", 7)}), "A.test."), 7u);
  EXPECT_EQ(dns_propagation::soa_serial(reply(0, {soa("b.test", 7)}), "a.test"), std::nullopt);
  // 99999999999 does not fit a 32-bit serial (at most 4294967295), so there is no serial rather
  // than a wrapped one.
  EXPECT_EQ(dns_propagation::soa_serial(reply(0, {rr("a.test", SOA, "m r 99999999999")}), "a.test"),
            std::nullopt);

  using dns_propagation::open_alias;
  // An alias is open when the chain ends in a target without a record of the wanted type in the
  // same reply. The caller then has the name to ask next.
  const std::vector<ResourceRecord> out = {rr("www.a.test", CNAME, "edge.cdn.test")};
  EXPECT_EQ(open_alias(out, "www.a.test", A), "edge.cdn.test");
  // When CNAME itself is wanted the record is the answer, so nothing is left to follow.
  EXPECT_EQ(open_alias(out, "www.a.test", CNAME), std::nullopt);
  const std::vector<ResourceRecord> done = {rr("www.a.test", CNAME, "a.test"),
                                            rr("a.test", A, "192.0.2.1")};
  EXPECT_EQ(open_alias(done, "www.a.test", A), std::nullopt);
  // Two names pointing at each other must not keep the reader going round. Which of them it
  // returns is left open; it only has to stop and report the chain as unresolved.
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
  // The parent of a top-level name is the root, written as the empty string.
  EXPECT_EQ(dns_propagation::parent_of("test"), "");
  // The difference is taken modulo 2^32 and must lie between 1 and 2^31 - 1. Here it is 10000; for
  // 3 after 0xFFFFFFF0 it is 19, so the small number is the newer one.
  EXPECT_TRUE(dns_propagation::serial_after(2024020101, 2024010101));
  EXPECT_FALSE(dns_propagation::serial_after(2024010101, 2024020101));
  EXPECT_FALSE(dns_propagation::serial_after(5, 5));
  // RFC 1982: the serial wraps around.
  EXPECT_TRUE(dns_propagation::serial_after(3, 0xFFFFFFF0U));
}

TEST(Names, TheNextNodeOnTheWayDown) {
  using dns_propagation::next_below;
  // One label is added to the zone, taken from the name: below a.test, c.b.a.test gives b.a.test.
  // A name equal to the zone has nothing below it and is returned as it is.
  EXPECT_EQ(next_below("c.b.a.test", "a.test"), "b.a.test");
  EXPECT_EQ(next_below("b.a.test.", "A.test"), "b.a.test");
  EXPECT_EQ(next_below("a.test", ""), "test");
  EXPECT_EQ(next_below("test", "test"), "test");
  EXPECT_EQ(dns_propagation::label_count("b.a.test."), 3u);
  EXPECT_EQ(dns_propagation::label_count(""), 0u);
}

TEST(RootHints, ReadsNamedRootAndKeepsIpv6ForMachinesThatHaveIt) {
  // TTL and class may each be missing, and a line may end in CRLF or a comment. Lines with an
  // impossible octet, an IPv4 address under AAAA, or no record at all are skipped without losing
  // the good ones.
  const std::string hints =
      "; a comment\n"
      ".                        3600000      NS    A.ROOT-SERVERS.NET.\n"
      "A.ROOT-SERVERS.NET.      3600000      A     198.41.0.4\n"
      "A.ROOT-SERVERS.NET.      3600000      AAAA  2001:503:BA3E:0:0:0:2:30\r\n"
      "b.root-servers.net. IN A 170.247.170.2 ; trailing comment\n"
      "c.root-servers.net. A 999.1.1.1\n"
      "d.root-servers.net. AAAA 192.0.2.1\n"
      "garbage\n";
  using dns_propagation::RootServer;
  const std::vector<RootServer> read = dns_propagation::read_root_hints(hints);
  EXPECT_EQ(read, (std::vector<RootServer>{{"a.root-servers.net", "198.41.0.4"},
                                           {"a.root-servers.net", "2001:503:ba3e::2:30"},
                                           {"b.root-servers.net", "170.247.170.2"}}));
  EXPECT_EQ(dns_propagation::usable_root_servers(read, false).size(), 2u);
  // With IPv6 kept, its servers move behind the IPv4 ones: a's IPv6 address was second when read
  // and is last here.
  const auto both = dns_propagation::usable_root_servers(read, true);
  ASSERT_EQ(both.size(), 3u);
  EXPECT_EQ(both.back().ip, "2001:503:ba3e::2:30");

  const std::vector<RootServer>& iana = dns_propagation::iana_root_servers();
  // Thirteen letters, a to m, with one IPv4 and one IPv6 address each.
  EXPECT_EQ(iana.size(), 26u);
  EXPECT_EQ(iana.front(), (RootServer{"a.root-servers.net", "198.41.0.4"}));
  EXPECT_EQ(iana.back(), (RootServer{"m.root-servers.net", "2001:dc3::35"}));
}

// The window reads the machine's hints quietly: whatever is wrong with the
// file, IANA's servers stand in.
TEST(RootHints, TheMachinesHintsOrElseIanasWithoutAWord) {
  namespace fs = std::filesystem;
  // The random part keeps runs at the same time out of each other's folder.
  const fs::path dir =
      fs::temp_directory_path() / ("root-hints-" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  // Returns the path it wrote, so that it can be called inside the expectation.
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  };
  using dns_propagation::RootServer;
  const std::vector<RootServer>& iana = dns_propagation::iana_root_servers();
  EXPECT_EQ(dns_propagation::machine_root_servers(write("own", "x. A 192.0.2.7\n")),
            (std::vector<RootServer>{{"x", "192.0.2.7"}}));
  EXPECT_EQ(dns_propagation::machine_root_servers(dir / "missing"), iana);
  EXPECT_EQ(dns_propagation::machine_root_servers(dir), iana) << "a folder";
  EXPECT_EQ(dns_propagation::machine_root_servers(write("none", "; nothing\n")), iana);
  // The first line is a valid server and the padding is one long comment, so only the size, one
  // byte over the limit, can make the reader fall back to IANA's list.
  std::string big = "x. A 192.0.2.7\n";
  big.resize(dns_propagation::MAX_ROOT_HINTS_BYTES + 1, ';');
  EXPECT_EQ(dns_propagation::machine_root_servers(write("big", big)), iana);
  fs::remove_all(dir);
}

}  // namespace
