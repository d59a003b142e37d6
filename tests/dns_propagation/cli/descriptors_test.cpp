// The descriptors a run over a list may use: the questions in flight kept
// within the limit on open files (raised when it can be, lowered and said
// once when it cannot), and a socket that cannot be had waiting for one
// instead of failing its resolver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "quorcore/dnsq.h"
#include "tests/support/fake_dns_server.h"
#include "tests/support/virtual_engine.h"
#include "tools/dns_propagation/asking.h"
#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/cli/descriptors.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

using namespace dns_propagation::cli;
using dns_propagation::Asked;
using dns_propagation::Engine;
using dns_propagation::Purpose;
using dns_propagation::SteadyClock;
using quorcore::dnsq::QueryOptions;
using test_support::VirtualEngine;
using namespace std::chrono_literals;

// The largest 64-bit value, used below as a hard limit that no request can reach.
constexpr std::uint64_t UNLIMITED = ~std::uint64_t{0};

// Each limit is the soft one, then the hard one. The rows keep 16 descriptors back for other
// files: 1008 questions just fit in 1024, 1000 need 1016, and a fixed 256 leaves 240. With a limit
// of 10 nothing would be left, so the result is held at one.
TEST(InFlightBound, KeepsTheQuestionsWithinTheLimitRaisingItWhenItCan) {
  struct Row {
    const char* name;
    std::size_t wanted;
    DescriptorLimit limit;
    std::size_t in_flight;
    // Empty when the soft limit is already enough, or when the hard limit allows no more than the
    // soft one. Otherwise it is the new soft limit to ask for, never above the hard one: 512 in
    // the row that is both raised and lowered.
    std::optional<std::uint64_t> raise_to;
  };
  const std::vector<Row> rows = {
      {"room enough", 64, {1024, 4096}, 64, std::nullopt},
      {"just enough", 1008, {1024, 1024}, 1008, std::nullopt},
      {"raised as far as needed", 1000, {512, 4096}, 1000, 1016},
      {"raised to an unlimited hard limit", 1000, {256, UNLIMITED}, 1000, 1016},
      {"lowered to what a fixed limit leaves", 1000, {256, 256}, 240, std::nullopt},
      {"raised to the hard limit, and lowered to it", 1000, {256, 512}, 496, 512},
      {"at least one", 64, {10, 10}, 1, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InFlightBound bound = in_flight_bound(row.wanted, row.limit);
    EXPECT_EQ(bound.in_flight, row.in_flight);
    EXPECT_EQ(bound.raise_to, row.raise_to);
  }
}

TEST(BoundedInFlight, SaysOnceWhenItMustAskFewer) {
  std::vector<std::string> said;
  const auto say = [&](const std::string& line) { said.push_back(line); };
  std::optional<std::uint64_t> raised;
  // The first function reads the limit and the second tries to raise the soft one, returning
  // whether that worked.
  Descriptors fixed{[] {
                      return DescriptorLimit{256, 256};
                    },
                    [&](std::uint64_t soft) {
                      raised = soft;
                      return true;
                    }};
  EXPECT_EQ(bounded_in_flight(1000, fixed, say), 240u);
  EXPECT_EQ(said, std::vector<std::string>{"--concurrency 1000 lowered to 240: this process may "
                                           "open at most 256 files (ulimit -n)"});
  // With soft and hard limit equal there is nothing to gain, so the raise is not even tried.
  EXPECT_EQ(raised, std::nullopt);

  said.clear();
  Descriptors raisable{[] {
                         return DescriptorLimit{512, 65536};
                       },
                       [&](std::uint64_t soft) {
                         raised = soft;
                         return true;
                       }};
  EXPECT_EQ(bounded_in_flight(1000, raisable, say), 1000u);
  // Raised to 1000 plus the 16 kept back, not to the full 65536 that the hard limit would allow.
  EXPECT_EQ(raised, 1016u);
  EXPECT_TRUE(said.empty());

  // A raise the system refuses leaves the limit in force.
  Descriptors refused{[] {
                        return DescriptorLimit{512, 65536};
                      },
                      [](std::uint64_t) { return false; }};
  // After the refusal the count is worked out from the soft limit still in force: 512 less 16.
  EXPECT_EQ(bounded_in_flight(1000, refused, say), 496u);
  EXPECT_EQ(said.size(), 1u);

  // Without a limit (Windows), as asked.
  EXPECT_EQ(bounded_in_flight(1000, Descriptors{}, say), 1000u);
  // A limit that can be read but is absent counts the same as having no reader at all.
  EXPECT_EQ(bounded_in_flight(1000, Descriptors{[] { return std::nullopt; }, {}}, say), 1000u);
}

// A scheduler's engine lent to a run, which otherwise owns the one it makes.
struct Lent : Engine {
  // A reference, not an owner. The engine must outlive the run, and the test can still read its
  // counters after the run has destroyed this wrapper.
  Engine& engine;
  explicit Lent(Engine& e) : engine(e) {}
  std::size_t start(Purpose purpose, std::string_view server, std::string_view name,
                    std::string_view rtype, const QueryOptions& options) override {
    return engine.start(purpose, server, name, rtype, options);
  }
  void collect(SteadyClock::time_point until, std::vector<Asked>& out) override {
    engine.collect(until, out);
  }
  // Forwarded so that the run reads the lent engine's clock. Left out, the base class's own now()
  // would be used, as it is in OnPort, and times would no longer match those of the engine.
  SteadyClock::time_point now() const override { return engine.now(); }
};

std::string list_of(std::size_t n) {
  std::string list;
  for (std::size_t i = 0; i < n; ++i) list += "n" + std::to_string(i) + ".test\n";
  return list;
}

TEST(RunList, KeepsItsQuestionsWithinTheLimitOnOpenFilesAndSaysSoOnce) {
  VirtualEngine engine(10ms);
  std::ostringstream out, err;
  std::istringstream in(list_of(300));
  Environment env{
      .out = out,
      .err = err,
      .in = &in,
      .engine = [&engine] { return std::make_unique<Lent>(engine); },
      .authority = false,
      .stop_requested = [] { return false; },
      .pause = [](std::chrono::milliseconds) {},
      .descriptors = {[] {
                        return DescriptorLimit{116, 116};
                      },
                      {}},
  };
  const std::vector<std::string> args = {"--no-public", "--no-local", "@10.0.0.1",     "@10.0.0.2",
                                         "--file",      "-",          "--concurrency", "1000",
                                         "--rate",      "0"};
  EXPECT_EQ(run_cli(args, env), EXIT_AGREED) << err.str();
  EXPECT_EQ(err.str(),
            "dnsprop: --concurrency 1000 lowered to 100: this process may open at most 116 files "
            "(ulimit -n)\n");
  // Equality matters here: the run must stay within the bound and also make full use of it.
  EXPECT_EQ(engine.most_in_flight, 100u);
  // 300 names put to two resolvers. Lowering the number in flight must not drop any question.
  EXPECT_EQ(engine.sent.size(), 600u);
}

#ifndef _WIN32
// The process's limit on open files, lowered for a test and put back.
class LoweredLimit {
 public:
  // Only the soft limit is changed. An unprivileged process may raise that again up to the hard
  // limit, but could not win back a lowered hard limit, and the destructor relies on this.
  explicit LoweredLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  // A copy would put the old limit back when it was destroyed, possibly while the original was
  // still meant to hold it down.
  LoweredLimit(const LoweredLimit&) = delete;
  LoweredLimit& operator=(const LoweredLimit&) = delete;
  ~LoweredLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }

 private:
  rlimit old_{};
};

