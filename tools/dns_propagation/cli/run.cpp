#include "tools/dns_propagation/cli/run.h"

#include <algorithm>

namespace dns_propagation::cli {

std::optional<std::uint32_t> min_ttl(const LookupOutcome& outcome) {
  std::optional<std::uint32_t> smallest;
  if (!outcome.reply) return smallest;
  for (const quorcore::dnsq::Record& record : outcome.reply->records)
    smallest = std::min(smallest.value_or(record.ttl), record.ttl);
  return smallest;
}

Run run_lookup(const Query& query, const AskRecords& ask, const Discover& discover,
               const OnAsk& on_ask, const std::function<bool()>& interrupted) {
  JobOptions options;
  options.pace = Pace::sequential;
  if (on_ask)
    options.on_ask = [&](const Resolver& resolver, std::size_t place, std::size_t total) {
      on_ask(place, total, resolver.name);
    };
  options.stop_requested = interrupted;

  Run run;
  run.query = query;
  try {
    run.outcomes =
        ask_roster<Reply>(discovered_roster(discover), query.domain, query.type, ask, options);
  } catch (const JobStopped&) {
    throw Interrupted();
  }
  run.verdict = judge(results_of(run.outcomes));
  return run;
}

}  // namespace dns_propagation::cli
