#include "tools/dns_propagation/cli/run.h"

#include <algorithm>
#include <future>

namespace dns_propagation::cli {

std::optional<std::uint32_t> min_ttl(const LookupOutcome& outcome) {
  std::optional<std::uint32_t> smallest;
  if (!outcome.reply) return smallest;
  for (const quorcore::dnsq::ResourceRecord& record : outcome.reply->answers) {
    const std::uint32_t ttl = ttl_seconds(record.ttl);
    smallest = std::min(smallest.value_or(ttl), ttl);
  }
  return smallest;
}

void judge_run(Run& run) {
  std::vector<ResolverResult> results = results_of(run.outcomes);
  run.verdict = judge(results);
  std::vector<std::optional<std::uint32_t>> time_left;
  time_left.reserve(run.outcomes.size());
  for (const LookupOutcome& outcome : run.outcomes)
    time_left.push_back(outcome.reply ? cache_time_left(*outcome.reply) : std::nullopt);
  std::optional<Target> target = run.expected;
  if (!target && run.authority) target = run.authority->answer;
  run.freshness = judge_freshness(run.verdict, results, time_left, target);
}

Run run_lookup(const Query& query, const std::vector<RosterEntry>& roster, const AskChoice& choice,
               const QueryFn& query_fn, const LookupHooks& hooks, const Currency& currency) {
  std::vector<Resolver> resolvers;
  Run run;
  run.query = query;
  run.expected = currency.expected;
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

  // The view goes on while the resolvers are asked; the future's destructor
  // waits for it on every path, an interrupted lookup included.
  std::future<AuthorityView> view;
  if (!currency.expected && currency.authority) {
    std::vector<std::string> addresses;
    addresses.reserve(resolvers.size());
    for (const Resolver& r : resolvers) addresses.push_back(r.ip);
    view = std::async(std::launch::async, [&, addresses = std::move(addresses)] {
      return view_authority(query.domain, query.type, addresses, currency.authority,
                            currency.options);
    });
  }

  const quorcore::dnsq::QueryOptions question = question_options(choice);
  const AskFor<Reply> ask = [&](std::string_view server, std::string_view name,
                                std::string_view rtype,
                                double) { return query_fn(server, name, rtype, question); };
  try {
    run.outcomes = ask_roster<Reply>(resolvers, query.domain, query.type, ask, options);
  } catch (const JobStopped&) {
    throw Interrupted();
  }
  if (view.valid()) run.authority = view.get();
  run.finished = currency.now ? currency.now() : std::chrono::system_clock::now();
  judge_run(run);
  return run;
}

}  // namespace dns_propagation::cli
