// The window and dnsprop are two front ends of one engine: over the same
// fake engine they put the same questions and come to the same results.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/virtual_engine.h"
#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/lookup.h"

namespace {

using dns_propagation::Asked;
using dns_propagation::Engine;
using dns_propagation::ResolverResult;
using test_support::VirtualEngine;
using Question = std::tuple<std::string, std::string, std::string>;  // server, name, type

// Lends a test's engine to a run that wants one of its own.
class Lent : public Engine {
 public:
  explicit Lent(Engine& engine) : engine_(engine) {}
  std::size_t start(dns_propagation::Purpose purpose, std::string_view server,
                    std::string_view name, std::string_view rtype,
                    const quorcore::dnsq::QueryOptions& options) override {
    return engine_.start(purpose, server, name, rtype, options);
  }
  void collect(dns_propagation::SteadyClock::time_point until, std::vector<Asked>& out) override {
    engine_.collect(until, out);
  }

 private:
  Engine& engine_;
};

// Each resolver says something of its own: an address, no records, a denial
// or a time-out, by its place.
VirtualEngine world() {
  VirtualEngine engine;
  engine.answer = [](const VirtualEngine::Sent& s) {
    Asked a;
    const char last = s.server.back();
    if (last == '4') {
      a.error = "no answer within 4s";
      return a;
    }
    a.reply.emplace();
    if (last == '9') a.reply->rcode = 3;
    if (last == '1' || last == '2') a.reply->answers = {{s.name, 1, 60, "192.0.2." + s.server}};
    return a;
  };
  return engine;
}

std::vector<Question> questions(const VirtualEngine& engine) {
  std::vector<Question> out;
  for (const VirtualEngine::Sent& s : engine.sent) out.emplace_back(s.server, s.name, s.type);
  return out;
}

struct Dnsprop {
  std::ostringstream out, err;
  VirtualEngine engine = world();
  dns_propagation::cli::Environment env{
      .out = out,
      .err = err,
      .engine = [this] { return std::make_unique<Lent>(engine); },
      .authority = false,
      .discover =
          [] {
            return std::vector<std::string>{"10.0.0.1", "10.0.0.9"};
          },
      .stop_requested = [] { return false; },
  };

  std::vector<ResolverResult> run(std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    EXPECT_EQ(dns_propagation::cli::run_cli(args, env), dns_propagation::cli::EXIT_DISAGREED)
        << err.str();
    std::vector<ResolverResult> results;
    const nlohmann::json doc = nlohmann::json::parse(out.str());
    for (const auto& r : doc["results"]) {
      ResolverResult result{r["name"], r["ip"], r["ok"], r["answers"], std::nullopt};
      if (!r["error"].is_null()) result.error = r["error"];
      results.push_back(std::move(result));
    }
    return results;
  }
};

TEST(FrontEnds, TheWindowAndDnspropAskTheSameQuestionsAndComeToTheSameResults) {
  VirtualEngine window_engine = world();
  const std::vector<ResolverResult> window =
      dns_propagation::lookup("example.com", "MX", window_engine, [] {
        return std::vector<std::string>{"10.0.0.1", "10.0.0.9"};
      });
  ASSERT_EQ(window.size(), 10u);

  // One after another, both ask the same questions in the same order.
  Dnsprop sequential;
  EXPECT_EQ(sequential.run({"--sequential", "example.com", "MX"}), window);
  EXPECT_EQ(questions(sequential.engine), questions(window_engine));
  EXPECT_EQ(sequential.engine.most_in_flight, 1u);
  EXPECT_EQ(window_engine.most_in_flight, 1u);

  // All at once, the same set of questions, and the same results.
  Dnsprop parallel;
  EXPECT_EQ(parallel.run({"example.com", "MX"}), window);
  std::vector<Question> at_once = questions(parallel.engine), in_turn = questions(window_engine);
  std::sort(at_once.begin(), at_once.end());
  std::sort(in_turn.begin(), in_turn.end());
  EXPECT_EQ(at_once, in_turn);
  EXPECT_EQ(parallel.engine.most_in_flight, 10u);

  // The window asks as the client's ask does; dnsprop on a connected socket.
  for (const VirtualEngine::Sent& s : window_engine.sent) {
    EXPECT_FALSE(s.options.connected);
    EXPECT_FALSE(s.options.tcp_on_truncation);
    EXPECT_EQ(s.options.timeout, 4.0);
  }
  for (const VirtualEngine::Sent& s : parallel.engine.sent) EXPECT_TRUE(s.options.connected);
}

}  // namespace
