/*
 * Fits the wanted number of questions to the limit on open files. in_flight_bound only calculates,
 * while bounded_in_flight reads the limit, tries the raise that the calculation asks for, and
 * calculates again when the raise fails.
 */
#include "tools/dns_propagation/cli/descriptors.h"

#include <algorithm>

namespace dns_propagation::cli {

InFlightBound in_flight_bound(std::size_t wanted, DescriptorLimit limit) {
  const std::uint64_t needed = std::uint64_t{wanted} + KEPT_DESCRIPTORS;
  if (limit.soft >= needed) return {wanted, std::nullopt};
  if (limit.hard >= needed) return {wanted, needed};
  // A hard limit of 16 or less would make the unsigned subtraction wrap or give zero, so one
  // question is allowed even then. With 500 wanted and a hard limit of 256, room is 240.
  const std::uint64_t room = limit.hard > KEPT_DESCRIPTORS ? limit.hard - KEPT_DESCRIPTORS : 1;
  InFlightBound bound;
  bound.in_flight = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, room));
  if (limit.hard > limit.soft) bound.raise_to = limit.hard;
  return bound;
}

std::size_t bounded_in_flight(std::size_t wanted, const Descriptors& descriptors,
                              const std::function<void(const std::string& line)>& lowered) {
  if (!descriptors.limit) return wanted;
  std::optional<DescriptorLimit> limit = descriptors.limit();
  if (!limit) return wanted;
  InFlightBound bound = in_flight_bound(wanted, *limit);
  if (bound.raise_to && !(descriptors.raise && descriptors.raise(*bound.raise_to))) {
    // Not raised after all: what the limit in force leaves.
    limit->hard = limit->soft;
    bound = in_flight_bound(wanted, *limit);
  } else if (bound.raise_to) {
    // The message below quotes soft, so it has to hold the limit now in force.
    limit->soft = *bound.raise_to;
  }
  if (bound.in_flight < wanted && lowered)
    lowered("--concurrency " + std::to_string(wanted) + " lowered to " +
            std::to_string(bound.in_flight) + ": this process may open at most " +
            std::to_string(limit->soft) + " files (ulimit -n)");
  return bound.in_flight;
}

}  // namespace dns_propagation::cli
