// One lookup as dnsprop makes it: the window's outcomes over the client's
// whole replies, so that each resolver's outcome carries its TTLs, response
// time, the transport its answer came over and what a denial's authority
// section says; beside it, the authoritative view that tells which answer is
// current. Both put their questions on an Asking scheduler, so that one
// thread asks every resolver and server at once, and a list's lookups share
// it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/authority/authority.h"
#include "tools/dns_propagation/authority/freshness.h"
#include "tools/dns_propagation/cli/query.h"
#include "tools/dns_propagation/cli/roster_options.h"
#include "tools/dns_propagation/cli/transport.h"
#include "tools/dns_propagation/job.h"
#include "tools/dns_propagation/roster.h"
#include "tools/dns_propagation/verdict.h"

namespace dns_propagation::cli {

// What one question gives dnsprop.
using Reply = quorcore::dnsq::Reply;
// Called before each resolver is asked one after another: its place (from
// 1), how many will be asked, and its display name.
using OnAsk = std::function<void(std::size_t place, std::size_t total, std::string_view name)>;
// Called while resolvers are asked all at once, whenever outcomes arrive:
// how many are in, out of how many.
using OnOutcome = std::function<void(std::size_t done, std::size_t total)>;

// Thrown out of a lookup when the user asked the program to stop.
struct Interrupted : std::exception {
  const char* what() const noexcept override { return "interrupted"; }
};

// One resolver's outcome: its result, the reply and the response time.
using LookupOutcome = Outcome<Reply>;

// Where the current answer comes from.
struct Currency {
  // Typed by the user (--expect): no authoritative servers are asked.
  std::optional<Target> expected;
  // Asks the authoritative servers when set and nothing is expected.
  bool authority = false;
  AuthorityOptions options;
  std::function<std::chrono::system_clock::time_point()> now;
  // What the views of a list's lookups share; none for a single lookup.
  AuthorityCache* cache = nullptr;
};

struct Run {
  Query query;
  std::vector<LookupOutcome> outcomes;  // in roster order
  std::vector<Source> sources;          // where each resolver came from, in the same order
  Verdict verdict;
  std::optional<Target> expected;          // as given
  std::optional<AuthorityView> authority;  // when the servers were asked
  Freshness freshness;
  std::chrono::system_clock::time_point finished;  // when the answers were in
};

// The smallest TTL among the reply's answer records, each as ttl_seconds
// counts it (RFC 2181 8); no value without records or without a reply.
std::optional<std::uint32_t> min_ttl(const LookupOutcome& outcome);

struct LookupHooks {
  OnAsk on_ask;          // sequential pace
  OnOutcome on_outcome;  // parallel pace
  // Polled between questions; when it says yes the lookup ends with
  // Interrupted, leaving the questions under way to the scheduler's owner.
  std::function<bool()> interrupted;
};

// Starts asking every resolver of `roster` through `asking` as `choice` says
// (all at once unless --sequential; connected UDP, TCP after truncation
// unless --no-tcp, the run's time limit). With `currency`, also marks what
// is current: the authoritative view is taken at the same time, through the
// same roster. `done` gets the judged run from a step of `asking`, once
// every resolver's outcome and the view are in.
void start_lookup(Asking& asking, const Query& query, const std::vector<RosterEntry>& roster,
                  const AskChoice& choice, const LookupHooks& hooks, const Currency& currency,
                  std::function<void(Run)> done);

// The same, waited for: steps `asking` until the run is complete. Throws
// Interrupted when the hooks say so.
Run run_lookup(Asking& asking, const Query& query, const std::vector<RosterEntry>& roster,
               const AskChoice& choice, const LookupHooks& hooks, const Currency& currency = {});

// The run's final judgement: the verdict, and what is current.
void judge_run(Run& run);

}  // namespace dns_propagation::cli
