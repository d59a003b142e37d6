#include "quorcore/dnsq/poll.h"

#include "quorcore/dnsq.h"

namespace quorcore::dnsq::detail {

void wait_ready(std::span<Waiting> sockets, Clock::time_point deadline) {
  if (os::poll(sockets, deadline) >= 0) return;
  const int code = os::last_error();
  if (os::interrupted(code)) {
    for (Waiting& w : sockets) w.ready = false;
    return;
  }
  throw DnsError(os::error_text(code));
}

bool wait_for(os::Handle socket, Ready ready, Clock::time_point deadline) {
  Waiting one{socket, ready == Ready::to_read, ready == Ready::to_write};
  while (true) {
    wait_ready(std::span<Waiting>(&one, 1), deadline);
    if (one.ready) return true;
    // Woken by a signal, or a little before the deadline by the clock's
    // rounding: wait again for what is left.
    if (poll_wait_ms(deadline) == 0) return false;
  }
}

}  // namespace quorcore::dnsq::detail
