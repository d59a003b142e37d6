// What the RIPE Atlas API sends back, read as dnsprop uses it: the id of a
// new measurement, a measurement's status, its results (each probe
// resolver's raw reply, decoded by the DNS client's own parser from the
// base64 abuf; the API's decoded fields are never read) and the probes'
// metadata. Every reader takes hostile text: whatever it is, the reader
// returns values or throws ReplyError with one line, and never reads past
// what it was given.
//
// Formats: the measurement object (GET /api/v2/measurements/{id}/), the DNS
// result of firmware 4750 and later (atlas.ripe.net/docs/apis/
// measurement-result-format/: "prb_id", "timestamp", "resultset" with
// "dst_addr", "time", "result" {"rt", "abuf"} or "error"), and the probe
// object (GET /api/v2/probes/: "id", "country_code", "asn_v4", "asn_v6").
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"

namespace dns_propagation::atlas {

// A reply body that is not what the API sends: what() says what is wrong.
struct ReplyError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The id in the reply to a creation: {"measurements": [ID, ...]}.
std::uint64_t read_created(std::string_view body);

// The status ids of a measurement that has come to an end: Stopped (4),
// Forced to stop (5), No suitable probes (6), Failed (7), Denied (8),
// Canceled (9).
bool status_ended(int status_id);

struct MeasurementStatus {
  std::uint64_t id = 0;
  std::string type;         // "dns" for what dnsprop reads
  int status_id = -1;       // -1 when not given
  std::string status_name;  // "Ongoing", "Stopped", ...
  bool is_public = false;
  std::optional<int> probes_requested, probes_scheduled, participant_count;
  bool all_scheduled = false;  // is_all_scheduled
  std::optional<double> credits_per_result;
  // The question of a DNS measurement, when the object gives it.
  std::string query_argument, query_type;

  bool ended() const { return status_ended(status_id); }
};
MeasurementStatus read_status(std::string_view body);

// One probe resolver's answer: one entry of a result's resultset, or the
// result itself when it has none.
struct ProbeAnswer {
  std::uint64_t probe = 0;
  std::string resolver;              // dst_addr; empty when the result names none
  std::optional<std::int64_t> time;  // Unix seconds of the answer
  std::chrono::microseconds rt{0};   // the probe's round trip
  // The reply as the DNS client reads it (records in their readable form),
  // also one whose RCODE or TC fails the question; no value when there is
  // none or it could not be read, and then `error` says why.
  std::optional<quorcore::dnsq::Reply> reply;
  std::string error;
};

// At most this many characters of a probe's own error text are kept.
inline constexpr std::size_t MAX_PROBE_ERROR = 200;

// Every probe resolver's answer in a results body (a JSON array of
// results), in order. A result that is not a DNS result of the expected
// shape gives an answer with its error, never a failure of the whole read;
// only a body that is not a JSON array of objects throws.
std::vector<ProbeAnswer> read_results(std::string_view body);

// The answer a probe's raw reply gives: `abuf` decoded and parsed, or the
// error for a base64 text that is not one, or for bytes that are not a DNS
// reply (the client's own message: "short reply", "truncated record", ...).
void read_abuf(std::string_view abuf, ProbeAnswer& answer);

struct ProbeInfo {
  std::uint64_t id = 0;
  std::string country;  // ISO 3166-1 alpha-2, upper case; empty when unknown
  std::optional<std::uint32_t> asn_v4, asn_v6;

  friend bool operator==(const ProbeInfo&, const ProbeInfo&) = default;
};

struct ProbePage {
  std::vector<ProbeInfo> probes;
  std::string next;  // the next page's URL, empty on the last
};
ProbePage read_probes(std::string_view body);

// The text of an error reply, for the line that reports it: the "detail"
// (and each "errors[].detail") of {"error": {...}}, or of {"detail": ...};
// empty when the body has none. Cut to a line's worth.
std::string error_detail(std::string_view body);

}  // namespace dns_propagation::atlas
