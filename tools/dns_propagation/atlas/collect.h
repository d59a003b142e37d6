// Waiting for a measurement's results: its status and results read again
// every POLL until it has ended or every probe it scheduled has reported,
// or until the wait is over; then its probes' countries and networks. A
// one-off DNS measurement's probes mostly report within a minute or two,
// while the measurement itself stays "Ongoing" for a while after.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tools/dns_propagation/atlas/api.h"
#include "tools/dns_propagation/atlas/fold.h"

namespace dns_propagation::atlas {

inline constexpr std::chrono::seconds POLL{5};
// Every request of the wait has at least this long, even at its very end,
// and at most the client's own whole-request limit.
inline constexpr std::chrono::seconds MIN_REQUEST{5};

struct WaitHooks {
  // The progress line's text, each time it changes.
  std::function<void(const std::string&)> progress;
  std::function<bool()> stop;  // polled between requests and during them
  // Sleeps for the given time (a tenth of a second at most).
  std::function<void(std::chrono::milliseconds)> pause;
  std::function<std::chrono::steady_clock::time_point()> now;  // steady_clock's when unset
};

struct Collected {
  MeasurementStatus status;  // as last read
  Measurement measurement;
  std::vector<ProbeAnswer> answers;
  std::vector<ProbeInfo> probes;
};

// "waiting for RIPE Atlas measurement 1000001: 31 of 50 probes reported,
// 240 s left…"
std::string waiting_text(std::uint64_t id, std::size_t reported, std::optional<int> expected,
                         std::chrono::seconds left);

// Whether the results read so far are all there will be: the measurement
// has ended, or every probe it scheduled (once it has scheduled them all)
// has reported.
bool complete(const MeasurementStatus& status, std::size_t reported);

// Reads measurement `id` through `api` until complete or for at most
// `wait`, then the metadata of the probes that reported. `status` is its
// status as already read, if it was (creation reads it for the cost). Throws
// ApiError, and JobStopped once `hooks.stop` says so.
Collected collect(AtlasApi& api, std::uint64_t id, std::chrono::seconds wait,
                  const HttpLimits& limits, const WaitHooks& hooks,
                  std::optional<MeasurementStatus> status = std::nullopt);

// How many distinct probes `answers` come from.
std::size_t probes_in(const std::vector<ProbeAnswer>& answers);

}  // namespace dns_propagation::atlas
