// A whole lookup: eleven resolvers asked one after another, each a loopback
// fake that answers after 20 ms, so the ideal is 11 x 20 ms = 220 ms. The
// public resolvers' addresses are mapped onto the fakes: nothing leaves the
// machine. Also the cost of finding the machine's own resolvers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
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
constexpr std::size_t RESOLVER_COUNT = 11;
constexpr double IDEAL_NS = 220e6;
const std::vector<std::string> LOCAL = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};

struct World {
  std::vector<std::unique_ptr<dns_test::FakeDnsServer>> servers;
  std::map<std::string, const dns_test::FakeDnsServer*> by_ip;  // the address a lookup asks

  World() {
    std::vector<std::string> asked;
    for (const auto& r : dns_propagation::RESOLVERS) asked.push_back(r.ip);
    asked.insert(asked.end(), LOCAL.begin(), LOCAL.end());
    for (const std::string& ip : asked) {
      // The machine's own resolvers live on their own loopback addresses;
      // the public ones all on 127.0.0.1, each on a port of its own.
      const bool local = ip.rfind("127.", 0) == 0;
      servers.push_back(std::make_unique<dns_test::FakeDnsServer>(
          [](const dns_test::Query& q) {
            dns_test::Send late{dns_test::Reply::to(q)
                                    .answer(q.qname, 1, dns_test::a("192.0.2.10"))
                                    .answer(q.qname, 1, dns_test::a("192.0.2.11"))
                                    .bytes()};
            late.delay = DELAY;
            return std::vector<dns_test::Send>{late};
          },
          local ? ip : "127.0.0.1"));
      by_ip[ip] = servers.back().get();
    }
  }

  // Asks the fake that stands for `server`; an address without one is a
  // fault in this benchmark, and ends it before any packet goes out.
  std::vector<std::string> ask(std::string_view server, std::string_view name,
                               std::string_view rtype, double timeout) const {
    const auto it = by_ip.find(std::string(server));
    if (it == by_ip.end()) {
      std::fprintf(stderr, "no fake server stands for %.*s\n", static_cast<int>(server.size()),
                   server.data());
      std::abort();
    }
    return quorcore::dnsq::detail::ask_on_port(it->second->port())(it->second->address(), name,
                                                                   rtype, timeout);
  }
};

World& world() {
  static World instance;
  return instance;
}

void BM_Lookup(benchmark::State& state) {
  const World& w = world();
  const dns_propagation::AskOne ask = [&w](std::string_view server, std::string_view name,
                                           std::string_view rtype, double timeout) {
    return w.ask(server, name, rtype, timeout);
  };
  const dns_propagation::Discover discover = [] { return LOCAL; };
  for (auto _ : state) {
    auto results = dns_propagation::lookup("propagation-check.example.com", "A", ask, discover);
    std::size_t ok = 0;
    for (const auto& r : results) ok += r.ok ? 1 : 0;
    if (results.size() != RESOLVER_COUNT || ok != RESOLVER_COUNT) {
      state.SkipWithError("not every fake resolver answered");
      break;
    }
    benchmark::DoNotOptimize(results.data());
  }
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
          {"local_resolvers / reading resolv.conf", "BM_LocalResolvers", "BM_ReadResolvConf", 0},
      },
      [](const bench::Figures& figures) {
        if (const auto it = figures.find("BM_LocalResolvers"); it != figures.end()) {
          std::printf("TIME  local_resolvers on Linux: %.1f us\n", it->second.real_ns / 1e3);
        }
      });
}
