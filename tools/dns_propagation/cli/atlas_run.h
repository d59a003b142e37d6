// dnsprop from many places: a RIPE Atlas measurement of the run's question
// created (--atlas, --atlas-only) or read (--atlas-measurement), waited
// for, and folded with the local roster's lookup into one run, reported
// apart ("From here", "From N probes") and judged together.
#pragma once

#include <stdexcept>
#include <vector>

#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/progress.h"

namespace dns_propagation::cli {

// RIPE Atlas could not be used; what() is the one line (exit EXIT_ATLAS).
struct AtlasFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs the Atlas part of the command line and returns the exit status, as
// for a local run (0, 1, 2, 3). With --dry-run, prints the creation
// request and creates nothing. Throws UsageError, AtlasFailed, JobStopped
// and OutputClosed.
int run_atlas(const Options& options, const std::vector<Resolver>& saved, Environment& env,
              Progress& progress);

// The authoritative view alone, asked as a lookup would ask it (through
// the roster's addresses for discovery), without asking the roster the
// question: the current answer for --atlas-only. A Run without outcomes.
Run view_only(const Query& query, const Options& options, const std::vector<Resolver>& saved,
              Environment& env);

}  // namespace dns_propagation::cli
