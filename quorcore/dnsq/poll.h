// Waiting on many sockets at once, for a caller that keeps many questions in
// flight from one thread. The platform's call stays behind this header:
// poll_posix.cpp (poll) and poll_win.cpp (select, which unlike WSAPoll before
// Windows 10 2004 also reports a connection that failed).
#pragma once

#include <cstdint>
#include <span>

#include "quorcore/dnsq/udp_socket.h"

namespace quorcore::dnsq::detail {

// One socket to wait on: its handle (UdpSocket::handle, TcpSocket::handle)
// and what it waits for. `ready` is set when the socket can be read or
// written as asked, or has an error for the next call on it to report.
struct Waiting {
  std::intptr_t handle = 0;
  bool read = false;
  bool write = false;
  bool ready = false;
};

// Waits until one of `sockets` is ready or `deadline` comes, and marks the
// ready ones. With no sockets, sleeps until `deadline`. May return early with
// none marked (a signal); the caller looks at the clock and waits again.
// Throws DnsError with the platform's text for a failure of the wait itself.
void wait_ready(std::span<Waiting> sockets, Clock::time_point deadline);

}  // namespace quorcore::dnsq::detail
