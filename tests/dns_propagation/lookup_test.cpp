#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/roster.h"

namespace {

using dns_propagation::lookup;
using dns_propagation::ResolverResult;
using dns_propagation::RESOLVERS;
using quorcore::dnsq::DnsError;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct Call {
  std::string server, name, rtype;
  double timeout;
  std::thread::id thread;
};

// Answers every server with one address unless a script says otherwise, and
// records each call.
struct FakeAsk {
  // The call list and the counts below have no lock, so this fake fits only a lookup that asks
  // from one thread.
  std::vector<Call> calls;
  // Keyed by server address. A script may return answers or throw, and it runs anew at each call
  // to that server.
  std::map<std::string, std::function<std::vector<std::string>()>> script;
  int in_flight = 0;
  int most_in_flight = 0;

  // The returned function holds `this`, so the `FakeAsk` must outlive it and must not move while a
  // lookup uses it.
  dns_propagation::AskOne fn() {
    return [this](std::string_view server, std::string_view name, std::string_view rtype,
                  double timeout) {
      calls.push_back({std::string(server), std::string(name), std::string(rtype), timeout,
                       std::this_thread::get_id()});
      ++in_flight;
      most_in_flight = std::max(most_in_flight, in_flight);
      // The count goes down in a destructor so that a script that throws lowers it too; otherwise
      // later calls would look as if they overlapped.
      struct Leave {
        int& n;
        ~Leave() { --n; }
      } leave{in_flight};
      const auto it = script.find(std::string(server));
      return it == script.end() ? std::vector<std::string>{"192.0.2.1"} : it->second();
    };
  }
};

dns_propagation::Discover finds(std::vector<std::string> servers) {
  return [servers] { return servers; };
}

std::vector<std::string> public_ips() {
  std::vector<std::string> ips;
  for (const auto& r : RESOLVERS) ips.push_back(r.ip);
  return ips;
}

TEST(Lookup, AsksPublicThenLocalResolversInOrderUnderTheirNames) {
  struct Case {
    std::vector<std::string> local;
    std::vector<std::string> local_names;
  };
  // The first local resolver has no number and the next one is 2, so three addresses end in "Your
  // resolver 3".
  const Case cases[] = {
      {{}, {}},
      {{"10.0.0.1"}, {"Your resolver"}},
      {{"10.0.0.1", "10.0.0.2"}, {"Your resolver", "Your resolver 2"}},
      {{"10.0.0.1", "10.0.0.2", "10.0.0.3"},
       {"Your resolver", "Your resolver 2", "Your resolver 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local.size());
    FakeAsk ask;
    const auto results = lookup("example.com", "MX", ask.fn(), finds(c.local));

    std::vector<std::string> names, ips, asked;
    for (const auto& r : RESOLVERS) names.push_back(r.name);
    names.insert(names.end(), c.local_names.begin(), c.local_names.end());
    ips = public_ips();
    ips.insert(ips.end(), c.local.begin(), c.local.end());

    // This has to stop the test on a mismatch, because the loop below indexes `names` and `ips` by
    // the result's position.
    ASSERT_EQ(results.size(), ips.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(results[i].name, names[i]);
      EXPECT_EQ(results[i].ip, ips[i]);
      EXPECT_TRUE(results[i].ok);
      EXPECT_EQ(results[i].error, std::nullopt);
    }
    for (const Call& call : ask.calls) {
      asked.push_back(call.server);
      EXPECT_EQ(call.name, "example.com");
      EXPECT_EQ(call.rtype, "MX");
      EXPECT_EQ(call.timeout, 4.0);
      EXPECT_EQ(call.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(asked, ips);
    EXPECT_EQ(ask.most_in_flight, 1);
  }
}

TEST(Lookup, AsksAPublicAddressAgainWhenTheMachineUsesIt) {
  FakeAsk ask;
  const auto results = lookup("example.com", "A", ask.fn(), finds({"8.8.8.8"}));
  ASSERT_EQ(results.size(), 9u);
  EXPECT_EQ(results[1].ip, "8.8.8.8");
  EXPECT_EQ(results[8].name, "Your resolver");
  EXPECT_EQ(results[8].ip, "8.8.8.8");
  EXPECT_EQ(ask.calls.size(), 9u);
}

TEST(Lookup, SortsAnswersByByteOrder) {
  FakeAsk ask;
  ask.script["1.1.1.1"] = [] {
    return std::vector<std::string>{"9.0.0.1", "\u00E9", "b", "10.0.0.1", "B", "9.0.0.1"};
  };
  const auto results = lookup("example.com", "A", ask.fn(), finds({}));
  EXPECT_THAT(results[0].answers,
              ElementsAre("10.0.0.1", "9.0.0.1", "9.0.0.1", "B", "b", "\u00E9"));
}

TEST(Lookup, DnsErrorFailsOnlyThatResolver) {
  FakeAsk ask;
  ask.script["9.9.9.9"] = []() -> std::vector<std::string> { throw DnsError("timed out"); };
  // An empty message is still a failure: the error must come back as an empty string, not as
  // `nullopt`, which marks success.
  ask.script["10.0.0.1"] = []() -> std::vector<std::string> { throw DnsError(""); };
  ask.script["4.2.2.2"] = [] { return std::vector<std::string>{}; };
  const auto results = lookup("example.com", "A", ask.fn(), finds({"10.0.0.1"}));
  ASSERT_EQ(results.size(), 9u);
  EXPECT_EQ(results[2], (ResolverResult{"Quad9", "9.9.9.9", false, {}, "timed out"}));
  EXPECT_EQ(results[5], (ResolverResult{"Level3", "4.2.2.2", true, {}, std::nullopt}));
  EXPECT_EQ(results[8], (ResolverResult{"Your resolver", "10.0.0.1", false, {}, ""}));
  EXPECT_EQ(results[7],
            (ResolverResult{"Comodo", "8.26.56.26", true, {"192.0.2.1"}, std::nullopt}));
  EXPECT_EQ(ask.calls.size(), 9u);
}

TEST(Lookup, OtherFailureEndsTheJobAtThatResolver) {
  FakeAsk ask;
  ask.script["9.9.9.9"] = []() -> std::vector<std::string> {
    throw std::logic_error("broken invariant");
  };
  EXPECT_THROW(lookup("example.com", "A", ask.fn(), finds({"10.0.0.1"})), std::logic_error);
  EXPECT_EQ(ask.calls.size(), 3u);
}

TEST(Lookup, DiscoversAfreshEveryLookup) {
  FakeAsk ask;
  int discoveries = 0;
  const auto discover = [&] {
    ++discoveries;
    return discoveries == 1 ? std::vector<std::string>{"10.0.0.1"}
                            : std::vector<std::string>{"10.0.0.2", "10.0.0.3"};
  };
  EXPECT_EQ(lookup("example.com", "A", ask.fn(), discover).back().ip, "10.0.0.1");
  EXPECT_EQ(discoveries, 1);
  const auto second = lookup("example.com", "A", ask.fn(), discover);
  EXPECT_EQ(discoveries, 2);
  ASSERT_EQ(second.size(), 10u);
  EXPECT_EQ(second[8].ip, "10.0.0.2");
  EXPECT_EQ(second[9].ip, "10.0.0.3");
}

// An exception from discovery is swallowed and leaves the 8 public resolvers. A list that is too
// long is cut to its first three, so four addresses give 8 + 3 = 11 results.
TEST(Lookup, DiscoveryThatMisbehavesLeavesThePublicResolvers) {
  FakeAsk ask;
  const auto throws = []() -> std::vector<std::string> {
    throw std::runtime_error("ipconfig vanished");
  };
  EXPECT_EQ(lookup("example.com", "A", ask.fn(), throws).size(), 8u);

  const auto too_many = finds({"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"});
  const auto results = lookup("example.com", "A", ask.fn(), too_many);
  ASSERT_EQ(results.size(), 11u);
  EXPECT_EQ(results.back().name, "Your resolver 3");
}

}  // namespace
