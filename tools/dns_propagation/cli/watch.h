// --watch: the lookup repeated until every resolver gives the current answer,
// reporting only what changed between one lookup and the next.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/progress.h"
#include "tools/dns_propagation/cli/query.h"
#include "tools/dns_propagation/cli/round_observer.h"
#include "tools/dns_propagation/job.h"

namespace dns_propagation::cli {

// What a resolver says in a row before and after; "(not asked)" when it was
// not in one of the two lookups (the machine's own resolvers can come and go).
struct Change {
  std::string name, before, after;
  friend bool operator==(const Change&, const Change&) = default;
};

inline constexpr std::string_view NOT_ASKED = "(not asked)";

// The resolvers whose row text differs, in the later lookup's order, then
// those that are gone.
std::vector<Change> changes(const Run& before, const Run& after);

// One line per change, names padded to the longest among them:
// "12:00:05  Quad9       192.0.2.1 → 192.0.2.9 | 192.0.2.10"
std::vector<std::string> change_lines(std::string_view clock, const std::vector<Change>& changes);

// The state --watch waits for: at least one resolver answered and every one
// that did gives the current answer; when which answer is current is not
// known, agreement with at least one answer.
bool settled(const Run& run);

// Waits `seconds` in short slices, counting down on the progress line, and
// gives up the wait with JobStopped the moment a stop is requested.
void wait_between(int seconds, Environment& env, Progress& progress);

// Looks up every --watch seconds until settled, as look_up does, telling
// `observer` (when given) of each lookup after its lines are printed;
// returns the exit status. Throws JobStopped when a stop is requested,
// OutputClosed when standard output's reader has gone, and whatever the
// observer throws.
int watch(const Query& query, const Options& options, const std::vector<Resolver>& saved,
          Environment& env, Progress& progress, RoundObserver* observer = nullptr);

}  // namespace dns_propagation::cli
