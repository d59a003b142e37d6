// A run from many places: the local roster's outcomes and those of every
// probe resolver of a RIPE Atlas measurement, judged together against the
// same current answer. Each probe resolver is one more row of the run, as a
// resolver of the roster is: its outcome comes from its decoded reply as a
// resolver's comes from the client's, so the verdict, the groups and what
// is current or stale mean the same for both.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/dns_propagation/atlas/results.h"
#include "tools/dns_propagation/job.h"

namespace dns_propagation::atlas {

// What the run knows of the measurement its probes came from.
struct Measurement {
  std::uint64_t id = 0;
  std::optional<int> probes_requested;
  // True when it had come to an end, or every probe scheduled had reported,
  // when its results were read.
  bool finished = false;
  std::string status;  // the API's name for its status ("Stopped", "Ongoing")
};

// A probe resolver's row: who asked, from where.
struct ProbeRow {
  std::uint64_t probe = 0;
  std::string country;               // ISO 3166-1 alpha-2; empty when unknown
  std::optional<std::uint32_t> asn;  // the probe's IPv4 ASN, else its IPv6 one
  std::string resolver;              // the probe's resolver, as the probe named it
  std::optional<std::int64_t> time;  // Unix seconds of the answer
};

struct Probed {
  // Every vantage point: the local roster's outcomes first (`here` of them,
  // with their sources), then one per probe resolver, in results order;
  // with the current answer (expected or authoritative) and judged
  // together.
  Run run;
  std::size_t here = 0;
  std::vector<ProbeRow> rows;  // for run.outcomes[here + i]
  Measurement measurement;
};

// A probe row's display name: "probe 1004", and for a probe's second and
// later resolvers "probe 1004 #2", ...: names are unique within a run.
std::string probe_name(std::uint64_t probe, std::size_t nth = 1);

// The outcome of one probe resolver, as outcome_of gives a resolver's: its
// reply's answers, or the failure the reply carries (no such domain,
// truncated, SERVFAIL...), or the probe's own error.
Outcome probe_outcome(const ProbeAnswer& answer, std::string name);

// The run from `local` (its outcomes may be none, as with --atlas-only; its
// expected answer and authoritative view are the run's) and the probes'
// `answers`, with `probes` for their countries and networks, judged at
// `now`.
Probed fold_probes(Run local, const std::vector<ProbeAnswer>& answers,
                   const std::vector<ProbeInfo>& probes, Measurement measurement,
                   std::chrono::system_clock::time_point now);

// The verdict over every vantage point and what is current, as judge_run
// gives them, except that a probe's cache time counts from when it
// answered, not from now: a measurement read a while later has stale
// caches with less time left (down to 0).
void judge_probed(Probed& probed);

// The local roster's part alone, judged: what "from here" shows.
Run here_part(const Probed& probed);

// What one group of the verdict holds: the local resolvers in it by name,
// and the probes in it (each probe once, even with two resolvers there)
// with their count by country, largest first ("" for unknown).
struct GroupMembers {
  std::vector<std::string> here;
  std::size_t probes = 0;
  std::vector<std::pair<std::string, std::size_t>> countries;
};
std::vector<GroupMembers> group_members(const Probed& probed);

// "DE 12, US 9, BR 4, …": at most `most` countries, then an ellipsis; an
// unknown country as "??".
std::string countries_text(const std::vector<std::pair<std::string, std::size_t>>& countries,
                           std::size_t most = 8);

// How many distinct probes reported, and how many of them answered (a
// reply, also without records, from at least one of their resolvers, or a
// definite "no such domain" or truncation).
struct ProbeCounts {
  std::size_t reported = 0, answered = 0;
};
ProbeCounts probe_counts(const Probed& probed);

}  // namespace dns_propagation::atlas
