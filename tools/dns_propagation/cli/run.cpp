#include "tools/dns_propagation/cli/run.h"

#include <algorithm>

namespace dns_propagation::cli {

std::optional<std::uint32_t> min_ttl(const LookupOutcome& outcome) {
  std::optional<std::uint32_t> smallest;
  if (!outcome.reply) return smallest;
  for (const quorcore::dnsq::ResourceRecord& record : outcome.reply->answers) {
    const std::uint32_t ttl = shown_ttl(record.ttl);
    smallest = std::min(smallest.value_or(ttl), ttl);
  }
  return smallest;
}

Run run_lookup(const Query& query, const std::vector<RosterEntry>& roster, const AskChoice& choice,
               const QueryFn& query_fn, const LookupHooks& hooks) {
  std::vector<Resolver> resolvers;
  Run run;
  run.query = query;
  resolvers.reserve(roster.size());
  run.sources.reserve(roster.size());
  for (const RosterEntry& entry : roster) {
    resolvers.push_back(entry.resolver);
    run.sources.push_back(entry.source);
  }

  JobOptions options;
  options.pace = choice.pace;
  options.timeout = choice.timeout;
  // Every resolver at once: one waiting for a free thread would stretch a
  // run with dead resolvers past one time limit.
  options.at_once = std::max<std::size_t>(resolvers.size(), 1);
  if (hooks.on_ask)
    options.on_ask = [&](const Resolver& resolver, std::size_t place, std::size_t total) {
      hooks.on_ask(place, total, resolver.name);
    };
  if (choice.pace == Pace::parallel) options.on_outcome = hooks.on_outcome;
  options.stop_requested = hooks.interrupted;

  const quorcore::dnsq::QueryOptions question = question_options(choice);
  const AskFor<Reply> ask = [&](std::string_view server, std::string_view name,
                                std::string_view rtype,
                                double) { return query_fn(server, name, rtype, question); };
  try {
    run.outcomes = ask_roster<Reply>(resolvers, query.domain, query.type, ask, options);
  } catch (const JobStopped&) {
    throw Interrupted();
  }
  run.verdict = judge(results_of(run.outcomes));
  return run;
}

}  // namespace dns_propagation::cli
