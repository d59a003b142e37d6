// POSIX sockets behind UdpSocket.
#ifndef _WIN32

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "quorcore/dnsq/sockaddr.h"
#include "quorcore/dnsq/udp_socket.h"

namespace quorcore::dnsq::detail {
namespace {

[[noreturn]] void fail(int code) {
  throw DnsError(os_error_text(code));
}

int fd_of(std::intptr_t handle) {
  return static_cast<int>(handle);
}

bool is_timeout(int code) {
  return code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT;
}

using SockAddr = SockAddrOf<socklen_t>;

SockAddr to_sockaddr(const Endpoint& e) {
  return sockaddr_of<socklen_t>(e);
}

// One datagram, to `to` or with no address to the connected peer. The send
// does not block: a datagram socket nearly always has room, so the common
// case costs one call, and only a full buffer waits, until `deadline`.
bool send_bounded(int fd, std::span<const std::uint8_t> bytes, const sockaddr* to,
                  socklen_t to_length, Clock::time_point deadline) {
  while (true) {
    if (::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT, to, to_length) >= 0) return true;
    if (errno == EINTR) continue;
    if (!is_timeout(errno)) fail(errno);
    while (true) {
      pollfd pfd{fd, POLLOUT, 0};
      const int ready = ::poll(&pfd, 1, poll_wait_ms(deadline));
      if (ready > 0) break;
      if (ready < 0 && errno != EINTR) fail(errno);
      if (ready == 0 && poll_wait_ms(deadline) == 0) return false;
    }
  }
}

}  // namespace

std::string os_error_text(int code) {
  return std::system_category().message(code);
}

Endpoint endpoint_of(std::string_view ip, std::uint16_t port) {
  std::optional<Endpoint> e = parse_endpoint(ip, port);
  if (!e) fail(EINVAL);
  return *e;
}

std::string address_text(const Endpoint& e) {
  return format_address(e);
}

UdpSocket::UdpSocket(Family family) : family_(family), handle_(-1) {
  int type = SOCK_DGRAM;
#ifdef SOCK_CLOEXEC
  type |= SOCK_CLOEXEC;
#endif
  const int fd = ::socket(family == Family::v6 ? AF_INET6 : AF_INET, type, 0);
  if (fd < 0) fail(errno);
  handle_ = fd;
#ifndef SOCK_CLOEXEC
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
}

UdpSocket::~UdpSocket() {
  close();
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : family_(other.family_), handle_(other.handle_), connected_(other.connected_) {
  other.handle_ = -1;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    close();
    family_ = other.family_;
    handle_ = other.handle_;
    connected_ = other.connected_;
    other.handle_ = -1;
  }
  return *this;
}

void UdpSocket::close() noexcept {
  if (handle_ >= 0) ::close(fd_of(handle_));
  handle_ = -1;
}

void UdpSocket::bind(const Endpoint& local) {
  SockAddr addr = to_sockaddr(local);
  if (::bind(fd_of(handle_), addr.get(), addr.length) != 0) fail(errno);
}

Endpoint UdpSocket::local() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
    fail(errno);
  return from_sockaddr(storage);
}

void UdpSocket::connect(const Endpoint& peer) {
  SockAddr addr = to_sockaddr(peer);
  if (::connect(fd_of(handle_), addr.get(), addr.length) != 0) fail(errno);
  connected_ = true;
}

bool UdpSocket::send_to(const Endpoint& to, std::span<const std::uint8_t> bytes,
                        Clock::time_point deadline) {
  SockAddr addr = to_sockaddr(to);
  return send_bounded(fd_of(handle_), bytes, addr.get(), addr.length, deadline);
}

bool UdpSocket::send(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
  return send_bounded(fd_of(handle_), bytes, nullptr, 0, deadline);
}

std::optional<UdpSocket::Received> UdpSocket::receive_into(std::span<std::uint8_t> buffer,
                                                           Clock::time_point deadline) {
  while (true) {
    pollfd pfd{fd_of(handle_), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, poll_wait_ms(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (ready == 0) {
      if (poll_wait_ms(deadline) == 0) return std::nullopt;
      continue;  // woke a little before the deadline
    }
    if (std::optional<Received> got = try_receive_into(buffer)) return got;
  }
}

std::optional<UdpSocket::Received> UdpSocket::try_receive_into(std::span<std::uint8_t> buffer) {
  while (true) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // Without MSG_TRUNC a longer datagram is cut to the buffer, and the rest
    // of it is discarded (POSIX recvfrom).
    const ssize_t got = ::recvfrom(fd_of(handle_), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&storage), &length);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
      // An unconnected socket is not told of ICMP port-unreachable (Linux
      // queues those only with IP_RECVERR), so a closed port waits out the
      // limit there; a connected one hears of it here, as ECONNREFUSED.
      fail(errno);
    }
    return Received{static_cast<std::size_t>(got), from_sockaddr(storage)};
  }
}

}  // namespace quorcore::dnsq::detail

#endif  // _WIN32
