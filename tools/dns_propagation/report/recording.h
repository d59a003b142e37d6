// What a watch records for its report: every lookup of every domain, as the
// resolvers and the authoritative servers answered it and when. Plain values,
// written to and read from the report's JSON (document.h), from which the
// timeline (timeline.h) is drawn.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/dns_propagation/authority/freshness.h"
#include "tools/dns_propagation/job.h"
#include "tools/dns_propagation/verdict.h"

namespace dns_propagation::report {

// Moments are kept to the millisecond, so that a forecast made from a
// lookup's moment and a cache time rounds up to the second the lookup's own
// prediction gave; they are shown to the second, as dnsprop prints times.
using Moment = std::chrono::sys_time<std::chrono::milliseconds>;

// What one resolver or authoritative server said in one lookup, with the
// members and meanings of dnsprop --json's results.
struct Sample {
  std::string name, ip;
  bool ok = false;                   // replied normally, also with no records
  std::vector<std::string> answers;  // sorted; empty unless ok
  std::optional<std::string> error;  // why not ok
  std::optional<std::uint32_t> min_ttl;
  // For a resolver that gave a stale answer: its cache time left, when known.
  std::optional<std::uint32_t> expires_in;
  std::optional<std::uint32_t> serial;  // an authoritative server's SOA serial

  friend bool operator==(const Sample&, const Sample&) = default;
};

// The answer a sample stands for, as the verdict groups answers: its
// records, "no such domain" or a truncated reply; no value for a failure
// that says nothing about the name (a time-out, a refusal).
std::optional<GroupAnswer> answer_of(const Sample& sample);

// The text a group shows: the records joined with " | ", "(no records)",
// "(no such domain)" or "(reply truncated)".
std::string answer_text(const GroupAnswer& answer);

// The group answer that stands for a current answer.
GroupAnswer group_answer_of(const Target& target);

// One lookup of one domain.
struct Round {
  Moment at;                      // when its answers were in
  std::optional<Target> current;  // which answer was current then
  // When every stale resolver of this lookup should give the current answer.
  std::optional<Moment> all_current_by;
  std::vector<Sample> resolvers;  // in roster order
  std::vector<Sample> servers;    // the authoritative servers, zone by zone

  friend bool operator==(const Round&, const Round&) = default;
};

struct DomainRecording {
  std::string domain, type;
  std::vector<Round> rounds;  // in the order asked

  friend bool operator==(const DomainRecording&, const DomainRecording&) = default;
};

struct Recording {
  int interval = 0;                      // seconds between one lookup and the next
  bool watching = false;                 // more lookups are to come
  std::vector<DomainRecording> domains;  // in the order of the list

  friend bool operator==(const Recording&, const Recording&) = default;
};

// The round a finished lookup makes.
Round round_of(const Run& run);

// Adds `run` as the next round of the `place`-th domain (from 0), starting
// that domain's record when it is the next one.
void record(Recording& recording, std::size_t place, const Run& run);

}  // namespace dns_propagation::report
