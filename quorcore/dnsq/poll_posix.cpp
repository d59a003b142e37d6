// poll(2) behind wait_ready.
#ifndef _WIN32

#include <poll.h>

#include <cerrno>
#include <vector>

#include "quorcore/dnsq/poll.h"

namespace quorcore::dnsq::detail {

void wait_ready(std::span<Waiting> sockets, Clock::time_point deadline) {
  std::vector<pollfd> fds;
  fds.reserve(sockets.size());
  for (const Waiting& w : sockets) {
    const short events = static_cast<short>((w.read ? POLLIN : 0) | (w.write ? POLLOUT : 0));
    fds.push_back({static_cast<int>(w.handle), events, 0});
  }
  const int ready = ::poll(fds.data(), fds.size(), poll_wait_ms(deadline));
  if (ready < 0) {
    if (errno == EINTR) return;
    throw DnsError(os_error_text(errno));
  }
  for (std::size_t i = 0; i < sockets.size(); ++i)
    // POLLERR and POLLHUP come whatever was asked: an ICMP port-unreachable
    // on a connected UDP socket, a refused or reset connection. The next
    // call on the socket reports them.
    sockets[i].ready = (fds[i].revents & (POLLIN | POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

}  // namespace quorcore::dnsq::detail

#endif  // _WIN32
