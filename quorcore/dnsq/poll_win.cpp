// select behind wait_ready on Windows.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Winsock's fd_set is an array of handles, not a bit map: its size bounds how
// many sockets one wait takes, not which. Room for the most questions a
// caller keeps in flight.
#define FD_SETSIZE 4096
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <climits>
#include <memory>

#include "quorcore/dnsq/poll.h"
#include "quorcore/dnsq/select_until.h"
#include "quorcore/precise_wait.h"

namespace quorcore::dnsq::detail {

void wait_ready(std::span<Waiting> sockets, Clock::time_point deadline) {
  if (sockets.empty()) {
    // select refuses to wait on nothing.
    quorcore::platform::sleep_until(deadline);
    return;
  }
  if (sockets.size() > FD_SETSIZE) throw DnsError(os_error_text(WSAEINVAL));
  // Three sets of FD_SETSIZE handles are too big for the stack.
  const auto readable = std::make_unique<fd_set>();
  const auto writable = std::make_unique<fd_set>();
  const auto failed = std::make_unique<fd_set>();
  FD_ZERO(readable.get());
  FD_ZERO(writable.get());
  FD_ZERO(failed.get());
  for (const Waiting& w : sockets) {
    const SOCKET s = static_cast<SOCKET>(w.handle);
    if (w.read) FD_SET(s, readable.get());
    // A connection that failed shows in the failed set, not as writable.
    if (w.write) {
      FD_SET(s, writable.get());
      FD_SET(s, failed.get());
    }
  }
  if (select_until(readable.get(), writable.get(), failed.get(), deadline) == SOCKET_ERROR)
    throw DnsError(os_error_text(WSAGetLastError()));
  for (Waiting& w : sockets) {
    const SOCKET s = static_cast<SOCKET>(w.handle);
    w.ready =
        FD_ISSET(s, readable.get()) || FD_ISSET(s, writable.get()) || FD_ISSET(s, failed.get());
  }
}

}  // namespace quorcore::dnsq::detail

#endif  // _WIN32
