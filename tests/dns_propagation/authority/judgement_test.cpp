// What the authoritative view adds to a run's judgement: answers compared by
// meaning, values typed for --expect, the time a CNAME chain stays cached,
// lookups in which every resolver denies the name, resolvers that follow an
// old delegation and the bound on them, and no forecast while a lagging
// server serves another answer.
#include "tools/dns_propagation/authority/judgement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/dns_propagation/authority/meaning.h"

namespace {

using dns_propagation::AuthorityServer;
using dns_propagation::AuthorityView;
using dns_propagation::AuthorityZone;
using dns_propagation::Freshness;
using dns_propagation::no_such_domain_target;
using dns_propagation::NsSet;
using dns_propagation::records_target;
using dns_propagation::ResolverResult;
using dns_propagation::StaleReason;
using quorcore::dnsq::Reply;
using quorcore::dnsq::ResourceRecord;

// The DNS type numbers, which select the rules for reading and comparing a value.
constexpr std::uint16_t A = 1, NS = 2, CNAME = 5, SOA = 6, PTR = 12, MX = 15, TXT = 16, AAAA = 28,
                        SRV = 33, CAA = 257;

// Takes the text before the TTL, the reverse of the order in ResourceRecord.
ResourceRecord rr(std::string owner, std::uint16_t type, std::string text, std::uint32_t ttl) {
  return {std::move(owner), type, ttl, std::move(text)};
}

TEST(Meaning, TypedValuesMatchTheRecordsTheyMean) {
  struct Row {
    std::uint16_t type;
    std::string typed, rendered;
    bool same;
  };
  // Host names compare without regard to case or a final dot, and numbers by value, so 010 equals
  // 10. TXT keeps its case, so Token differs from token. Quoted strings are joined with nothing
  // between them, and a backslash with three digits is a decimal character code: \065 is A.
  const std::vector<Row> rows = {
      {AAAA, "2001:db8::80", "2001:db8:0:0:0:0:0:80", true},
      {AAAA, "2001:DB8:0::80", "2001:db8:0:0:0:0:0:80", true},
      {AAAA, "2001:db8::81", "2001:db8:0:0:0:0:0:80", false},
      {A, "192.0.2.1", "192.0.2.1", true},
      {CNAME, "Edge.CDN.test.", "edge.cdn.test", true},
      {NS, "ns1.example.", "ns1.example", true},
      {PTR, "host.example", "other.example", false},
      {MX, "10  Mail.Example.com.", "10 mail.example.com", true},
      {MX, "010 mail.example.com", "10 mail.example.com", true},
      {MX, "20 mail.example.com", "10 mail.example.com", false},
      {SRV, "10 5 5060 SIP.example.com.", "10 5 5060 sip.example.com", true},
      {TXT, "\"token\"", "token", true},
      {TXT, "token", "token", true},
      {TXT, "\"v=spf1 \" \"-all\"", "v=spf1 -all", true},
      {TXT, "\"say \\\"hi\\\" \\065\"", "say \"hi\" A", true},
      {TXT, "Token", "token", false},
      {CAA, "0 issue  \"ca.example\"", "0 issue \"ca.example\"", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed + " / " + row.rendered);
    const dns_propagation::TypedValue typed =
        dns_propagation::read_typed_value(row.type, row.typed);
    // The text is dereferenced next, so a value that could not be read has to end the test here.
    // The rows after it then do not run.
    ASSERT_TRUE(typed.text.has_value()) << typed.expected;
    // Both sides go in as targets, the form in which the servers' and the resolvers' answers are
    // compared too.
    EXPECT_EQ(dns_propagation::same_meaning(row.type, records_target({*typed.text}),
                                            records_target({row.rendered})),
              row.same);
  }
}

TEST(Meaning, AValueOfAnotherFormSaysWhatFormIsExpected) {
  struct Row {
    std::uint16_t type;
    std::string typed, expected;
  };
  // Some of these nearly fit: 256 is one above the largest IPv4 part, a..b has an empty label,
  // 70000 is beyond a 16-bit preference, and the SRV value lacks one of its three numbers. Text
  // may be bare or quoted, but not a mixture of both.
  const std::vector<Row> rows = {
      {A, "2001:db8::1", "an IPv4 address, such as 192.0.2.1"},
      {A, "192.0.2.256", "an IPv4 address, such as 192.0.2.1"},
      {AAAA, "192.0.2.1", "an IPv6 address, such as 2001:db8::1"},
      {CNAME, "a..b", "a domain name, such as host.example.com"},
      {MX, "mail.example.com", "a preference and a mail server, such as \"10 mail.example.com\""},
      {MX, "70000 mail.example.com",
       "a preference and a mail server, such as \"10 mail.example.com\""},
      {SRV, "10 5 sip.example.com",
       "a priority, a weight, a port and a target, such as \"10 5 5060 sip.example.com\""},
      {TXT, "\"unterminated", "text, or strings in double quotes as dig prints them (\"a\" \"b\")"},
      {TXT, "\"a\" b", "text, or strings in double quotes as dig prints them (\"a\" \"b\")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    const dns_propagation::TypedValue typed =
        dns_propagation::read_typed_value(row.type, row.typed);
    // A refused value has no text, and the message comes in expected. The wording is compared in
    // full, so a change to it must be made here too.
    EXPECT_EQ(typed.text, std::nullopt);
    EXPECT_EQ(typed.expected, row.expected);
  }
}

TEST(ChainTimeLeft, IsTheTimeOfTheFirstRecordThatDiffersFromTheCurrentChain) {
  // The chain as the zone's servers give it now: two aliases and an address. The rows set cached
  // chains against it link by link.
  const std::vector<ResourceRecord> current = {rr("www.a.test", CNAME, "site.cdn.test", 300),
                                               rr("site.cdn.test", CNAME, "edge.cdn.test", 15),
                                               rr("edge.cdn.test", A, "203.0.113.11", 6)};
  const ResourceRecord soa = rr("cdn.test", SOA, "ns.cdn.test h 1", 8);
  struct Row {
    const char* name;
    std::vector<ResourceRecord> answers, authority;
    std::optional<std::uint32_t> left;
  };
  // In the first row the alias itself differs, so its 264 s count and not the 15 s of the old
  // address. In the second both aliases match, despite the case and final dot of Edge.cdn.test.,
  // and the address differs, which gives 4. An unchanged chain lasts as long as its shortest
  // record, 6 s. Where the cached chain stops early, the SOA's 8 s tell how long that emptiness is
  // kept.
  const std::vector<Row> rows = {
      {"the CNAME changed: its own time, not the target's",
       {rr("www.a.test", CNAME, "old.cdn.test", 264), rr("old.cdn.test", A, "203.0.113.10", 15)},
       {},
       264},
      {"the chain's end changed",
       {rr("www.a.test", CNAME, "site.cdn.test", 250),
        rr("site.cdn.test", CNAME, "Edge.cdn.test.", 10),
        rr("edge.cdn.test", A, "203.0.113.10", 4)},
       {},
       4},
      {"the same chain", current, {}, 6},
      {"an empty answer where the chain goes on: its SOA",
       {rr("www.a.test", CNAME, "site.cdn.test", 250),
        rr("site.cdn.test", CNAME, "edge.cdn.test", 9)},
       {soa},
       8},
      {"a record set with one record fewer",
       {rr("www.a.test", CNAME, "site.cdn.test", 100)},
       {},
       100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply reply;
    reply.answers = row.answers;
    reply.authority = row.authority;
    EXPECT_EQ(dns_propagation::chain_time_left(reply, current), row.left);
  }
}

// The exact error text is what makes this a denial.
ResolverResult denied(std::string name, std::string ip) {
  return {std::move(name), std::move(ip), false, {}, "no such domain"};
}
ResolverResult answered(std::string name, std::string ip, std::vector<std::string> answers) {
  return {std::move(name), std::move(ip), true, std::move(answers), std::nullopt};
}

TEST(Denials, EveryDefiniteResultDenyingTheNameIsOneGroup) {
  // B timed out, which is not a definite result, so it does not stand in the way of the other two
  // agreeing.
  const std::vector<ResolverResult> results = {denied("A", "10.0.0.1"),
                                               {"B", "10.0.0.2", false, {}, "no answer within 4s"},
                                               denied("C", "10.0.0.3")};
  EXPECT_TRUE(dns_propagation::all_deny(results));
  // B answered with no records, which means that the name exists, so the two do not agree.
  EXPECT_FALSE(dns_propagation::all_deny({denied("A", "1"), answered("B", "2", {})}));
  // Unlike a timeout, a truncated reply does prevent agreement.
  EXPECT_FALSE(dns_propagation::all_deny(
      {denied("A", "1"), {"B", "2", false, {}, "reply truncated (needs TCP)"}}));
  // Without a single denial there is nothing to agree on.
  EXPECT_FALSE(dns_propagation::all_deny({{"B", "2", false, {}, "refused"}}));

  // The second argument says whether the zone's servers deny the name as well. It changes the
  // headline, as the call with false shows below.
  const dns_propagation::Verdict gone = dns_propagation::judge_denials(results, true);
  EXPECT_EQ(gone.headline, "Agreed \u2014 the name does not exist, as its zone's servers say");
  // Ends the test if the count is wrong, since the next lines index the first group.
  ASSERT_EQ(gone.groups.size(), 1u);
  EXPECT_EQ(gone.groups[0].first, "(no such domain)");
  EXPECT_EQ(gone.groups[0].second, (std::vector<std::string>{"A", "C"}));
  // Denials count as answers here although their results are marked as not answered. B is left out
  // of the count but keeps its row.
  EXPECT_EQ(gone.answered.size(), 2u);
  EXPECT_TRUE(gone.consistent);
  EXPECT_EQ(gone.summary, "2 of 3 resolvers answered.");
  EXPECT_EQ(gone.rows.size(), 3u);
  EXPECT_EQ(dns_propagation::judge_denials(results, false).headline,
            "Agreed \u2014 2 of 3 resolvers");
  // The window's verdict of the same results stays as it was.
  EXPECT_EQ(dns_propagation::judge(results).headline, "No resolver answered");
}

// The records belong to moved.test whatever server name is passed. The default TTL of 20 is the
// record time that the delegation test adds to its bounds.
AuthorityServer server(std::string name, std::string ip, std::string answer, std::uint32_t serial,
                       bool delegated, std::uint32_t ttl = 20) {
  AuthorityServer s;
  s.name = std::move(name);
  s.ip = std::move(ip);
  // Copies the answer, so it has to come before the next line, which moves the string away.
  s.answer = records_target({answer});
  s.records = {rr("moved.test", A, std::move(answer), ttl)};
  s.serial = serial;
  s.delegated = delegated;
  return s;
}

// moved.test after a move: new-dns delegated, old-dns still serving.
AuthorityView moved_view() {
  AuthorityZone z;
  z.zone = z.name = "moved.test";
  z.servers = {server("ns1.new-dns.test", "192.0.2.33", "198.51.100.200", 2024020101, true),
               server("ns1.old-dns.test", "192.0.2.31", "198.51.100.100", 2024010101, false)};
  // The old server's own NS set and its 30 s TTL, the longest that a resolver can go on holding
  // the old delegation when nothing closer is known.
  z.servers[1].ns = NsSet{{"ns1.old-dns.test"}, 30};
  z.answer = records_target({"198.51.100.200"});
  z.serial = 2024020101;
  z.delegated_ns = NsSet{{"ns1.new-dns.test"}, 20};
  z.held["10.0.0.1"] = NsSet{{"ns1.old-dns.test"}, 15};
  z.held["10.0.0.3"] = NsSet{{"ns1.new-dns.test"}, 12};
  AuthorityView view;
  // Read from the zone before it is moved into the view at the end.
  view.answer = z.answer;
  view.records = {rr("moved.test", A, "198.51.100.200", 20)};
  view.zones.push_back(std::move(z));
  return view;
}

dns_propagation::Verdict grouped(std::vector<std::pair<std::string, std::vector<std::string>>> g) {
  dns_propagation::Verdict v;
  v.groups = std::move(g);
  v.consistent = v.groups.size() <= 1;
  return v;
}

TEST(ApplyView, ResolversOnTheOldDelegationAreBoundByTheNsTheyHoldAndTheOldRecordsTtl) {
  const AuthorityView view = moved_view();
  // The addresses matter here, as they link each result to the NS set held for that resolver.
  const std::vector<ResolverResult> results = {
      answered("Held old", "10.0.0.1", {"198.51.100.100"}),
      answered("Unknown", "10.0.0.2", {"198.51.100.100"}),
      answered("New", "10.0.0.4", {"198.51.100.200"}),
      answered("Held new", "10.0.0.3", {"198.51.100.100"})};
  const dns_propagation::Verdict v = grouped(
      {{"198.51.100.100", {"Held old", "Unknown", "Held new"}}, {"198.51.100.200", {"New"}}});
  // The order is fixed: judge_freshness first marks the resolvers and takes the plain cache times,
  // then apply_view changes that result in place using what the zone's servers showed.
  Freshness f =
      dns_propagation::judge_freshness(v, results, {5, 7, std::nullopt, 3}, view.answer, A);
  dns_propagation::apply_view(f, v, results, view, A);
  // The group as a whole gets this reason because its answer is the old server's, even though one
  // member, Held new, already has the new delegation.
  EXPECT_EQ(f.group_reason[0], StaleReason::old_delegation);
  EXPECT_EQ(f.reason[0], StaleReason::old_delegation);
  // It holds the old NS set for 15 s more, then keeps the old record 20 s.
  EXPECT_EQ(f.expires_in[0], 15u + 20u);
  // Not said: the longest NS TTL it may hold, the old servers' own 30 s.
  EXPECT_EQ(f.expires_in[1], 30u + 20u);
  // Holding the new set already, it lets go when its record does.
  EXPECT_EQ(f.expires_in[3], 3u);
  // The longest of 35, 50 and 3 s. The resolver with the new answer adds nothing.
  EXPECT_EQ(f.all_current_in, 50u);
  EXPECT_EQ(f.no_forecast, std::nullopt);

  // An old answer that is no old server's is an ordinary stale cache.
  const std::vector<ResolverResult> other = {answered("X", "10.0.0.9", {"198.51.100.1"})};
  const dns_propagation::Verdict w = grouped({{"198.51.100.1", {"X"}}});
  Freshness g = dns_propagation::judge_freshness(w, other, {9}, view.answer, A);
  dns_propagation::apply_view(g, w, other, view, A);
  EXPECT_EQ(g.reason[0], StaleReason::cached);
  EXPECT_EQ(g.expires_in[0], 9u);
}

TEST(ApplyView, ALaggingServerWithAnotherAnswerWithholdsTheForecast) {
  AuthorityZone z;
  z.zone = z.name = "sync.test";
  // Both servers are delegated, so a resolver may ask either one. The second is behind in serial
  // and still gives the old address.
  z.servers = {server("ns1.sync.test", "192.0.2.41", "198.51.100.71", 2024020101, true),
               server("ns2.sync.test", "192.0.2.42", "198.51.100.70", 2024010101, true)};
  z.answer = records_target({"198.51.100.71"});
  z.serial = 2024020101;
  AuthorityView view;
  view.answer = z.answer;
  // Stores a copy, so the later change has to be made through view, not through z.
  view.zones.push_back(z);
  const std::vector<ResolverResult> results = {answered("A", "10.0.0.1", {"198.51.100.70"})};
  const dns_propagation::Verdict v = grouped({{"198.51.100.70", {"A"}}});
  Freshness f = dns_propagation::judge_freshness(v, results, {9}, view.answer, A);
  dns_propagation::apply_view(f, v, results, view, A);
  // The record runs out in 9 s, but the resolver may then fetch the old address again from the
  // second server, so no time can be promised.
  EXPECT_EQ(f.all_current_in, std::nullopt);
  EXPECT_EQ(f.no_forecast,
            "ns2.sync.test (192.0.2.42) at serial 2024010101 still gives another answer, which a "
            "resolver may take from it");

  // Once the lagging server gives the current answer, the forecast is back.
  view.zones[0].servers[1].answer = records_target({"198.51.100.71"});
  // Judged afresh, because apply_view has already altered the first result. The second server
  // keeps its older serial, so it is the differing answer that withholds a forecast, not the
  // serial alone.
  Freshness back = dns_propagation::judge_freshness(v, results, {9}, view.answer, A);
  dns_propagation::apply_view(back, v, results, view, A);
  EXPECT_EQ(back.all_current_in, 9u);
}

}  // namespace
