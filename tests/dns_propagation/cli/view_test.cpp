// What dnsprop makes of the authoritative view found from the root, over a
// scripted set of resolvers and a tree of zones under a root of their own:
// a provider move, lookups in which every resolver denies the name, --expect
// by meaning, where the walk begins, servers out of step, a changed CNAME,
// broken servers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/dns_propagation/cli/fake_cli.h"
#include "tests/quorcore/store/scratch.h"
#include "tools/dns_propagation/cli/report.h"

namespace {

using namespace dnsprop_test;
using test_support::record;

// The type codes DNS itself uses, so they can go straight into records. NS, code 2, has no name
// here and is written as a bare 2 in provider_move.
constexpr std::uint16_t A = 1, CNAME = 5, SOA = 6, TXT = 16, AAAA = 28;

// The TTL is the last argument here but comes before the text in ResourceRecord, so the braces
// swap the two.
ResourceRecord rr(std::string owner, std::uint16_t type, std::string text, std::uint32_t ttl) {
  return {std::move(owner), type, ttl, std::move(text)};
}

// Every public resolver gives `reply`.
void every_resolver(FakeResolvers& world, FakeResolvers::Reply reply) {
  // The default reply is replaced whole, so the last call wins. provider_move sets one too, and a
  // test that wants another must call this after it.
  world.otherwise = std::move(reply);
}

struct ViewCli : Cli {
  FakeAuthority servers{"192.0.2.9"};
  ViewCli() { authority = servers.query(); }
  test_support::DnsTree& tree() { return servers.tree; }
};

// moved.test: test. delegates it to new-dns; old-dns still serves it, and
// the first two public resolvers say, RD clear, they hold old-dns's NS set.
void provider_move(ViewCli& cli) {
  auto& tree = cli.tree();
  tree.zone("old-dns.test", {{"ns1.old-dns.test", "192.0.2.31"}}, {});
  tree.zone("new-dns.test", {{"ns1.new-dns.test", "192.0.2.33"}}, {});
  // The zone as it is now: test. names only new-dns, and the address is .200. The old provider's
  // copy below keeps .100, so an answer shows which side it came from.
  tree.zone("moved.test", {{"ns1.new-dns.test", "192.0.2.33"}},
            {record("moved.test", A, "198.51.100.200")});
  // The old copy still names old-dns in its own NS set and has the serial 2024010101, behind the
  // 2024020101 the new server reports.
  tree.copy(
      "192.0.2.31", "moved.test",
      {record("moved.test", 2, "ns1.old-dns.test"), record("moved.test", A, "198.51.100.100")},
      2024010101);
  // 15 s is longer than the 12 s left on the A record below, so this resolver can fetch the old
  // record once more before its NS set runs out. The 6 s of the next resolver are too short for
  // that.
  tree.hold("1.1.1.1", "moved.test", {"ns1.old-dns.test"}, 15);
  tree.hold("8.8.8.8", "moved.test", {"ns1.old-dns.test"}, 6);
  every_resolver(cli.world, {{rr("moved.test", A, "198.51.100.100", 12)}, ""});
}

// The same world is run three times: as JSON, as text, and with the resolvers already on the new
// address.
TEST(ProviderMove, ResolversOnTheOldDelegationAreStaleOldProviderWithTheNsBound) {
  ViewCli cli;
  provider_move(cli);
  EXPECT_EQ(cli.run({"--json", "moved.test"}), EXIT_STALE) << cli.err.str();
  const nlohmann::json doc = cli.json();
  EXPECT_EQ(doc["verdict"]["groups"][0]["current"], false);
  EXPECT_EQ(doc["verdict"]["groups"][0]["stale_reason"], "old delegation");
  EXPECT_EQ(doc["results"][0]["stale_reason"], "old delegation");
  // The NS set it holds for 15 s more, then the old record's 20 s.
  EXPECT_EQ(doc["results"][0]["expires_in"], 15 + 20);
  // The NS set is gone after 6 s but the record stays until 12 s, so the next fetch already
  // follows the new delegation and no further 20 s is added.
  EXPECT_EQ(doc["results"][1]["expires_in"], 12) << "its record outlives the NS set it holds";
  // Not said: the longest NS TTL it may hold, 20 s, then 20 s.
  EXPECT_EQ(doc["results"][5]["expires_in"], 20 + 20);
  const nlohmann::json& zone = doc["authoritative"]["zones"][0];
  EXPECT_EQ(doc["authoritative"]["found_by"], "root");
  EXPECT_EQ(zone["parent"], "test");
  EXPECT_EQ(zone["delegated_ns"]["names"], nlohmann::json{"ns1.new-dns.test"});
  // The server test. no longer names is still listed, after the delegated one and with its own
  // answer, so that a reader can see where the old address comes from.
  EXPECT_EQ(zone["servers"][1]["name"], "ns1.old-dns.test");
  EXPECT_EQ(zone["servers"][1]["delegated"], false);
  EXPECT_EQ(zone["servers"][1]["answers"], nlohmann::json{"198.51.100.100"});

  ViewCli text;
  provider_move(text);
  EXPECT_EQ(text.run({"moved.test"}), EXIT_STALE);
  const std::vector<std::string> lines = text.out_lines();
  EXPECT_TRUE(lines[0].ends_with("stale, old provider, 35 s left")) << lines[0];
  // These indexes count on the resolver rows coming first, eight of them by the AllDenied tests,
  // and on two servers for the zone. Adding a resolver or a server moves them.
  EXPECT_EQ(lines[9], "Authoritative servers of moved.test, serial 2024020101:");
  EXPECT_EQ(lines[10], "  ns1.new-dns.test  192.0.2.33  198.51.100.200  serial 2024020101");
  EXPECT_EQ(lines[11],
            "  ns1.old-dns.test  192.0.2.31  198.51.100.100  serial 2024010101  not delegated");
  EXPECT_EQ(lines[12], "test delegates moved.test to ns1.new-dns.test (NS TTL 20).");
  EXPECT_EQ(lines[15],
            "Stale: the authoritative servers now give 198.51.100.200; the resolvers follow the "
            "old delegation.");

  // Once they follow the new delegation, the move is complete.
  ViewCli done;
  // This must come before every_resolver, which overrides its default reply. The two holds on the
  // old NS set stay in place, so the run also shows that a held old delegation does not make a
  // current answer stale.
  provider_move(done);
  every_resolver(done.world, {{rr("moved.test", A, "198.51.100.200", 20)}, ""});
  EXPECT_EQ(done.run({"moved.test"}), EXIT_AGREED);
}

// A reply with no records and rcode 3, NXDOMAIN. The SOA record in the authority section carries
// the time for which a resolver may keep the denial, so soa_ttl becomes the expires_in of each
// result.
FakeResolvers::Reply denial(std::uint32_t soa_ttl) {
  FakeResolvers::Reply r{{}, ""};
  r.rcode = 3;
  r.authority = {rr("propagation.test", SOA, "ns1.propagation.test h 7", soa_ttl)};
  return r;
}

// The tree has no such name either, so the denial is the current answer and counts as success,
// though no resolver returned a record.
TEST(AllDenied, ADeletionThatHasReachedEveryResolverIsCurrent) {
  ViewCli cli;
  every_resolver(cli.world, denial(8));
  EXPECT_EQ(cli.run({"gone.propagation.test"}), EXIT_AGREED) << cli.err.str();
  const std::vector<std::string> lines = cli.out_lines();
  EXPECT_EQ(lines[12], "Agreed \u2014 the name does not exist, as its zone's servers say");
  EXPECT_EQ(lines.back(), "8 of 8 resolvers answered.");

  // --watch ends at once on it.
  ViewCli watching;
  every_resolver(watching.world, denial(8));
  EXPECT_EQ(watching.run({"--watch=5", "gone.propagation.test"}), EXIT_AGREED);
  // A second lookup would mean that the watch had waited an interval before it accepted the
  // denial.
  EXPECT_EQ(watching.world.lookups, 1);
}

// The opposite case: the zone's server has the name, so the same denial from every resolver is now
// out of date.
TEST(AllDenied, ANewNameEveryResolverStillDeniesIsStaleForItsNegativeTtl) {
  ViewCli cli;
  cli.tree().copy("192.0.2.53", "propagation.test",
                  {record("_acme-challenge.propagation.test", TXT, "token")}, 7);
  every_resolver(cli.world, denial(8));
  EXPECT_EQ(cli.run({"--json", "_acme-challenge.propagation.test", "TXT"}), EXIT_STALE)
      << cli.err.str();
  const nlohmann::json doc = cli.json();
  // The headline tells only whether the resolvers agree with each other. Whether they are right is
  // in "current" and in the exit status, so "Agreed" and EXIT_STALE can stand together.
  EXPECT_EQ(doc["verdict"]["headline"], "Agreed \u2014 8 of 8 resolvers");
  EXPECT_EQ(doc["verdict"]["groups"][0]["answer"], "(no such domain)");
  EXPECT_EQ(doc["verdict"]["groups"][0]["current"], false);
  for (const nlohmann::json& r : doc["results"]) EXPECT_EQ(r["expires_in"], 8);
  // The 8 s of the denial added to the test clock's 12:00:00.
  EXPECT_EQ(doc["verdict"]["all_current_by"], "1970-01-01T12:00:08Z");

  // Once the token reaches them, the watch ends.
  ViewCli watching;
  watching.tree().copy("192.0.2.53", "propagation.test",
                       {record("_acme-challenge.propagation.test", TXT, "token")}, 7);
  every_resolver(watching.world, denial(8));
  // The reply changes during the second lookup. The count must already include that lookup and the
  // reply must be read after this hook, or the watch would need a third and the check below would
  // fail.
  watching.world.on_lookup = [&] {
    if (watching.world.lookups == 2)
      every_resolver(watching.world,
                     {{rr("_acme-challenge.propagation.test", TXT, "token", 20)}, ""});
  };
  EXPECT_EQ(watching.run({"--watch=5", "_acme-challenge.propagation.test", "TXT"}), EXIT_AGREED);
  EXPECT_EQ(watching.world.lookups, 2);

  // Without the view, it is still "No resolver answered".
  ViewCli without;
  every_resolver(without.world, denial(8));
  // With no zone servers to confirm the denial, nothing tells a deleted name from one not yet
  // seen, so the exit status is that of no answer.
  EXPECT_EQ(without.run({"--no-authoritative", "gone.propagation.test"}), EXIT_NO_ANSWER);
}

TEST(Expect, ValuesAreComparedByMeaning) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    FakeResolvers::Reply answer;
    int status;
  };
  // Each of the first four rows spells one value in two ways. The "::" stands for five zero
  // groups; the two TXT strings join with nothing between them, the space being inside the first;
  // case and the final dot of a name do not count. The last row differs in value, so a comparison
  // that accepted everything would fail.
  const std::vector<Row> rows = {
      {"an IPv6 address in any form",
       {"--expect", "2001:DB8::80", "propagation.test", "AAAA"},
       {{rr("propagation.test", AAAA, "2001:db8:0:0:0:0:0:80", 60)}, ""},
       EXIT_AGREED},
      {"TXT as dig prints it",
       {"--expect", "\"token\"", "propagation.test", "TXT"},
       {{rr("propagation.test", TXT, "token", 60)}, ""},
       EXIT_AGREED},
      {"dig's two strings",
       {"--expect", "\"v=spf1 \" \"-all\"", "propagation.test", "TXT"},
       {{rr("propagation.test", TXT, "v=spf1 -all", 60)}, ""},
       EXIT_AGREED},
      {"a name in another case with its final dot",
       {"--expect", "Edge.CDN.test.", "propagation.test", "CNAME"},
       {{rr("propagation.test", CNAME, "edge.cdn.test", 60)}, ""},
       EXIT_AGREED},
      {"another address",
       {"--expect", "192.0.2.7", "propagation.test"},
       {{rr("propagation.test", A, "192.0.2.1", 60)}, ""},
       EXIT_STALE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new Cli for each row, so that no reply or error text carries over.
    Cli cli;
    every_resolver(cli.world, row.answer);
    EXPECT_EQ(cli.run(row.args), row.status) << cli.err.str();
  }
  Cli bad;
  EXPECT_EQ(bad.run({"--expect", "1.2.3", "propagation.test"}), EXIT_USAGE);
  EXPECT_TRUE(
      bad.err.str().starts_with("dnsprop: --expect '1.2.3' is not a valid value of type "
                                "A: give an IPv4 address, such as 192.0.2.1\n"))
      << bad.err.str();
  // The value is checked against the type before any resolver is asked, so a mistyped one costs no
  // lookup.
  EXPECT_TRUE(bad.world.asked.empty());
}

