// Deadlines, and waiting for sockets until one: many at once, for a caller
// that keeps many questions in flight from one thread, or one, for a socket
// call that must wait. Written once over the OS layer's poll (os_socket.h).
#pragma once

#include <chrono>
#include <climits>
#include <span>

#include "quorcore/dnsq/os_socket.h"

namespace quorcore::dnsq::detail {

using Clock = std::chrono::steady_clock;

// A deadline `seconds` from now; no deadline (Clock::time_point::max()) for
// limits too long to matter, and now itself for a limit that is not positive.
inline Clock::time_point deadline_after(double seconds) {
  const auto now = Clock::now();
  if (!(seconds > 0)) return now;
  if (seconds > 1e9) return Clock::time_point::max();
  return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Milliseconds for poll() until `deadline`, rounded up so the wait never ends
// early; -1 for no deadline.
inline int poll_wait_ms(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Waits until one of `sockets` (Waiting, os_socket.h: each handle from
// UdpSocket::handle or TcpSocket::handle) is ready or `deadline` comes, and
// marks the ready ones. With no sockets, sleeps until `deadline`. May return
// early with none marked (a signal); the caller looks at the clock and waits
// again. Throws DnsError with the platform's text for a failure of the wait
// itself.
void wait_ready(std::span<Waiting> sockets, Clock::time_point deadline);

enum class Ready { to_read, to_write };

// Waits until one socket is ready as asked (or has an error for the next
// call on it to report). False when `deadline` came first; throws as
// wait_ready does.
bool wait_for(os::Handle socket, Ready ready, Clock::time_point deadline);

}  // namespace quorcore::dnsq::detail
