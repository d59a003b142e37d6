// One lookup as dnsprop makes it: the window's own job over the client's
// records, so that each resolver's outcome carries its TTLs and response
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/cli/query.h"
#include "tools/dns_propagation/job.h"
#include "tools/dns_propagation/roster.h"
#include "tools/dns_propagation/verdict.h"

namespace dns_propagation::cli {

// What one question gives dnsprop.
using Reply = quorcore::dnsq::Answer;
// Asks one resolver as quorcore::dnsq::ask_records does.
using AskRecords = AskFor<Reply>;
// Called before each resolver is asked: its place (from 1), how many will
// be asked, and its display name.
using OnAsk = std::function<void(std::size_t place, std::size_t total, std::string_view name)>;

// Thrown out of a lookup when the user asked the program to stop.
struct Interrupted : std::exception {
  const char* what() const noexcept override { return "interrupted"; }
};

// One resolver's outcome: its result, the reply and the response time.
using LookupOutcome = Outcome<Reply>;

struct Run {
  Query query;
  std::vector<LookupOutcome> outcomes;  // in the order asked
  Verdict verdict;
};

// The smallest TTL among the reply's answer records; no value without
// records or without a reply.
std::optional<std::uint32_t> min_ttl(const LookupOutcome& outcome);

// Runs the lookup job over the window's roster with `ask`, one resolver
// after another, and judges the results. `interrupted` is polled before and
// after every question; when it says yes the lookup ends with Interrupted.
Run run_lookup(const Query& query, const AskRecords& ask, const Discover& discover,
               const OnAsk& on_ask, const std::function<bool()>& interrupted);

}  // namespace dns_propagation::cli
