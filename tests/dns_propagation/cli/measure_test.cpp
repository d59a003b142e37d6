// What dnsprop measures beside the answers: the options that shape each
// question's OPT record, the table's marks and columns, the JSON members,
// and a validating resolver's DNSSEC failure in a whole run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/dns_propagation/cli/fixtures.h"
#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/cli/measure_report.h"
#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/report.h"

namespace {

using namespace dnsprop_test;
using namespace dns_propagation::cli;
using nlohmann::ordered_json;
using quorcore::dnsq::Bytes;

// Gives a braced list of arguments a named vector that lives for the length of the call. The list
// holds only what follows the program name.
Options parsed(std::vector<std::string> args) {
  return parse_options(args);
}

// Takes the options through both steps, parse_options and then question_options, and checks three
// cases: default choices, every option that adds to the OPT record, and EDNS turned off.
TEST(MeasureOptions, ShapeEveryQuestionsOptRecord) {
  // With no options given, the question already asks for an NSID. So --nsid is not what puts the
  // request in the OPT record; it decides whether the table shows the column, as the table test
  // below checks.
  const quorcore::dnsq::QueryOptions plain = question_options(AskChoice{}, MeasureChoice{});
  // Fatal on failure, because the lines after it dereference edns, which is empty when the
  // question carries no OPT record.
  ASSERT_TRUE(plain.edns);
  EXPECT_EQ(plain.edns->udp_size, 1232);
  EXPECT_TRUE(plain.edns->nsid);
  EXPECT_FALSE(plain.edns->dnssec_ok);
  EXPECT_FALSE(plain.edns->subnet);
  EXPECT_TRUE(plain.authentic_data);

  // The closing "x" is the domain. Without one parse_options throws "missing DOMAIN" before any
  // measure option can be looked at.
  const Options o = parsed({"--dnssec", "--nsid", "--identify", "--subnet", "203.0.113.9/24", "x"});
  EXPECT_TRUE(o.measure.dnssec && o.measure.nsid && o.measure.identify);
  const quorcore::dnsq::QueryOptions q = question_options(o.ask, o.measure);
  EXPECT_TRUE(q.edns->dnssec_ok);
  ASSERT_TRUE(q.edns->subnet);
  EXPECT_EQ(q.edns->subnet->address, (Bytes{203, 0, 113}));

  // --no-edns takes the AD request away together with the OPT record, while --identify stays set.
  const Options none = parsed({"--no-edns", "--identify", "x"});
  const quorcore::dnsq::QueryOptions bare = question_options(none.ask, none.measure);
  EXPECT_FALSE(bare.edns);
  EXPECT_FALSE(bare.authentic_data);
  EXPECT_TRUE(none.measure.identify);  // CHAOS questions need no EDNS

  // The subnet row uses the joined form so that each row is a single argument, and the refusal
  // must name the option without its value.
  for (const char* needs_edns : {"--dnssec", "--nsid", "--subnet=192.0.2.0/24"}) {
    SCOPED_TRACE(needs_edns);
    try {
      parsed({"--no-edns", needs_edns, "x"});
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      const std::string option =
          std::string(needs_edns).substr(0, std::string(needs_edns).find('='));
      EXPECT_EQ(e.what(), option + " needs EDNS: it cannot go with --no-edns");
    }
  }
}

TEST(ParseSubnet, TakesAPrefixAsGivenAndZeroesTheRest) {
  struct Row {
    const char* text;
    // The address family number of the subnet option: 1 for IPv4, 2 for IPv6.
    std::uint16_t family;
    std::uint8_t prefix;
    Bytes address;
    const char* shown;
  };
  const Row rows[] = {
      {"203.0.113.0/24", 1, 24, {203, 0, 113}, "203.0.113.0/24"},
      {"198.51.100.77/20", 1, 20, {198, 51, 96}, "198.51.96.0/20"},
      {"192.0.2.1", 1, 32, {192, 0, 2, 1}, "192.0.2.1/32"},
      {"192.0.2.1/0", 1, 0, {}, "0.0.0.0/0"},
      {"2001:DB8:1234::/48", 2, 48, {0x20, 0x01, 0x0d, 0xb8, 0x12, 0x34}, "2001:db8:1234::/48"},
      {"2001:db8::1/127",
       2,
       127,
       {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "2001:db8::/127"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const quorcore::dnsq::ClientSubnet s = parse_subnet(row.text);
    EXPECT_EQ(s.family, row.family);
    EXPECT_EQ(s.source_prefix, row.prefix);
    EXPECT_EQ(s.address, row.address);
    // The scope is for the server to fill in, so a subnet made for a question has to leave it at
    // zero.
    EXPECT_EQ(s.scope_prefix, 0);
    EXPECT_EQ(subnet_text(s), row.shown);
  }
  // Text that does not read as address and length gets the general message, and a length beyond
  // the family's bits gets one naming the limit. A sign, as in "+8", counts as unreadable.
  const std::pair<const char*, const char*> bad[] = {
      {"example.com/24",
       "--subnet needs an IPv4 or IPv6 prefix such as 203.0.113.0/24, not 'example.com/24'"},
      {"203.0.113.0/",
       "--subnet needs an IPv4 or IPv6 prefix such as 203.0.113.0/24, not "
       "'203.0.113.0/'"},
      {"203.0.113.0/+8",
       "--subnet needs an IPv4 or IPv6 prefix such as 203.0.113.0/24, not "
       "'203.0.113.0/+8'"},
      {"203.0.113.0/33", "--subnet: an IPv4 prefix is at most 32 bits, not '203.0.113.0/33'"},
      {"2001:db8::/129", "--subnet: an IPv6 prefix is at most 128 bits, not '2001:db8::/129'"},
      {"/24", "--subnet needs an IPv4 or IPv6 prefix such as 203.0.113.0/24, not '/24'"},
  };
  for (const auto& [text, message] : bad) {
    SCOPED_TRACE(text);
    try {
      parse_subnet(text);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      // Both sides would otherwise be C strings, which EXPECT_EQ compares by pointer, so one is
      // wrapped in std::string to compare the text.
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// A run asked with EDNS, DO and a subnet: one resolver validated and sent
// signatures, an NSID and a scope; one sent none of it and no OPT record;
// one failed with an extended error.
Lookup measured_run() {
  // The outcomes keep the order of this list, and the code below and both report tests index them
  // by it. The second number of each timing is in microseconds: 1000 shows as "1.0 ms" in the
  // table.
  Lookup run = make_run({answered("Validating", "10.53.0.4", {"192.0.2.61"}),
                         answered("Plain", "10.53.0.1", {"192.0.2.61"}),
                         failed("Broken", "10.53.0.2", "server failure")},
                        {timing(300, 1000), timing(300, 2000), timing(std::nullopt, 3000)});
  // What was asked matters to the reports as well as what came back. Plain's reply holds no
  // subnet, yet its row says "no scope" and its JSON scope is null.
  run.question = question_options(AskChoice{},
                                  parsed({"--dnssec", "--subnet", "203.0.113.0/24", "x"}).measure);
  // A reference into run itself, so the lines below change the outcome that is returned. It needs
  // answered() to have set a reply.
  quorcore::dnsq::Reply& validated = *run.outcomes[0].asked.reply;
  validated.authentic_data = true;
  // Type 46 is RRSIG, written in the generic form of RFC 3597 with two bytes of data. This record
  // earns the row its "signed" mark, yet it does not appear among the answers shown.
  validated.answers.push_back({"signed.test", 46, 300, "\\# 2 0102"});
  validated.edns.emplace();
  validated.edns->nsid = Bytes{'c', 'a', 'c', 'h', 'e', '-', '4'};
  validated.edns->subnet = quorcore::dnsq::ClientSubnet{1, 24, 16, {203, 0, 113}};
  // Broken gets a full reply by hand, since a SERVFAIL (rcode 2) can still carry an OPT record
  // with an NSID and extended errors.
  quorcore::dnsq::Reply failure;
  failure.rcode = 2;
  failure.edns.emplace();
  // These bytes are not printable, so the reports show them as hex, "00ff", where Validating's
  // NSID is shown as the text "cache-4".
  failure.edns->nsid = Bytes{0x00, 0xff};
  // Code 22 has a registered name and 4000 has none, which covers both the named and the null
  // "name" in the JSON.
  failure.edns->errors = {{22, "192.0.2.61:53"}, {4000, ""}};
  run.outcomes[2].asked.reply = failure;
  run.outcomes[2].identity = "unbound 1.17";
  return run;
}

TEST(MeasureReport, MarksValidatedAndSignedAnswersAndShowsTheAskedColumns) {
  const Lookup run = measured_run();
  // Columns{true} asks for the NSID column, which the default Columns leaves out.
  const std::vector<std::string> lines = table_lines(run, {}, Columns{true});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(
      lines[0],
      "Validating  10.53.0.4  192.0.2.61      ttl 300  validated, signed  cache-4                "
      "scope /16  1.0 ms");
  EXPECT_EQ(
      lines[1],
      "Plain       10.53.0.1  192.0.2.61      ttl 300  unsigned, no EDNS                         "
      "no scope   2.0 ms");
  EXPECT_EQ(
      lines[2],
      "Broken      10.53.0.2  server failure                              00ff     unbound 1.17  "
      "no scope   3.0 ms");
  // Without --nsid the NSID column is left out.
  EXPECT_EQ(table_lines(run, {})[0].find("cache-4"), std::string::npos);
}

TEST(MeasureReport, JsonCarriesWhatEachQuestionMeasured) {
  const ordered_json doc = to_json(measured_run());
  const ordered_json& validating = doc["results"][0];
  EXPECT_EQ(validating["edns"], true);
  EXPECT_EQ(validating["validated"], true);
  EXPECT_EQ(validating["signed"], true);
  EXPECT_EQ(validating["nsid"], "cache-4");
  EXPECT_EQ(validating["subnet"],
            ordered_json::parse(R"({"prefix": "203.0.113.0/24", "scope": 16})"));
  const ordered_json& plain = doc["results"][1];
  EXPECT_EQ(plain["edns"], false);
  EXPECT_EQ(plain["signed"], false);
  EXPECT_EQ(plain["ede"], ordered_json::array());
  // Null means that no scope was sent, which differs from a scope of 0, a valid value from a
  // server.
  EXPECT_TRUE(plain["subnet"]["scope"].is_null());
  const ordered_json& broken = doc["results"][2];
  EXPECT_EQ(broken["ede"], ordered_json::parse(R"([
    {"code": 22, "name": "No Reachable Authority", "text": "192.0.2.61:53"},
    {"code": 4000, "name": null, "text": ""}])"));
  EXPECT_EQ(broken["nsid"], "00ff");
  EXPECT_EQ(broken["identity"], "unbound 1.17");
  // The members come after the transport's, in this order.
  std::vector<std::string> keys;
  // ordered_json iterates in the order of insertion, which is what lets the test check the
  // position of the members.
  for (const auto& item : validating.items()) keys.push_back(item.key());
  EXPECT_EQ(std::vector<std::string>(keys.end() - 9, keys.end()),
            (std::vector<std::string>{"transport", "source", "edns", "validated", "signed", "ede",
                                      "nsid", "identity", "subnet"}));
}

// Covers the sentences for a broken chain, a sound one and zones with nothing to say, then the
// JSON of the sound one. The problem comes first and the notes after it, each closed with a full
// stop.
TEST(MeasureReport, TheChainOfTrustInTheAuthorityBlock) {
  dns_propagation::DnssecView broken{
      "broken.test", std::vector<dns_propagation::DsRecord>{{2371, 13, 2, {0xAB}}}, {}, {}, {}};
  broken.problem =
      "no DS at the parent matches a key the zone signs with (DS key 2371, algorithm 13): "
      "validating resolvers will fail";
  broken.notes = {"no server of broken.test gave its DNSKEY set with authority"};
  EXPECT_EQ(dnssec_lines(broken),
            (std::vector<std::string>{
                "DNSSEC: no DS at the parent matches a key the zone signs with (DS key 2371, "
                "algorithm 13): validating resolvers will fail.",
                "DNSSEC note: no server of broken.test gave its DNSKEY set with authority."}));
  dns_propagation::ChainCheck secure;
  secure.status = dns_propagation::ChainCheck::Status::secure;
  // Two keys sign here but only 2371 has a DS at the parent. The sentence names that one alone,
  // while the JSON lists both.
  secure.signing_keys = {2371, 999};
  dns_propagation::DnssecView sound{
      "signed.test", broken.ds, {{"ns1.signed.test", "192.0.2.61", secure, std::nullopt}}, {}, {}};
  EXPECT_EQ(dnssec_lines(sound),
            std::vector<std::string>{"DNSSEC: the DS at the parent of signed.test matches the key "
                                     "that signs its keys (key 2371)."});
  // Nothing for an unsigned zone, or one whose parent gave no DS set.
  EXPECT_TRUE(
      dnssec_lines({"prop.test", std::vector<dns_propagation::DsRecord>{}, {}, {}, {}}).empty());
  EXPECT_TRUE(dnssec_lines({"prop.test", std::nullopt, {}, {}, {}}).empty());
  const ordered_json doc = dnssec_json(sound);
  EXPECT_EQ(doc["ds"],
            ordered_json::parse(
                R"([{"key_tag": 2371, "algorithm": 13, "digest_type": 2, "digest": "AB"}])"));
  EXPECT_EQ(doc["servers"][0]["status"], "secure");
  EXPECT_EQ(doc["servers"][0]["signing_keys"], ordered_json::parse("[2371, 999]"));
}

// A whole run: the validating resolver's SERVFAIL with EDE 6 is a group of
// its own beside the answer of the others, and the exit status is at best 1
// even when every resolver that answered fails alike.
TEST(MeasureRun, ADnssecFailureIsAnAnswerAndNeverAnAgreement) {
  // Runs the whole command against a scripted resolver. The predicate picks which servers fail,
  // and the output goes to the caller's stream. Errors are collected in a local stream and not
  // checked.
  const auto run_with = [](std::function<bool(std::string_view)> fails, std::ostringstream& out) {
    std::ostringstream err;
    Environment env{.out = out, .err = err};
    // Captures the predicate by value, so the function keeps its own copy when it is copied into
    // the engine.
    const dns_propagation::QueryFn ask = [fails](std::string_view server, std::string_view name,
                                                 std::string_view,
                                                 const quorcore::dnsq::QueryOptions&) {
      quorcore::dnsq::Reply reply;
      reply.edns.emplace();
      if (fails(server)) {
        reply.rcode = 2;
        reply.edns->errors = {{6, ""}};
      } else {
        reply.answers = {{std::string(name), 1, 60, "198.51.100.62"}};
      }
      return reply;
    };
    env.engine = [ask] { return dns_propagation::threaded_engine(ask, ask); };
    // With authority off, nothing discovered and --no-public given, the result rests on the two
    // resolvers named with @.
    env.authority = false;
    env.discover = [] { return std::vector<std::string>{}; };
    return run_cli(
        std::vector<std::string>{"--no-public", "@10.53.0.4", "@10.53.0.1", "www.broken.test"},
        env);
  };
  std::ostringstream split;
  // One resolver fails and the other answers, so the run counts as a disagreement.
  EXPECT_EQ(run_with([](std::string_view s) { return s == "10.53.0.4"; }, split), EXIT_DISAGREED);
  const std::string text = split.str();
  EXPECT_NE(text.find("10.53.0.4  server failure \u2014 DNSSEC bogus (EDE 6)"), std::string::npos)
      << text;
  EXPECT_NE(text.find("1\u00D7  (DNSSEC failure)"), std::string::npos) << text;

  std::ostringstream all;
  // Both resolvers fail in the same way, yet the status is the one for no answer and not one for
  // agreement.
  EXPECT_EQ(run_with([](std::string_view) { return true; }, all), EXIT_NO_ANSWER);
}

}  // namespace