TEST(Roots, TheWalkBeginsWhereTheOptionsSay) {
  const store_test::ScratchDir scratch;
  const std::filesystem::path hints = scratch / "root.hints";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before dnsprop opens it.
  std::ofstream(hints)
      << ".  3600000  NS  A.PRIVATE-ROOT.\nA.PRIVATE-ROOT. 3600000 A 192.0.2.250\n";
  const std::filesystem::path empty = scratch / "empty.hints";
  // A semicolon starts a comment in a hints file, so this one can be read but yields no address.
  // That is a different error from a missing file.
  std::ofstream(empty) << "; nothing\n";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Row> rows = {
      {"an address", {"--root", "192.0.2.250", "propagation.test"}, EXIT_AGREED, ""},
      {"a hints file", {"--root-hints", hints.string(), "propagation.test"}, EXIT_AGREED, ""},
      {"a missing hints file",
       {"--root-hints", (scratch / "missing").string(), "propagation.test"},
       EXIT_NO_INPUT,
       "dnsprop: cannot read the root hints '" + (scratch / "missing").string() +
           "': No such file or directory\n"},
      {"hints without an address",
       {"--root-hints", empty.string(), "propagation.test"},
       EXIT_NO_INPUT,
       "dnsprop: the root hints '" + empty.string() +
           "' name no root server address (lines such as \"A.ROOT-SERVERS.NET. 3600000 A "
           "198.41.0.4\")\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ViewCli cli;
    // The private root serves the same root zone; the public one is gone.
    cli.tree().also_serve("192.0.2.250", "");
    // This is the address of the public A root. With it dead, a walk that ignored the option and
    // began there would get nothing from it.
    cli.tree().dead("198.41.0.4", "Network is unreachable");
    cli.world.otherwise = {{a_record("192.0.2.9", 300)}, ""};
    EXPECT_EQ(cli.run(row.args), row.status);
    // The whole of standard error is compared, so the empty string in the first two rows also
    // demands that nothing is printed.
    EXPECT_EQ(cli.err.str(), row.err);
    if (row.status == EXIT_AGREED) {
      // The exit status alone would not prove where the walk began; the count of questions to the
      // private root does. The failing rows stop before any walk, so they are left out.
      EXPECT_GT(cli.servers.tree.asked_of("192.0.2.250"), 0u);
    }
  }
  Cli both;
  EXPECT_EQ(both.run({"--root", "192.0.2.250", "--root-hints", "x", "propagation.test"}),
            EXIT_USAGE);
  EXPECT_TRUE(both.err.str().starts_with("dnsprop: --root and --root-hints cannot go together"));
  Cli bad;
  EXPECT_EQ(bad.run({"--root", "a.root-servers.net", "propagation.test"}), EXIT_USAGE);
  EXPECT_TRUE(bad.err.str().starts_with(
      "dnsprop: --root needs an IPv4 or IPv6 address, not 'a.root-servers.net'"));
}

// ns1 gives .71 and ns2 still .70. When a resolver's old record runs out after 12 s it may ask ns2
// and get .70 again for a full TTL, and so on, so no time can be promised.
TEST(OutOfSync, NoForecastWhileALaggingServerGivesAnotherAnswer) {
  ViewCli cli;
  auto& tree = cli.tree();
  tree.zone("sync.test", {{"ns1.sync.test", "192.0.2.41"}, {"ns2.sync.test", "192.0.2.42"}},
            {record("sync.test", A, "198.51.100.71")});
  // Comes after zone(), which names both servers with the new record, and gives ns2's address the
  // older version.
  tree.copy("192.0.2.42", "sync.test", {record("sync.test", A, "198.51.100.70")}, 2024010101);
  every_resolver(cli.world, {{rr("sync.test", A, "198.51.100.70", 12)}, ""});
  EXPECT_EQ(cli.run({"sync.test"}), EXIT_STALE);
  const std::vector<std::string> lines = cli.out_lines();
  EXPECT_EQ(lines[11], "  ns2.sync.test  192.0.2.42  198.51.100.70  serial 2024010101  lagging");
  // Counted from the end, since the last line is the count of resolvers that answered.
  EXPECT_EQ(lines[lines.size() - 2],
            "When every resolver will give the current answer cannot be told: ns2.sync.test "
            "(192.0.2.42) at serial 2024010101 still gives another answer, which a resolver may "
            "take from it.");

  ViewCli json;
  json.tree().zone("sync.test", {{"ns1.sync.test", "192.0.2.41"}, {"ns2.sync.test", "192.0.2.42"}},
                   {record("sync.test", A, "198.51.100.71")});
  json.tree().copy("192.0.2.42", "sync.test", {record("sync.test", A, "198.51.100.70")},
                   2024010101);
  every_resolver(json.world, {{rr("sync.test", A, "198.51.100.70", 12)}, ""});
  json.run({"--json", "sync.test"});
  const nlohmann::json doc = json.json();
  // A script gets null rather than a guessed time, and the reason as text in no_forecast.
  EXPECT_TRUE(doc["verdict"]["all_current_by"].is_null());
  EXPECT_TRUE(doc["verdict"]["no_forecast"].is_string());
  EXPECT_EQ(doc["authoritative"]["lagging"],
            nlohmann::json::parse(
                R"([{"zone": "sync.test", "name": "ns2.sync.test", "ip": "192.0.2.42",
                     "serial": 2024010101}])"));
}

