#include "tools/dns_propagation/cli/run.h"

#include <algorithm>
#include <future>

namespace dns_propagation::cli {

std::optional<std::uint32_t> min_ttl(const LookupOutcome& outcome) {
  std::optional<std::uint32_t> smallest;
  if (!outcome.reply) return smallest;
  for (const quorcore::dnsq::ResourceRecord& record : outcome.reply->answers)
    smallest = std::min(smallest.value_or(record.ttl), record.ttl);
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

Run run_lookup(const Query& query, const AskReply& ask, const Discover& discover,
               const OnAsk& on_ask, const std::function<bool()>& interrupted,
               const Currency& currency) {
  JobOptions options;
  options.pace = Pace::sequential;
  if (on_ask)
    options.on_ask = [&](const Resolver& resolver, std::size_t place, std::size_t total) {
      on_ask(place, total, resolver.name);
    };
  options.stop_requested = interrupted;

  Run run;
  run.query = query;
  run.expected = currency.expected;
  const std::vector<Resolver> roster = discovered_roster(discover);
  // The view goes on while the resolvers are asked; the future's destructor
  // waits for it on every path, an interrupted lookup included.
  std::future<AuthorityView> view;
  if (!currency.expected && currency.authority) {
    std::vector<std::string> addresses;
    addresses.reserve(roster.size());
    for (const Resolver& r : roster) addresses.push_back(r.ip);
    view = std::async(std::launch::async, [&, addresses = std::move(addresses)] {
      return view_authority(query.domain, query.type, addresses, currency.authority,
                            currency.options);
    });
  }
  try {
    run.outcomes = ask_roster<Reply>(roster, query.domain, query.type, ask, options);
  } catch (const JobStopped&) {
    throw Interrupted();
  }
  if (view.valid()) run.authority = view.get();
  run.finished = currency.now ? currency.now() : std::chrono::system_clock::now();
  judge_run(run);
  return run;
}

}  // namespace dns_propagation::cli
