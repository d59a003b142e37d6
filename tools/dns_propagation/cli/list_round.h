// What the first pass over a list and the rounds of a watch over it share:
// one round's roster and current-answer set-up, the lines it prints and its
// progress line. Internal to the run over a list (list_run.cpp,
// list_watch.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/cli/list_run.h"

namespace dns_propagation::cli {

// One domain as a watch over the list remembers it.
struct Watched {
  Query query;
  std::string line;  // its line without the time left
  Standing standing = Standing::agreed;
  bool settled = false;
};

// What every lookup of one round shares: its plan, with the roster
// discovered afresh, and the zones and servers that the round finds once.
class ListRound {
 public:
  ListRound(const Options& options, const std::vector<Resolver>& saved, Environment& env);
  ListRound(const ListRound&) = delete;
  ListRound& operator=(const ListRound&) = delete;

  AuthorityCache cache;
  LookupPlan plan;  // every domain's but for its query; its currency's cache is `cache`
};

// The progress line is rewritten at most this often: a terminal that is
// sent a line for every answer slows the run down.
inline constexpr std::chrono::milliseconds PROGRESS_EVERY{100};

// The lines of a run over a list as they go out, and the progress line
// between them.
class ListOutput {
 public:
  ListOutput(const Options& options, Environment& env, Progress& progress);

  // One domain's line (or JSON document), after the clock time when given.
  void print(const Run& run, std::string_view clock);
  // Before each wait of the scheduler: what is printed goes out, and the
  // progress line is rewritten at most every PROGRESS_EVERY.
  void waiting(std::size_t in_flight);
  // At the end of a round.
  void round_over();
  Progress& progress() { return progress_; }

  std::size_t done = 0;              // domains finished this round
  std::optional<std::size_t> total;  // domains in the round, when known

 private:
  const Options& options_;
  Environment& env_;
  Progress& progress_;
  SteadyClock::time_point shown_at_{};
};

// The rounds of --watch over a list: each waits, asks again only the domains
// that have not settled, and prints the lines that changed, until every
// domain has settled, telling `observer` (when given) as run_list says.
// Throws JobStopped when a stop is requested.
void watch_list(std::vector<Watched>& watched, const Options& options,
                const std::vector<Resolver>& saved, Environment& env, Asking& asking,
                ListOutput& output, RoundObserver* observer);

}  // namespace dns_propagation::cli
