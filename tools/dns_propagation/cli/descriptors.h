// How many questions a run over a list may have in flight, as the
// process's limit on open files allows: each question holds one socket
// while it is under way (its UDP socket, or its TCP one after truncation),
// and the program keeps a few descriptors of its own. The limit is raised
// as far as the system lets when the run needs more; when it cannot be,
// the run asks fewer at once and says so, rather than have questions fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace dns_propagation::cli {

// RLIMIT_NOFILE: the limit in force and the highest it may be raised to.
struct DescriptorLimit {
  std::uint64_t soft = 0, hard = 0;
};

// Descriptors kept for the program's own use beside its questions: the
// standard streams, the list and its reader's wake-up pipe, the files read
// while a round starts (resolv.conf, the resolvers file), and room to spare.
inline constexpr std::size_t KEPT_DESCRIPTORS = 16;

// What the limit makes of `wanted` questions in flight: as many when the
// limit has room for them beside KEPT_DESCRIPTORS (raised to `raise_to`
// when that takes raising it), else what the highest limit leaves, and at
// least one.
struct InFlightBound {
  std::size_t in_flight = 0;
  std::optional<std::uint64_t> raise_to;
};
InFlightBound in_flight_bound(std::size_t wanted, DescriptorLimit limit);

// The process's own limit, and raising its soft limit; no limit on Windows,
// where sockets are not counted against one (and the wait on them takes
// more than MAX_CONCURRENCY: os_socket_win.cpp).
std::optional<DescriptorLimit> descriptor_limit();
bool raise_descriptor_limit(std::uint64_t soft);

// The two as a run uses them, so that tests can bring their own.
struct Descriptors {
  std::function<std::optional<DescriptorLimit>()> limit;
  std::function<bool(std::uint64_t soft)> raise;
};

// The questions in flight that a run over a list may have for `wanted`
// (--concurrency), raising the limit when it can; `lowered` gets the line
// that says so when it must ask fewer. Without a limit, `wanted`.
std::size_t bounded_in_flight(std::size_t wanted, const Descriptors& descriptors,
                              const std::function<void(const std::string& line)>& lowered);

}  // namespace dns_propagation::cli
