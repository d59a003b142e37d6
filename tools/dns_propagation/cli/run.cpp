#include "tools/dns_propagation/cli/run.h"

#include <algorithm>
#include <stdexcept>

namespace dns_propagation::cli {

std::string resolver_name(std::size_t place) {
  if (place >= 1 && place <= RESOLVERS.size()) return RESOLVERS[place - 1].name;
  return local_resolver_name(place - RESOLVERS.size());
}

Run run_lookup(const Query& query, const AskRecords& ask, const Discover& discover,
               const OnAsk& on_ask, const std::function<bool()>& interrupted) {
  using Clock = std::chrono::steady_clock;
  Run run;
  run.query = query;
  std::size_t total = RESOLVERS.size();

  const Discover counted = [&]() {
    total = RESOLVERS.size();
    std::vector<std::string> found = discover();
    total += std::min(found.size(), MAX_LOCAL_RESOLVERS);
    return found;
  };

  // The job asks strictly in list order, so the n-th call belongs to the
  // n-th result.
  const AskOne ask_one = [&](std::string_view server, std::string_view name, std::string_view rtype,
                             double timeout) {
    if (interrupted()) throw Interrupted();
    if (on_ask) on_ask(run.timings.size() + 1, total, resolver_name(run.timings.size() + 1));
    const Clock::time_point start = Clock::now();
    try {
      quorcore::dnsq::Answer answer = ask(server, name, rtype, timeout);
      Timing timing{std::nullopt, answer.elapsed};
      std::vector<std::string> texts;
      texts.reserve(answer.records.size());
      for (quorcore::dnsq::Record& record : answer.records) {
        timing.min_ttl = std::min(timing.min_ttl.value_or(record.ttl), record.ttl);
        texts.push_back(std::move(record.text));
      }
      run.timings.push_back(timing);
      if (interrupted()) throw Interrupted();
      return texts;
    } catch (const quorcore::dnsq::DnsError&) {
      run.timings.push_back({std::nullopt, std::chrono::duration_cast<std::chrono::microseconds>(
                                               Clock::now() - start)});
      // A stop asked for while this resolver was failing ends the run here,
      // rather than after asking the rest.
      if (interrupted()) throw Interrupted();
      throw;
    }
  };

  run.results = lookup(query.domain, query.type, ask_one, counted);
  if (run.timings.size() != run.results.size())
    throw std::logic_error("the lookup asked " + std::to_string(run.timings.size()) +
                           " resolvers for " + std::to_string(run.results.size()) + " results");
  run.verdict = judge(run.results);
  return run;
}

}  // namespace dns_propagation::cli
