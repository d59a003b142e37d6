// What a watch tells whoever follows it along (the report's files,
// report_files.h): each lookup as it finishes, and the end of each round.
#pragma once

#include <cstddef>

#include "tools/dns_propagation/job.h"

namespace dns_propagation::cli {

class RoundObserver {
 public:
  RoundObserver() = default;
  RoundObserver(const RoundObserver&) = delete;
  RoundObserver& operator=(const RoundObserver&) = delete;
  virtual ~RoundObserver() = default;

  // The lookup of the `place`-th domain (from 0, in the order of the list;
  // always 0 for a single domain) in the current round.
  virtual void looked_up(std::size_t place, const Run& run) = 0;
  // Every lookup of the round is in (and its lines are printed).
  virtual void round_over() = 0;
};

}  // namespace dns_propagation::cli
