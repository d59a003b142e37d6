/*
 * Checks how ask_any walks a list of resolvers and how spf_of and dmarc_of pick one text from the
 * answers. A DnsError from one resolver passes the question to the next, an answer ends the search
 * even when it is empty, and the last error is thrown once none is left. The fixture's tests send
 * real datagrams over loopback, so serve must have run for an address before it is asked. The
 * other tests pass in an AskFn that records, throws or returns fixed texts, and send nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorcore/dnsq/exchange.h"
#include "tests/quorcore/dnsq/expect_dns_error.h"
#include "tests/support/fake_dns_server.h"
#include "tests/support/wine.h"

namespace {

using quorcore::dnsq::DnsError;
using quorcore::dnsq::detail::ask_any;
using quorcore::dnsq::detail::AskFn;
using quorcore::dnsq::detail::dmarc_of;
using quorcore::dnsq::detail::exchange;
using quorcore::dnsq::detail::spf_of;
using namespace dns_test;

// Three fake resolvers on 127.0.0.1, .2 and .3, each on its own port, and an
// AskFn that reaches each address on its server's port.
class ThreeResolvers : public testing::Test {
 protected:
  void serve(const std::string& address, Handler handler) {
    servers_[address] = std::make_unique<FakeDnsServer>(std::move(handler), address);
  }
  FakeDnsServer& server(const std::string& address) { return *servers_.at(address); }
  // The port is looked up when the function is called, so serve may follow ask_one but must
  // precede the question; at() throws std::out_of_range for an address without a server. The
  // function keeps a pointer to the fixture and must not outlive it.
  AskFn ask_one() {
    return [this](std::string_view server, std::string_view name, std::string_view rtype,
                  double timeout) {
      // Only texts are passed on, so a failing rcode has to leave exchange as an exception;
      // otherwise ask_any would take it for an empty answer.
      const auto answer =
          exchange(server, servers_.at(std::string(server))->port(), name, rtype, timeout);
      std::vector<std::string> texts;
      for (const auto& r : answer.records) texts.push_back(r.text);
      return texts;
    };
  }
  const std::vector<std::string> addresses{"127.0.0.1", "127.0.0.2", "127.0.0.3"};

 private:
  std::map<std::string, std::unique_ptr<FakeDnsServer>> servers_;
};

Handler rcode(int code) {
  return [code](const Query& q) { return reply(Reply::to(q).rcode(code)); };
}

// The first server stays silent for 0.3 s and the second replies without records. That reply is an
// answer, so the third, which does hold an address, sees no query.
TEST_F(ThreeResolvers, EmptyAnswerAfterTimeoutEndsTheSearch) {
  if (test_support::under_wine()) GTEST_SKIP() << test_support::WINE_SENDS_FROM_FIRST_LOOPBACK;
  serve("127.0.0.1", [](const Query&) { return std::vector<Send>{}; });
  serve("127.0.0.2", [](const Query& q) { return reply(Reply::to(q)); });
  serve("127.0.0.3",
        [](const Query& q) { return reply(Reply::to(q).answer(q.qname, 1, a("192.0.2.3"))); });
  EXPECT_TRUE(ask_any("example.com", "A", addresses, 0.3, ask_one()).empty());
  EXPECT_EQ(server("127.0.0.1").query_count(), 1u);
  EXPECT_EQ(server("127.0.0.2").query_count(), 1u);
  EXPECT_EQ(server("127.0.0.3").query_count(), 0u);
}

TEST_F(ThreeResolvers, AllFailingGivesTheLastMessage) {
  if (test_support::under_wine()) GTEST_SKIP() << test_support::WINE_SENDS_FROM_FIRST_LOOPBACK;
  // Three different rcodes show whose message is kept: the 3 of the last address.
  serve("127.0.0.1", rcode(5));
  serve("127.0.0.2", rcode(2));
  serve("127.0.0.3", rcode(3));
  EXPECT_DNS_ERROR(ask_any("example.com", "A", addresses, 1.0, ask_one()), "no such domain");
}

TEST_F(ThreeResolvers, SpfSplitOverStringsIsTestedAndReturnedWhole) {
  serve("127.0.0.1", [](const Query& q) {
    return reply(Reply::to(q)
                     .answer(q.qname, 16, txt({"google-site-verification=abc"}))
                     .answer(q.qname, 16, txt({"V=spf1 include:_spf.example ", "~all"})));
  });
  // The default resolvers, each redirected to the first fake one.
  const AskFn local = [this](std::string_view, std::string_view name, std::string_view rtype,
                             double timeout) {
    return ask_one()("127.0.0.1", name, rtype, timeout);
  };
  // The record's two strings are joined with nothing between them; the space before ~all belongs
  // to the first string.
  EXPECT_EQ(spf_of("example.com", local), "V=spf1 include:_spf.example ~all");
  const auto queries = server("127.0.0.1").queries();
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].qname, "example.com");
  EXPECT_EQ(queries[0].qtype, 16);
}

TEST(AskAny, EmptyServerListAnswersNothing) {
  const AskFn never = [](auto, auto, auto, double) -> std::vector<std::string> {
    throw std::logic_error("asked");
  };
  // A call to the AskFn would throw std::logic_error, not the DnsError expected here.
  EXPECT_DNS_ERROR(ask_any("example.com", "A", {}, 1.0, never), "no resolver answered");
}

TEST(AskAny, OtherFailuresAreNotCaught) {
  int asked = 0;
  const AskFn broken = [&asked](auto, auto, auto, double) -> std::vector<std::string> {
    ++asked;
    throw std::logic_error("broken");
  };
  EXPECT_THROW(ask_any("example.com", "A", {"192.0.2.1", "192.0.2.2"}, 1.0, broken),
               std::logic_error);
  // One call means the second address was not tried after the foreign exception.
  EXPECT_EQ(asked, 1);
}

// Records what a policy lookup asked for, and answers with fixed texts.
struct Recorder {
  std::vector<std::string> texts;
  std::vector<std::string> asked;  // "server name type timeout"
  AskFn fn() {
    return [this](std::string_view server, std::string_view name, std::string_view rtype,
                  double timeout) {
      // The cast drops any fraction, so 4.0 and 4.5 would both be recorded as 4.
      asked.push_back(std::string(server) + " " + std::string(name) + " " + std::string(rtype) +
                      " " + std::to_string(static_cast<int>(timeout)));
      return texts;
    };
  }
};

TEST(PolicyOf, SpfMatchesPrefixWhateverItsCase) {
  struct Case {
    const char* label;
    std::vector<std::string> texts;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Plain", {"other", "v=spf1 -all", "v=spf1 +all"}, "v=spf1 -all"},
      {"CapitalsKept", {"V=SPF1 -ALL"}, "V=SPF1 -ALL"},
      {"AnythingAfterPrefix", {"v=spf1x"}, "v=spf1x"},
      {"PrefixAlone", {"v=spf1"}, "v=spf1"},
      {"NotAtStart", {" v=spf1 -all", "spf v=spf1"}, std::nullopt},
      {"NoRecords", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Recorder recorder{c.texts, {}};
    EXPECT_EQ(spf_of("example.com", recorder.fn()), c.expected);
    // Holds for the rows without a match too: a resolver that answers with no policy is not
    // followed by a second one.
    EXPECT_THAT(recorder.asked, testing::ElementsAre("1.1.1.1 example.com TXT 4"));
  }
}

TEST(PolicyOf, DmarcAsksUnderscoreDmarcName) {
  // The SPF text comes first, so taking the first record without testing its prefix would fail.
  Recorder recorder{{"v=spf1 -all", "V=DMARC1; p=reject"}, {}};
  EXPECT_EQ(dmarc_of("example.com", recorder.fn()), "V=DMARC1; p=reject");
  EXPECT_THAT(recorder.asked, testing::ElementsAre("1.1.1.1 _dmarc.example.com TXT 4"));
}

TEST(PolicyOf, FailureOfEveryResolverPassesThrough) {
  std::vector<std::string> asked;
  const AskFn nx = [&asked](std::string_view server, auto, auto,
                            double) -> std::vector<std::string> {
    asked.emplace_back(server);
    throw DnsError("no such domain");
  };
  EXPECT_DNS_ERROR(spf_of("missing.example", nx), "no such domain");
  // The order matters: it is the order in which the default resolvers are tried.
  EXPECT_THAT(asked, testing::ElementsAre("1.1.1.1", "8.8.8.8", "9.9.9.9"));
}

}  // namespace
