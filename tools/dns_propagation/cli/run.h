// One lookup as dnsprop makes it: the window's own job, with each resolver's
// smallest TTL and response time taken on the side.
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
#include "tools/dns_propagation/cli/query.h"
#include "tools/dns_propagation/roster.h"
#include "tools/dns_propagation/verdict.h"

namespace dns_propagation::cli {

// Asks one resolver as quorcore::dnsq::ask_records does.
using AskRecords = std::function<quorcore::dnsq::Answer(
    std::string_view server, std::string_view name, std::string_view rtype, double timeout)>;
// Called before each resolver is asked: its place (from 1), how many will
// be asked, and its display name.
using OnAsk = std::function<void(std::size_t place, std::size_t total, std::string_view name)>;

// Thrown out of a lookup when the user asked the program to stop.
struct Interrupted : std::exception {
  const char* what() const noexcept override { return "interrupted"; }
};

struct Timing {
  std::optional<std::uint32_t> min_ttl;  // no value without records
  // Until the reply was accepted, or until the query failed.
  std::chrono::microseconds elapsed{0};

  friend bool operator==(const Timing&, const Timing&) = default;
};

struct Run {
  Query query;
  std::vector<ResolverResult> results;
  std::vector<Timing> timings;  // one per result, same order
  Verdict verdict;
};

// Runs dns_propagation::lookup with an ask that goes through `ask`, and
// judges the results. `interrupted` is polled before and after every
// question; when it says yes the lookup ends with Interrupted.
Run run_lookup(const Query& query, const AskRecords& ask, const Discover& discover,
               const OnAsk& on_ask, const std::function<bool()>& interrupted);

// The display name of the resolver asked in `place` (from 1), as the job
// names it.
std::string resolver_name(std::size_t place);

}  // namespace dns_propagation::cli
