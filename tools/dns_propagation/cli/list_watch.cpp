/*
 * Repeats the lookups of a list until every watched domain is settled, returning at once when all
 * are already. A round waits first, then sends the unsettled domains through look_up_list. The
 * finished runs update `watched`, which carries standing, settled flag and last line into the next
 * round.
 */
#include <algorithm>

#include "tools/dns_propagation/cli/list_round.h"
#include "tools/dns_propagation/cli/watch.h"

namespace dns_propagation::cli {

void watch_list(std::vector<Watched>& watched, const Options& options,
                const std::vector<Resolver>& saved, Environment& env, Asking& asking,
                ListOutput& output, RoundObserver* observer) {
  const auto unsettled = [&] {
    return std::any_of(watched.begin(), watched.end(), [](const Watched& w) { return !w.settled; });
  };
  while (unsettled()) {
    wait_between(options.watch_seconds.value_or(DEFAULT_WATCH_SECONDS), env, output.progress());
    const ListRound round(options, saved, env);
    std::vector<std::size_t> again;
    for (std::size_t i = 0; i < watched.size(); ++i)
      if (!watched[i].settled) again.push_back(i);
    // Two cursors over `again`, since many lookups start before the first finishes. They pair up
    // because look_up_list hands runs back in the order given: with `again` {0, 3, 5} the second
    // run handed belongs to place 3.
    std::size_t taken = 0, handed = 0;
    output.done = 0;
    output.total = again.size();
    look_up_list(
        [&]() -> std::optional<Query> {
          if (taken == again.size()) return std::nullopt;
          return watched[again[taken++]].query;
        },
        static_cast<std::size_t>(options.concurrency), asking, round.plan,
        [&](const Run& run) {
          ++output.done;
          const std::size_t place = again[handed++];
          Watched& w = watched[place];
          // Without the time left, a countdown alone does not count as a change to print.
          std::string line = list_line(run, ColourDepth::none, false);
          w.standing = standing_of(run);
          w.settled = settled(run);
          if (line != w.line) output.print(run, clock_at(env, run.finished));
          w.line = std::move(line);
          if (observer) observer->looked_up(place, run);
        },
        [&](std::size_t in_flight) { output.waiting(in_flight); });
    output.round_over();
    if (observer) observer->round_over();
  }
}

}  // namespace dns_propagation::cli
