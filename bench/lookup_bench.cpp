// A whole lookup: eleven resolvers asked one after another. Once with
// loopback fakes that answer after 20 ms, so the ideal is 11 x 20 ms =
// 220 ms; once with fakes that answer at once, against a bare socket loop
// that asks the same fakes the same question in the same process, so that
// what remains is the client's and the job's own work around the system
// calls. Neither side discovers the machine's resolvers: both get the same
// fixed list. The public resolvers' addresses are mapped onto the fakes:
// nothing leaves the machine. Also the cost of finding the machine's own
// resolvers.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratios.h"
#include "quorcore/dnsq.h"
#include "quorcore/dnsq/exchange.h"
#include "tests/support/fake_dns_server.h"
#include "tools/dns_propagation/roster.h"

namespace {

constexpr auto DELAY = std::chrono::milliseconds(20);
constexpr const char* DOMAIN = "propagation-check.example.com";
constexpr std::size_t RESOLVER_COUNT = 11;
constexpr double IDEAL_NS = 220e6;
const std::vector<std::string> LOCAL = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};

// Eleven fakes standing for the resolvers a lookup asks, each answering
// with two addresses after `delay`.
struct World {
  struct Fake {
    std::string ip;  // the address a lookup asks
    std::unique_ptr<dns_test::FakeDnsServer> server;
  };
  std::vector<Fake> fakes;

  explicit World(std::chrono::milliseconds delay) {
    std::vector<std::string> asked;
    for (const auto& r : dns_propagation::RESOLVERS) asked.push_back(r.ip);
    asked.insert(asked.end(), LOCAL.begin(), LOCAL.end());
    for (const std::string& ip : asked) {
      // The machine's own resolvers live on their own loopback addresses;
      // the public ones all on 127.0.0.1, each on a port of its own.
      const bool local = ip.rfind("127.", 0) == 0;
      fakes.push_back({ip, std::make_unique<dns_test::FakeDnsServer>(
                               [delay](const dns_test::Query& q) {
                                 dns_test::Send s{dns_test::Reply::to(q)
                                                      .answer(q.qname, 1, dns_test::a("192.0.2.10"))
                                                      .answer(q.qname, 1, dns_test::a("192.0.2.11"))
                                                      .bytes()};
                                 s.delay = delay;
                                 return std::vector<dns_test::Send>{s};
                               },
                               local ? ip : "127.0.0.1")});
    }
  }

  // The fake that stands for `server`; an address without one is a fault in
  // this benchmark, and ends it before any packet goes out.
  const dns_test::FakeDnsServer& fake_for(std::string_view server) const {
    for (const Fake& f : fakes) {
      if (f.ip == server) return *f.server;
    }
    std::fprintf(stderr, "no fake server stands for %.*s\n", static_cast<int>(server.size()),
                 server.data());
    std::abort();
  }

  // What the lookup asks each resolver with: the client's ask, pointed at
  // the fake's port.
  dns_propagation::AskOne ask_one() const {
    return [this](std::string_view server, std::string_view name, std::string_view rtype,
                  double timeout) {
      const dns_test::FakeDnsServer& fake = fake_for(server);
      return quorcore::dnsq::detail::ask_texts(fake.address(), fake.port(), name, rtype, timeout);
    };
  }
};

World& late_world() {
  static World instance(DELAY);
  return instance;
}

World& prompt_world() {
  static World instance(std::chrono::milliseconds(0));
  return instance;
}

bool all_answered(const std::vector<dns_propagation::ResolverResult>& results) {
  std::size_t ok = 0;
  for (const auto& r : results) ok += r.ok && r.answers.size() == 2 ? 1 : 0;
  return results.size() == RESOLVER_COUNT && ok == RESOLVER_COUNT;
}

void run_lookups(benchmark::State& state, const World& w) {
  const dns_propagation::AskOne ask = w.ask_one();
  const dns_propagation::Discover discover = [] { return LOCAL; };
  for (auto _ : state) {
    auto results = dns_propagation::lookup(DOMAIN, "A", ask, discover);
    if (!all_answered(results)) {
      state.SkipWithError("not every fake resolver answered");
      break;
    }
    benchmark::DoNotOptimize(results.data());
  }
}

void BM_Lookup(benchmark::State& state) {
  run_lookups(state, late_world());
}

void BM_LookupPrompt(benchmark::State& state) {
  run_lookups(state, prompt_world());
}

