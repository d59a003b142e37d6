// The verdict over 11 results (a real lookup), and over 1,000 and 10,000
// with 100 distinct answers: the cost per result must stay flat.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratios.h"
#include "tools/dns_propagation/verdict.h"

namespace {

constexpr std::size_t DISTINCT = 100;

// Every tenth resolver fails; the others give two addresses of one of
// DISTINCT answers, so that the groups split the way a slow change does.
std::vector<dns_propagation::ResolverResult> results(std::size_t n) {
  std::vector<dns_propagation::ResolverResult> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    dns_propagation::ResolverResult r;
    r.name = "Resolver " + std::to_string(i + 1);
    r.ip = "192.0.2." + std::to_string(i % 250);
    if (i % 10 == 9) {
      r.error = "no answer within 4s";
    } else {
      const std::size_t answer = i % DISTINCT;
      r.ok = true;
      r.answers = {"198.51.100." + std::to_string(answer), "203.0.113." + std::to_string(answer)};
    }
    out.push_back(std::move(r));
  }
  return out;
}

void BM_Judge(benchmark::State& state) {
  const auto input = results(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto verdict = dns_propagation::judge(input);
    benchmark::DoNotOptimize(verdict.rows.data());
  }
  state.SetComplexityN(state.range(0));
  state.counters["s_per_result"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 100,000 as well, to tell a step where the data outgrows the caches from
// growth faster than linear.
BENCHMARK(BM_Judge)->Arg(11)->Arg(1000)->Arg(10000)->Arg(100000)->Repetitions(5)->Unit(
    benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Per-result times against the per-result time of the 11-result verdict:
  // linear growth keeps these near 1.
  return bench::run_and_report(argc, argv, {}, [](const bench::Figures& figures) {
    const auto per_result = [&](int n) {
      const auto it = figures.find("BM_Judge/" + std::to_string(n));
      return it == figures.end() ? 0.0 : it->second.real_ns / n;
    };
    for (const int n : {11, 1000, 10000, 100000}) {
      const auto it = figures.find("BM_Judge/" + std::to_string(n));
      if (it == figures.end()) continue;
      std::printf("JUDGE %5d results: %10.1f us total, %7.1f ns per result\n", n,
                  it->second.real_ns / 1e3, per_result(n));
    }
    if (per_result(11) > 0) {
      bench::print_ratio("judge per result, 1000 / 11", per_result(1000) / per_result(11), 2.0);
      bench::print_ratio("judge per result, 10000 / 11", per_result(10000) / per_result(11), 2.0);
    }
    if (per_result(1000) > 0) {
      bench::print_ratio("judge per result, 10000 / 1000", per_result(10000) / per_result(1000),
                         1.5);
    }
    if (per_result(10000) > 0) {
      bench::print_ratio("judge per result, 100000 / 10000", per_result(100000) / per_result(10000),
                         1.5);
    }
  });
}
