// Which answer is current, which resolvers still hold an old one, and when
// their caches should let it go. Pure: the caller supplies the target (from
// the authoritative servers, or typed by the user), the verdict, each
// resolver's cache time and the clock reading.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/result.h"
#include "tools/dns_propagation/verdict.h"

namespace dns_propagation {

// An answer a resolver can give, as the verdict groups it: an exact record
// set (texts as the client renders them, sorted; empty for "no records"), or
// the name's absence.
struct Target {
  enum class Kind { records, no_such_domain };
  Kind kind = Kind::records;
  std::vector<std::string> answers;  // sorted; empty unless kind is records

  friend bool operator==(const Target&, const Target&) = default;
};

// The target of a record set given in any order.
Target records_target(std::vector<std::string> answers);
inline Target no_such_domain_target() {
  return {Target::Kind::no_such_domain, {}};
}

// The key the verdict shows for that answer: "(no such domain)", "(no
// records)", or the answers joined with " | ".
std::string target_key(const Target& target);

// What `result` says about the name: its answers when it returned normally,
// the name's absence when it failed with "no such domain", and nothing for a
// failure that says nothing about the name (time-out, refusal, truncation).
std::optional<Target> target_of(const ResolverResult& result);

// RFC 2181 8: a TTL with its most significant bit set is treated as zero.
std::uint32_t ttl_seconds(std::uint32_t wire_ttl);

// The smallest TTL of `records`, each as ttl_seconds counts it; no value
// for none. The one rule for how long a set of records may be cached.
std::optional<std::uint32_t> smallest_ttl(
    const std::vector<quorcore::dnsq::ResourceRecord>& records);

// How long a resolver may go on serving `reply` from its cache: the smallest
// TTL among its answer records, and the TTL of the SOA record in its
// authority section, which a denial or an empty answer carries and which
// bounds how long it is cached (RFC 2308 5). AA and RA play no part.
// No value when the reply carries none of these (a server that leaves the SOA
// out of a negative answer, or a failure such as SERVFAIL).
std::optional<std::uint32_t> cache_time_left(const quorcore::dnsq::Reply& reply);

// Why a stale resolver gives an old answer.
enum class StaleReason {
  cached,          // its cache holds an answer from before the change
  old_delegation,  // it follows the delegation to servers the parent no longer names
};

struct Freshness {
  // What counts as current; without it nothing below is filled in.
  std::optional<Target> target;
  // Per group of the verdict, in its order.
  std::vector<bool> group_current;
  // Per group: a DNSSEC failure (GroupAnswer::Kind::dnssec_failure), never
  // current and never stale. Filled in whether or not a target is known.
  std::vector<bool> group_failed;
  std::vector<std::optional<StaleReason>> group_reason;  // for a stale group
  // Per result, in list order: true for a result of a stale group.
  std::vector<bool> stale;
  std::vector<std::optional<StaleReason>> reason;  // for a stale result
  // Per result: for a stale result, its cache time left when known.
  std::vector<std::optional<std::uint32_t>> expires_in;
  // Seconds until the last stale resolver should refresh: 0 when none is
  // stale; no value when some stale resolver's time is unknown, or when
  // `no_forecast` says why none can be given.
  std::optional<std::uint32_t> all_current_in;
  // Why no moment can be given, though every stale resolver's time is known.
  std::optional<std::string> no_forecast;

  // True when a target is known, some resolver answered, and every group is
  // current: what --watch waits for and what exit status 0 promises.
  bool all_current() const;
  // True when a target is known and some group is stale: not current, and
  // not a DNSSEC failure.
  bool any_stale() const;
  // True when some group is a DNSSEC failure.
  bool any_failed() const;
};

// Marks each group of `verdict` (made from `results`) current when its answer
// means the same as `target` for records of `type` (meaning.h), stale
// otherwise (a DNSSEC failure neither: failed), and gives each stale result
// its entry of `time_left` (one per result; a shorter list counts as
// unknown).
Freshness judge_freshness(const Verdict& verdict, const std::vector<ResolverResult>& results,
                          const std::vector<std::optional<std::uint32_t>>& time_left,
                          const std::optional<Target>& target, std::uint16_t type);

// Sets all_current_in again from the stale results' times and no_forecast.
void count_all_current_in(Freshness& freshness);

// The moment by which every stale resolver should give the current answer,
// counted from `now` and rounded up to the second; no value when it cannot
// be told.
std::optional<std::chrono::system_clock::time_point> all_current_by(
    const Freshness& freshness, std::chrono::system_clock::time_point now);

// A time as RFC 3339 in UTC, to the second: "2024-05-01T14:32:05Z".
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

// A span of seconds as a person reads it: "0 s", "45 s", "4 min 10 s",
// "2 h 5 min", "3 d 4 h".
std::string span_text(std::uint32_t seconds);

}  // namespace dns_propagation