// The query the client sends for DOMAIN/A, with a fixed ID.
std::vector<std::uint8_t> raw_query() {
  std::vector<std::uint8_t> q{0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  const dns_test::Bytes qname = dns_test::name(DOMAIN);
  q.insert(q.end(), qname.begin(), qname.end());
  q.insert(q.end(), {0, 1, 0, 1});
  return q;
}

// The same eleven questions with bare system calls, one after another: for
// each fake a socket, one send, one wait, one receive, close. Nothing is
// checked, parsed or kept.
class BareLoop {
 public:
  explicit BareLoop(const World& w) : query_(raw_query()) {
    for (const World::Fake& f : w.fakes) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(f.server->port());
      inet_pton(AF_INET, f.server->address().c_str(), &to.sin_addr);
      servers_.push_back(to);
    }
  }

  // Whether every fake answered.
  bool run() {
    std::size_t answered = 0;
    for (const sockaddr_in& to : servers_) {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      ::sendto(fd, query_.data(), query_.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
      pollfd pfd{fd, POLLIN, 0};
      const ssize_t got =
          ::poll(&pfd, 1, 4000) == 1 ? ::recv(fd, buffer_.data(), buffer_.size(), 0) : -1;
      ::close(fd);
      answered += got >= 12 ? 1 : 0;
    }
    benchmark::DoNotOptimize(buffer_.data());
    return answered == RESOLVER_COUNT;
  }

 private:
  std::vector<std::uint8_t> query_;
  std::vector<sockaddr_in> servers_;
  std::array<std::uint8_t, 4096> buffer_{};
};

void BM_BareLoop(benchmark::State& state) {
  BareLoop bare(prompt_world());
  for (auto _ : state) {
    if (!bare.run()) {
      state.SkipWithError("not every fake resolver answered");
      break;
    }
  }
}

// The lookup and the bare loop in turns, each pair timed on its own, so
// that both see the same load from moment to moment on a shared machine:
// the median of the pairs' ratios, which one slow wake-up cannot move.
void BM_LookupThenBareLoop(benchmark::State& state) {
  const World& w = prompt_world();
  const dns_propagation::AskOne ask = w.ask_one();
  const dns_propagation::Discover discover = [] { return LOCAL; };
  BareLoop bare(w);
  std::vector<double> ratios;
  bool lookup_first = true;
  for (auto _ : state) {
    std::chrono::steady_clock::duration lookup_took{}, bare_took{};
    bool answered = true;
    for (int turn = 0; turn < 2; ++turn) {
      const auto start = std::chrono::steady_clock::now();
      if ((turn == 0) == lookup_first) {
        auto results = dns_propagation::lookup(DOMAIN, "A", ask, discover);
        answered = answered && all_answered(results);
        lookup_took = std::chrono::steady_clock::now() - start;
      } else {
        answered = answered && bare.run();
        bare_took = std::chrono::steady_clock::now() - start;
      }
    }
    if (!answered) {
      state.SkipWithError("not every fake resolver answered");
      break;
    }
    lookup_first = !lookup_first;
    ratios.push_back(std::chrono::duration<double>(lookup_took) /
                     std::chrono::duration<double>(bare_took));
  }
  if (ratios.empty()) return;
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2),
                   ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
}

// The same eleven 20 ms waits with nothing else: what the timers of this
// machine give for the ideal.
void BM_ElevenWaits(benchmark::State& state) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < RESOLVER_COUNT; ++i) std::this_thread::sleep_for(DELAY);
  }
}

void BM_LocalResolvers(benchmark::State& state) {
  for (auto _ : state) {
    auto found = dns_propagation::local_resolvers();
    benchmark::DoNotOptimize(found.data());
  }
}

// Reading the file local_resolvers reads, and nothing more.
void BM_ReadResolvConf(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream file("/etc/resolv.conf", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    benchmark::DoNotOptimize(text.data());
  }
}

BENCHMARK(BM_Lookup)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(7);
BENCHMARK(BM_LookupPrompt)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.3)
    ->Repetitions(21);
BENCHMARK(BM_BareLoop)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(21);
BENCHMARK(BM_LookupThenBareLoop)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5);
BENCHMARK(BM_ElevenWaits)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(7);
BENCHMARK(BM_LocalResolvers)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ReadResolvConf)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_report(
      argc, argv,
      {
          {"lookup of 11 / ideal 220 ms", "BM_Lookup", "", 1.02, IDEAL_NS},
          {"lookup of 11 / eleven bare 20 ms waits", "BM_Lookup", "BM_ElevenWaits", 1.02},
          {"lookup of 11 prompt fakes / bare socket loop", "BM_LookupPrompt", "BM_BareLoop", 1.05},
          {"local_resolvers / reading resolv.conf", "BM_LocalResolvers", "BM_ReadResolvConf", 0},
      },
      [](const bench::Figures& figures) {
        if (const auto it = figures.find("BM_LookupThenBareLoop"); it != figures.end()) {
          bench::print_ratio("lookup of 11 / bare socket loop, in turns",
                             it->second.counters.at("ratio"), 1.05, "(median of per-pair ratios)");
        }
        if (const auto it = figures.find("BM_LocalResolvers"); it != figures.end()) {
          std::printf("TIME  local_resolvers on Linux: %.1f us\n", it->second.real_ns / 1e3);
        }
      });
}
