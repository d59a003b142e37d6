// The window's whole lookup with the zone's servers asked after the
// resolvers, against the same lookup without them: one question at a time,
// each taking a fixed round trip (2 ms, a near network) from a scripted
// tree (the root, test., a.test and the eight public resolvers).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratios.h"
#include "tests/support/dns_tree.h"
#include "tools/dns_propagation/lookup.h"

namespace {

using test_support::DnsTree;
using test_support::record;

constexpr auto ROUND_TRIP = std::chrono::milliseconds(2);

// Must agree in name and address with the root zone in tree(), which scripts its root server at
// this address alone.
const std::vector<dns_propagation::RootServer> ROOTS = {{"a.root-servers.net", "198.41.0.4"}};

std::shared_ptr<DnsTree> tree() {
  auto t = std::make_shared<DnsTree>();
  t->zone("", {{"a.root-servers.net", "198.41.0.4"}}, {});
  t->zone("test", {{"ns1.nic.test", "192.0.2.1"}}, {});
  t->zone("a.test", {{"ns1.a.test", "192.0.2.53"}, {"ns2.a.test", "192.0.2.54"}},
          {record("www.a.test", test_support::T_A, "192.0.2.9", 300)});
  for (const dns_propagation::Resolver& r : dns_propagation::RESOLVERS)
    t->resolvers.push_back(r.ip);
  // Three resolvers still hold the old address.
  t->recursive = [](const DnsTree::Question& q) {
    quorcore::dnsq::Reply r;
    r.recursion_available = true;
    const bool old = q.server == "1.1.1.1" || q.server == "8.8.8.8" || q.server == "9.9.9.9";
    r.answers = {record(q.name, test_support::T_A, old ? "192.0.2.1" : "192.0.2.9", 200)};
    return r;
  };
  return t;
}

void BM_WindowLookup(benchmark::State& state) {
  const bool view = state.range(0) != 0;
  const std::shared_ptr<DnsTree> t = tree();
  // Sleeps on the calling thread before each question, so asking one at a time costs at least 2 ms
  // apiece: 10 questions take 20 ms or more. Capturing `t` keeps the tree alive as long as this
  // function.
  const dns_propagation::QueryFn slow =
      [t, fast = t->query()](std::string_view server, std::string_view name, std::string_view rtype,
                             const quorcore::dnsq::QueryOptions& options) {
        std::this_thread::sleep_for(ROUND_TRIP);
        return fast(server, name, rtype, options);
      };
  const std::optional<dns_propagation::AuthorityOptions> options =
      view ? std::optional(dns_propagation::window_view_options(ROOTS)) : std::nullopt;
  const dns_propagation::LookupPlan plan = dns_propagation::window_plan(
      "www.a.test", "A", [] { return std::vector<std::string>{}; }, options);
  std::size_t questions = 0;
  for (auto _ : state) {
    // A new engine for each lookup, so that nothing one might hold makes the next shorter.
    const std::unique_ptr<dns_propagation::Engine> engine = dns_propagation::blocking_engine(slow);
    // The tree's list of questions grows over the iterations, so the difference counts this lookup
    // alone; the counter shows the last one's.
    const std::size_t before = t->asked().size();
    const dns_propagation::Run run = dns_propagation::window_lookup(*engine, plan);
    benchmark::DoNotOptimize(run.outcomes.data());
    questions = t->asked().size() - before;
  }
  state.counters["questions"] = static_cast<double>(questions);
}

// Sleeping takes hardly any CPU time, so without UseRealTime() the round trips would be missing
// from the time that sets the number of iterations, and far too many would run.
BENCHMARK(BM_WindowLookup)
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_report(
      argc, argv,
      {{"window lookup, with the view / without", "BM_WindowLookup/1", "BM_WindowLookup/0", 1.6}});
}
