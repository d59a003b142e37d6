/*
 * Benchmarks run once, through a reporter that prints them as usual and also stores their figures
 * in nanoseconds under a name without option suffixes. When the run has ended, the stored real
 * times are looked up by those names and divided. A ratio with a missing side is left out, so a
 * filtered run prints fewer lines.
 */
#include "bench/ratios.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace bench {
namespace {

// Brings runs registered with different units to one scale before they are divided: 2.5 in
// microseconds becomes 2500.
double to_ns(double value, benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond:
      return value;
    case benchmark::kMicrosecond:
      return value * 1e3;
    case benchmark::kMillisecond:
      return value * 1e6;
    case benchmark::kSecond:
      return value * 1e9;
  }
  return value;
}

std::string key_of(const benchmark::BenchmarkReporter::Run& run) {
  const auto& name = run.run_name;
  return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
}

// The console output as usual, with every run's figures kept aside.
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Mean, deviation and other aggregates share the median's key and would overwrite it.
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      Figure f;
      f.real_ns = to_ns(run.GetAdjustedRealTime(), run.time_unit);
      f.cpu_ns = to_ns(run.GetAdjustedCPUTime(), run.time_unit);
      for (const auto& [name, counter] : run.counters) f.counters[name] = counter.value;
      (median ? medians_ : singles_)[key_of(run)] = f;
    }
  }

  Figures figures() const {
    Figures out = singles_;
    // A median replaces the single run stored under the same key.
    for (const auto& [key, f] : medians_) out[key] = f;
    return out;
  }

 private:
  Figures singles_, medians_;
};

}  // namespace

void print_ratio(const std::string& label, double value, double goal, const std::string& note) {
  std::printf("RATIO %-44s %9.3f", label.c_str(), value);
  // A value equal to the goal counts as met; a goal of 0 prints no verdict.
  if (goal > 0) std::printf("   goal <= %-6.2f %s", goal, value <= goal ? "met" : "NOT MET");
  if (!note.empty()) std::printf("   %s", note.c_str());
  std::printf("\n");
}

int run_and_report(int argc, char** argv, const std::vector<Ratio>& ratios,
                   const std::function<void(const Figures&)>& more) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so what remains is an error, caught before anything
  // runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const Figures figures = reporter.figures();
  std::printf("\n-- ratios: measured / baseline, both from this run (medians where repeated)\n");
  for (const Ratio& r : ratios) {
    const auto measured = figures.find(r.measured);
    if (measured == figures.end()) continue;
    double baseline_ns = r.baseline_ns;
    std::string note;
    if (!r.baseline.empty()) {
      const auto base = figures.find(r.baseline);
      if (base == figures.end()) continue;
      baseline_ns = base->second.real_ns;
    }
    // Written as a negation so that NaN is skipped along with zero and negatives.
    if (!(baseline_ns > 0)) continue;
    char times[96];
    std::snprintf(times, sizeof times, "(%.4g ns / %.4g ns)", measured->second.real_ns,
                  baseline_ns);
    print_ratio(r.label, measured->second.real_ns / baseline_ns, r.goal, times);
  }
  if (more) more(figures);
  std::fflush(stdout);
  return 0;
}

}  // namespace bench
