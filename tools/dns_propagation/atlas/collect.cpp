/*
 * Polls a measurement until complete() is satisfied or the wait runs out, then fetches the details
 * of the probes that answered. Each round of collect() looks for a stop, fits the request limits
 * to the time left, reads status and results, and sleeps until the next look. Running out of time
 * is not an error: what has been read is returned with `finished` false.
 */
#include "tools/dns_propagation/atlas/collect.h"

#include <algorithm>
#include <set>
#include <thread>

#include "tools/dns_propagation/job.h"

namespace dns_propagation::atlas {
namespace {

using Clock = std::chrono::steady_clock;

// Sleeping in slices this short lets a stop be noticed soon, rather than after a whole POLL.
constexpr std::chrono::milliseconds SLICE{100};

}  // namespace

std::string waiting_text(std::uint64_t id, std::size_t reported, std::optional<int> expected,
                         std::chrono::seconds left) {
  std::string text =
      "waiting for RIPE Atlas measurement " + std::to_string(id) + ": " + std::to_string(reported);
  if (expected) text += " of " + std::to_string(*expected);
  // The singular is used only without a total: "1 probe reported", but "1 of 50 probes reported".
  text += reported == 1 && !expected ? " probe reported" : " probes reported";
  return text + ", " + std::to_string(std::max<long long>(0, left.count())) + " s left\u2026";
}

bool complete(const MeasurementStatus& status, std::size_t reported) {
  if (status.ended()) return true;
  // Requiring more than zero keeps 0 reported of 0 scheduled from counting as complete, and a
  // negative count from reaching the cast to size_t.
  return status.all_scheduled && status.probes_scheduled && *status.probes_scheduled > 0 &&
         reported >= static_cast<std::size_t>(*status.probes_scheduled);
}

std::size_t probes_in(const std::vector<ProbeAnswer>& answers) {
  std::set<std::uint64_t> ids;
  for (const ProbeAnswer& a : answers) ids.insert(a.probe);
  return ids.size();
}

Collected collect(AtlasApi& api, std::uint64_t id, std::chrono::seconds wait,
                  const HttpLimits& limits, const WaitHooks& hooks,
                  std::optional<MeasurementStatus> status) {
  const auto now = [&] { return hooks.now ? hooks.now() : Clock::now(); };
  const auto stopped = [&] { return hooks.stop && hooks.stop(); };
  const Clock::time_point deadline = now() + wait;
  // Each request draws on what is left of the wait, within its bounds.
  const auto limit_requests = [&] {
    HttpLimits l = limits;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
    // With a whole-request limit of 30 s, 12 s left gives 12 s, 200 s gives 30 s and 1 s gives 5
    // s, so the last request may run past the deadline. std::clamp needs limits.whole to be no
    // less than MIN_REQUEST.
    l.whole = std::clamp<std::chrono::milliseconds>(left, MIN_REQUEST, limits.whole);
    l.connect = std::min(l.connect, l.whole);
    api.set_limits(l);
  };
  Collected c;
  while (true) {
    if (stopped()) throw JobStopped();
    limit_requests();
    // The status is read before the results, so once it says the measurement has ended, the
    // results that follow were fetched after that end. A status passed in serves the first round
    // only.
    if (!status) status = api.status(id);
    c.answers = api.results(id);
    const std::size_t reported = probes_in(c.answers);
    c.status = *status;
    const bool done = complete(*status, reported);
    // The cast cuts to whole seconds, so 0.9 s left counts as none. Even a wait of zero gets one
    // full round.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - now());
    if (done || left.count() <= 0) {
      c.measurement.finished = done;
      break;
    }
    const std::optional<int> expected = status->probes_scheduled && status->all_scheduled
                                            ? status->probes_scheduled
                                            : status->probes_requested;
    if (hooks.progress) hooks.progress(waiting_text(id, reported, expected, left));
    // The next look after POLL, or at the deadline for the last one.
    const Clock::time_point next = std::min(now() + POLL, deadline);
    while (now() < next) {
      if (stopped()) throw JobStopped();
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(next - now());
      if (hooks.pause)
        hooks.pause(std::min(rest, SLICE));
      else
        std::this_thread::sleep_for(std::min(rest, SLICE));
    }
    status.reset();
  }
  c.measurement.id = id;
  c.measurement.probes_requested = c.status.probes_requested;
  c.measurement.status = c.status.status_name;
  std::vector<std::uint64_t> ids;
  ids.reserve(c.answers.size());
  for (const ProbeAnswer& a : c.answers) ids.push_back(a.probe);
  // The limits are fitted once more because the loop may have used up the wait; the probe requests
  // still get at least MIN_REQUEST each. Repeated ids need no care here, as probes() removes them.
  limit_requests();
  c.probes = api.probes(ids);
  return c;
}

}  // namespace dns_propagation::atlas
