// Runs the registered benchmarks with the console reporter and then prints
// each measurement as a ratio against its baseline from the same run:
// absolute times drift on a shared machine, ratios between neighbours in one
// run much less.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

// One benchmark's figures: the median over repetitions when it has them,
// otherwise its single run. Times are nanoseconds per iteration.
struct Figure {
  double real_ns = 0;
  double cpu_ns = 0;
  std::map<std::string, double> counters;
};

// Keyed by the benchmark's name and arguments ("BM_Parse/a8"), without the
// suffixes that options add (repeats, real_time, manual_time).
using Figures = std::map<std::string, Figure>;

struct Ratio {
  std::string label;
  std::string measured;  // a key of Figures
  std::string baseline;  // a key of Figures; empty when `baseline_ns` is the baseline
  double goal = 0;       // the ratio must not exceed it; 0 when there is no goal
  double baseline_ns = 0;
};

// Runs what the command line selects and prints the ratios whose figures
// were measured, then calls `more` for further lines. Returns 0 unless the
// command line was wrong; a missed goal is reported, not fatal.
int run_and_report(int argc, char** argv, const std::vector<Ratio>& ratios,
                   const std::function<void(const Figures&)>& more = {});

// A line "RATIO <label> <value> ..." in the format run_and_report prints.
void print_ratio(const std::string& label, double value, double goal, const std::string& note = {});

}  // namespace bench