// Counts the entries of /proc/self/fd, so it needs a system that has that directory. The
// iterator's own descriptor is open during the count and is included in it.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// The client's own Exchanges, every question sent to a fake's port.
struct OnPort : Engine {
  std::unique_ptr<Engine> network = dns_propagation::network_engine();
  std::uint16_t port;
  explicit OnPort(std::uint16_t p) : port(p) {}
  std::size_t start(Purpose purpose, std::string_view server, std::string_view name,
                    std::string_view rtype, const QueryOptions& options) override {
    // The options arrive as const, so a copy carries the changed port and everything else stays as
    // the run set it.
    QueryOptions o = options;
    o.port = port;
    return network->start(purpose, server, name, rtype, o);
  }
  void collect(SteadyClock::time_point until, std::vector<Asked>& out) override {
    network->collect(until, out);
  }
};

// The limit lowered under what --concurrency asks, with nothing to tell the
// run: sockets that cannot be opened ("Too many open files") wait for a
// descriptor, and every domain is answered.
TEST(RunList, ASocketThatCannotBeOpenedWaitsForADescriptorAndFailsNoResolver) {
  dns_test::FakeDnsServer server([](const dns_test::Query& q) {
    // Every name gets the same address record (type 1), so no domain can fail because of its
    // answer.
    return dns_test::reply(
        dns_test::Reply::to(q).answer(q.qname, 1, dns_test::a("192.0.2.1"), 60).bytes());
  });
  std::ostringstream out, err;
  std::istringstream in(list_of(300));
  Environment env{
      .out = out,
      .err = err,
      .in = &in,
      .engine = [&server] { return std::make_unique<OnPort>(server.port()); },
      .authority = false,
      .stop_requested = [] { return false; },
      .pause = [](std::chrono::milliseconds) {},
  };
  const std::vector<std::string> args = {
      "--json", "--no-public",   "--no-local", "@127.0.0.1", "--file",
      "-",      "--concurrency", "200",        "--rate",     "0"};
  int status = 0;
  {
    // Room for some twenty sockets beside what the test holds already.
    const LoweredLimit limit(static_cast<rlim_t>(open_descriptors() + 24));
    status = run_cli(args, env);
  }
  EXPECT_EQ(status, EXIT_AGREED) << err.str();
  EXPECT_EQ(out.str().find("Too many open files"), std::string::npos);
  std::istringstream lines(out.str());
  std::size_t n = 0;
  // The output has one JSON line for each domain, so the loop counts the domains while checking
  // that each was answered.
  for (std::string line; std::getline(lines, line); ++n)
    EXPECT_NE(line.find("\"ok\": true"), std::string::npos) << line;
  EXPECT_EQ(n, 300u);
  // Exactly one query for each name: a question that had to wait for a socket was neither lost nor
  // sent twice.
  EXPECT_EQ(server.query_count(), 300u);
}
#endif

}  // namespace
