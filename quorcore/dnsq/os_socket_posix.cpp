// POSIX sockets behind os_socket.h.
#ifndef _WIN32

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "quorcore/dnsq/os_socket.h"
#include "quorcore/dnsq/poll.h"
#include "quorcore/dnsq/sockaddr.h"

namespace quorcore::dnsq::detail::os {
namespace {

int fd_of(Handle socket) {
  return static_cast<int>(socket);
}

using SockAddr = SockAddrOf<socklen_t>;

// For systems without SOCK_CLOEXEC and SOCK_NONBLOCK (or accept4): the same
// two properties set afterwards. Closes `fd` and gives -1 when they cannot
// be set, keeping the error.
[[maybe_unused]] int finish_open(int fd) {
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    const int code = errno;
    ::close(fd);
    errno = code;
    return -1;
  }
  return fd;
}

#ifdef MSG_NOSIGNAL
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;
#endif

}  // namespace

Handle open(Family family, Kind kind) {
  const int domain = family == Family::v6 ? AF_INET6 : AF_INET;
  const int type = kind == Kind::udp ? SOCK_DGRAM : SOCK_STREAM;
#if defined(SOCK_CLOEXEC) && defined(SOCK_NONBLOCK)
  return ::socket(domain, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
#else
  return finish_open(::socket(domain, type, 0));
#endif
}

void close(Handle socket) {
  if (socket != NO_HANDLE) ::close(fd_of(socket));
}

int last_error() {
  return errno;
}

bool would_block(int code) {
  return code == EAGAIN || code == EWOULDBLOCK;
}

bool interrupted(int code) {
  return code == EINTR;
}

bool timed_out(int code) {
  return code == ETIMEDOUT;
}

bool out_of_descriptors(int code) {
  return code == EMFILE || code == ENFILE;
}

bool in_progress(int code) {
  // An interrupted connect goes on in the background too.
  return code == EINPROGRESS || code == EINTR;
}

bool connection_aborted(int code) {
  return code == ECONNABORTED;
}

std::string error_text(int code) {
  return std::system_category().message(code);
}

bool parse_address(std::string_view ip, std::uint16_t port, Endpoint& out) {
  const std::optional<Endpoint> parsed = parse_endpoint(ip, port);
  if (!parsed) {
    errno = EINVAL;
    return false;
  }
  out = *parsed;
  return true;
}

std::string address_text(const Endpoint& endpoint) {
  return format_address(endpoint);
}

bool bind(Handle socket, const Endpoint& local) {
  SockAddr addr = sockaddr_of<socklen_t>(local);
  return ::bind(fd_of(socket), addr.get(), addr.length) == 0;
}

bool reuse_address(Handle socket) {
  const int on = 1;
  return ::setsockopt(fd_of(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool local_address(Handle socket, Endpoint& out) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
    return false;
  out = from_sockaddr(storage);
  return true;
}

bool listen(Handle socket) {
  return ::listen(fd_of(socket), SOMAXCONN) == 0;
}

Handle accept(Handle listener) {
#ifdef __linux__
  return ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
#else
  return finish_open(::accept(fd_of(listener), nullptr, nullptr));
#endif
}

bool connect(Handle socket, const Endpoint& peer) {
  SockAddr addr = sockaddr_of<socklen_t>(peer);
  return ::connect(fd_of(socket), addr.get(), addr.length) == 0;
}

int connect_error(Handle socket) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd_of(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

void hear_port_unreachable(Handle) {
  // A connected datagram socket hears of it by itself (as ECONNREFUSED); an
  // unconnected one is not told (Linux queues such errors only with
  // IP_RECVERR), so a closed port waits out the limit there.
}

std::ptrdiff_t send(Handle socket, std::span<const std::uint8_t> bytes) {
  return ::send(fd_of(socket), bytes.data(), bytes.size(), SEND_FLAGS);
}

std::ptrdiff_t send_to(Handle socket, std::span<const std::uint8_t> bytes, const Endpoint& to) {
  SockAddr addr = sockaddr_of<socklen_t>(to);
  return ::sendto(fd_of(socket), bytes.data(), bytes.size(), SEND_FLAGS, addr.get(), addr.length);
}

std::ptrdiff_t recv(Handle socket, std::span<std::uint8_t> buffer) {
  return ::recv(fd_of(socket), buffer.data(), buffer.size(), 0);
}

std::ptrdiff_t recv_from(Handle socket, std::span<std::uint8_t> buffer, Endpoint& from) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  // Without MSG_TRUNC a longer datagram is cut to the buffer, and the rest
  // of it is discarded (POSIX recvfrom).
  const ssize_t got = ::recvfrom(fd_of(socket), buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&storage), &length);
  if (got >= 0) from = from_sockaddr(storage);
  return got;
}

std::ptrdiff_t recv_many(Handle socket, std::span<std::uint8_t> buffer, std::size_t slot,
                         std::span<Slot> got) {
  const std::size_t count = std::min(got.size(), slot == 0 ? 0 : buffer.size() / slot);
  if (count == 0) return 0;
#ifdef __linux__
  // One call for every reply that has come to a shared socket: what costs a
  // list of names its time is the kernel's work for each call.
  constexpr std::size_t MOST = 32;
  std::array<mmsghdr, MOST> messages;
  std::array<iovec, MOST> parts;
  std::array<sockaddr_storage, MOST> senders;
  const std::size_t n = std::min(count, MOST);
  for (std::size_t i = 0; i < n; ++i) {
    parts[i] = {buffer.data() + i * slot, slot};
    messages[i] = {};
    messages[i].msg_hdr.msg_name = &senders[i];
    messages[i].msg_hdr.msg_namelen = sizeof senders[i];
    messages[i].msg_hdr.msg_iov = &parts[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  const int taken =
      ::recvmmsg(fd_of(socket), messages.data(), static_cast<unsigned>(n), 0, nullptr);
  if (taken < 0) return -1;
  for (std::size_t i = 0; i < static_cast<std::size_t>(taken); ++i) {
    got[i].size = messages[i].msg_len;
    got[i].from = from_sockaddr(senders[i]);
  }
  return taken;
#else
  const std::ptrdiff_t size = recv_from(socket, buffer.first(slot), got[0].from);
  if (size < 0) return -1;
  got[0].size = static_cast<std::size_t>(size);
  return 1;
#endif
}

int poll(std::span<Waiting> sockets, std::chrono::steady_clock::time_point deadline) {
  // Kept between calls on each thread, to spare an allocation per wait.
  thread_local std::vector<pollfd> fds;
  fds.clear();
  for (const Waiting& w : sockets) {
    const short events = static_cast<short>((w.read ? POLLIN : 0) | (w.write ? POLLOUT : 0));
    fds.push_back({fd_of(w.handle), events, 0});
  }
  const int ready = ::poll(fds.data(), fds.size(), poll_wait_ms(deadline));
  if (ready < 0) return -1;
  for (std::size_t i = 0; i < sockets.size(); ++i)
    // POLLERR and POLLHUP come whatever was asked: an ICMP port-unreachable
    // on a connected UDP socket, a refused or reset connection. The next
    // call on the socket reports them.
    sockets[i].ready = (fds[i].revents & (POLLIN | POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0;
  return ready;
}

}  // namespace quorcore::dnsq::detail::os

#endif  // _WIN32
