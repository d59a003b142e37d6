// dnsprop over a list of domains (--file): every domain's lookup on one
// scheduler and one thread, with a bound on the questions in flight and a
// rate per server, the authoritative view's zones and servers found once
// for the whole run. The list is read as it goes, on a thread of its own
// (list_feed.h), so a domain is looked up as soon as its line is in, and
// whatever the input does the run sees a stop request within STOP_POLL: at
// most --concurrency domains are under way, and a domain that finishes
// before an earlier one waits only until that one is printed, so memory
// follows the concurrency, not the length of the list.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/cli/colour.h"
#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/progress.h"
#include "tools/dns_propagation/cli/query.h"
#include "tools/dns_propagation/cli/round_observer.h"
#include "tools/dns_propagation/job.h"

namespace dns_propagation::cli {

// Where one domain of a list stands, as its line and the summary name it;
// each is one exit status of a single run.
enum class Standing { agreed, disagreeing, stale, failed };

Standing standing_of(const Run& run);
std::string_view standing_word(Standing standing);  // "agreed", "disagreeing", ...

// The worse of two exit statuses of a single run: 2 (no resolver answered),
// then 1 (disagreement), then 3 (agreed but stale), then 0.
int worse_status(int a, int b);

// One domain's line: the domain, its type, its standing, how many resolvers
// answered (and how many answers there are, when they disagree), and, when
// what is current is known, "current" or how many are stale and the time
// the last of them has left. With `time_left` false that time is left out,
// for comparing one round of a watch with the next.
std::string list_line(const Run& run, ColourDepth colour, bool time_left = true);

// "3 domains: 1 agreed, 1 disagreeing, 0 stale, 1 failed", and the bad
// lines skipped when there were any.
struct ListSummary {
  std::size_t agreed = 0, disagreeing = 0, stale = 0, failed = 0;
  std::size_t bad_lines = 0;
  int status = EXIT_AGREED;  // the worst so far

  void add(Standing standing);
  std::size_t domains() const { return agreed + disagreeing + stale + failed; }
  std::string line() const;
};

// "checked 12 of 1000 domains, 64 questions in flight…"; without a total
// (a list on standard input) "checked 12 domains, …".
std::string list_progress_text(std::size_t done, std::optional<std::size_t> total,
                               std::size_t in_flight);

// The next domain to look up; no value once there is none.
using NextQuery = std::function<std::optional<Query>()>;

// Domains that may come later than they are asked for, as the lines of a
// list being read do.
class QuerySource {
 public:
  virtual ~QuerySource() = default;
  // The next domain when one is there now; never waits.
  virtual std::optional<Query> take() = 0;
  // False once nothing more will come.
  virtual bool more() = 0;
  // Waits at most `limit` for a domain, or for the end, to be there. The
  // loop waits here when it has nothing under way.
  virtual void wait(std::chrono::milliseconds limit) = 0;
};

// Looks up the domains that `next` gives, many at once on `asking` (at most
// `at_once` under way), and hands each finished run to `finished` in the
// order `next` gave them. `each` is every domain's plan but for its query.
// Throws JobStopped when the plan's stop_requested says so.
void look_up_list(const NextQuery& next, std::size_t at_once, Asking& asking,
                  const LookupPlan& each, const std::function<void(Run)>& finished,
                  const std::function<void(std::size_t in_flight)>& waiting = {});
// The same over domains that come as they come: one is started as soon as
// it is there and there is room for it, and the stop request is looked at
// every STOP_POLL at most, on the scheduler's clock while questions are
// out, whether or not the source has anything.
void look_up_list(QuerySource& source, std::size_t at_once, Asking& asking, const LookupPlan& each,
                  const std::function<void(Run)>& finished,
                  const std::function<void(std::size_t in_flight)>& waiting = {});

// dnsprop --file: checks every domain of the list as `options` say, printing
// as it goes, and returns the exit status (EXIT_NO_INPUT when the list cannot
// be read, or its reading fails part-way; EXIT_USAGE when none of its lines
// is good). With --watch, `observer` (when given) is told of every lookup,
// by the domain's place among the good lines, and of the end of every
// round. Throws JobStopped when a stop is requested, the lines finished by
// then written.
int run_list(const Options& options, const std::vector<Resolver>& saved, Environment& env,
             Progress& progress, RoundObserver* observer = nullptr);

// dnsprop a.example b.example ...: the domains of the command line checked
// as a list is, with the same output and exit status. Throws UsageError for
// a domain that a single run would refuse. `observer` as for run_list.
int run_domains(const Options& options, const std::vector<Resolver>& saved, Environment& env,
                Progress& progress, RoundObserver* observer = nullptr);

}  // namespace dns_propagation::cli