// The alias in the zone now points to site.cdn.test, while the resolvers still hold the one to
// old.cdn.test. That old target keeps its address in cdn.test, so only the end of the alias can
// bring the new answer.
TEST(Cname, AChangedAliasIsForecastByItsOwnTtlAndEachRecordIsKept) {
  ViewCli cli;
  auto& tree = cli.tree();
  tree.zone("cdn.test", {{"ns.cdn.test", "192.0.2.21"}},
            {record("site.cdn.test", A, "203.0.113.11", 15),
             record("old.cdn.test", A, "203.0.113.10", 15)});
  tree.copy("192.0.2.53", "propagation.test",
            {record("www.propagation.test", CNAME, "site.cdn.test", 300)}, 7);
  every_resolver(cli.world, {{rr("www.propagation.test", CNAME, "old.cdn.test", 264),
                              rr("old.cdn.test", A, "203.0.113.10", 15)},
                             ""});
  EXPECT_EQ(cli.run({"--json", "www.propagation.test"}), EXIT_STALE) << cli.err.str();
  const nlohmann::json doc = cli.json();
  EXPECT_EQ(doc["results"][0]["expires_in"], 264);
  EXPECT_EQ(doc["results"][0]["records"], nlohmann::json::parse(R"([
      {"name": "www.propagation.test", "type": "CNAME", "ttl": 264, "data": "old.cdn.test"},
      {"name": "old.cdn.test", "type": "A", "ttl": 15, "data": "203.0.113.10"}])"));
  EXPECT_EQ(doc["authoritative"]["answer"], "203.0.113.11 | site.cdn.test");
  // The alias leads from propagation.test into cdn.test, so the walk reports both zones.
  EXPECT_EQ(doc["authoritative"]["zones"].size(), 2u);
}

// One server answers, one refuses and one cannot be reached. The one good answer is enough for
// EXIT_AGREED, and the two failures share a line.
TEST(Broken, ServersThatGaveNoAuthoritativeAnswerAreSummedUpInOneLine) {
  ViewCli cli;
  auto& tree = cli.tree();
  tree.zone("lame.test",
            {{"ns1.lame.test", "192.0.2.51"},
             {"ns2.lame.test", "192.0.2.52"},
             {"ns3.lame.test", "192.0.2.55"}},
            {record("lame.test", A, "198.51.100.80")});
  tree.refuse("192.0.2.52");
  tree.dead("192.0.2.55", "Connection refused");
  every_resolver(cli.world, {{rr("lame.test", A, "198.51.100.80", 20)}, ""});
  EXPECT_EQ(cli.run({"lame.test"}), EXIT_AGREED);
  const std::vector<std::string> lines = cli.out_lines();
  EXPECT_EQ(lines[13],
            "2 of 3 servers of lame.test gave no authoritative answer: ns2 refused, ns3 "
            "connection refused.");
}

}  // namespace
