/*
 * Turns finished lookups into plain recorded values and tells which answer a recorded sample
 * stands for. record appends to a domain the round that round_of makes of a run. Resolvers and
 * authoritative servers are brought into the same Sample form there, so that answer_of can class
 * both alike.
 */
#include "tools/dns_propagation/report/recording.h"

#include <stdexcept>

namespace dns_propagation::report {

// A failure without a text counts as an empty one and ends as no value. DNSSEC_FAILURE_KEY's kind
// is not among the results here.
std::optional<GroupAnswer> answer_of(const Sample& sample) {
  if (sample.ok) return GroupAnswer{GroupAnswer::Kind::records, sample.answers};
  const std::string error = sample.error.value_or("");
  if (error == NO_SUCH_DOMAIN_ERROR) return GroupAnswer{GroupAnswer::Kind::no_such_domain, {}};
  // A TCP retry that failed goes on to say why; the reply was still truncated.
  if (error.starts_with(TRUNCATED_ERROR)) return GroupAnswer{GroupAnswer::Kind::truncated, {}};
  return std::nullopt;
}

std::string answer_text(const GroupAnswer& answer) {
  switch (answer.kind) {
    case GroupAnswer::Kind::no_such_domain:
      return std::string(NO_SUCH_DOMAIN_KEY);
    case GroupAnswer::Kind::truncated:
      return std::string(TRUNCATED_KEY);
    case GroupAnswer::Kind::dnssec_failure:
      return std::string(DNSSEC_FAILURE_KEY);
    case GroupAnswer::Kind::records:
      break;
  }
  return answer_key(answer.answers);
}

// Leaves the records empty for a missing domain, just as answer_of does, so that the two compare
// equal.
GroupAnswer group_answer_of(const Target& target) {
  if (target.kind == Target::Kind::no_such_domain) return {GroupAnswer::Kind::no_such_domain, {}};
  return {GroupAnswer::Kind::records, target.answers};
}

Round round_of(const Run& run) {
  Round round;
  round.at = std::chrono::floor<std::chrono::milliseconds>(run.finished);
  round.current = run.freshness.target;
  if (const auto by = all_current_by(run.freshness, run.finished))
    round.all_current_by = std::chrono::floor<std::chrono::milliseconds>(*by);
  for (std::size_t i = 0; i < run.outcomes.size(); ++i) {
    const ResolverResult& r = run.outcomes[i].result;
    Sample s{r.name,       r.ip,        r.ok, r.answers, r.error, min_ttl(run.outcomes[i]),
             std::nullopt, std::nullopt};
    // The list of cache times may be shorter than the outcomes; a resolver past its end keeps no
    // value.
    if (i < run.freshness.expires_in.size()) s.expires_in = run.freshness.expires_in[i];
    round.resolvers.push_back(std::move(s));
  }
  if (run.authority) {
    for (const AuthorityZone& zone : run.authority->zones) {
      for (const AuthorityServer& server : zone.servers) {
        Sample s{server.name,  server.ip,    false,        {},
                 server.error, std::nullopt, std::nullopt, server.serial};
        // The sample stays not ok and takes the fixed text that answer_of looks for, so the server
        // falls into the same group as a resolver with that reply. A server without an answer
        // keeps its own error.
        if (server.answer && server.answer->kind == Target::Kind::no_such_domain) {
          s.error = std::string(NO_SUCH_DOMAIN_ERROR);
        } else if (server.answer) {
          s.ok = true;
          s.answers = server.answer->answers;
          s.error.reset();
          s.min_ttl = smallest_ttl(server.records);
        }
        round.servers.push_back(std::move(s));
      }
    }
  }
  return round;
}

// With two domains recorded, place 0 or 1 adds a round, 2 starts a third domain and 3 throws
// before anything is changed.
void record(Recording& recording, std::size_t place, const Run& run) {
  if (place > recording.domains.size())
    throw std::logic_error("a report's domains are recorded in the order of the list");
  if (place == recording.domains.size())
    recording.domains.push_back({run.query.domain, run.query.type, {}});
  recording.domains[place].rounds.push_back(round_of(run));
}

}  // namespace dns_propagation::report
