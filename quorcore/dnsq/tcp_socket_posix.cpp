// POSIX sockets behind TcpSocket.
#ifndef _WIN32

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "quorcore/dnsq/sockaddr.h"
#include "quorcore/dnsq/tcp_socket.h"

namespace quorcore::dnsq::detail {
namespace {

[[noreturn]] void fail(int code) {
  throw DnsError(os_error_text(code));
}

// The handle holds a descriptor or -1, and both fit an int.
int fd_of(std::intptr_t handle) {
  return static_cast<int>(handle);
}

// POSIX lets the two codes differ, so both are tested.
bool would_block(int code) {
  return code == EAGAIN || code == EWOULDBLOCK;
}

// Waits until `fd` is ready for `events` (or has an error to report, which
// the next call on it then gives). False when `deadline` came first.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  // The timeout is worked out afresh on each round, so signals and early wake-ups do not push the
  // deadline back.
  while (true) {
    pollfd pfd{fd, events, 0};
    const int ready = ::poll(&pfd, 1, poll_wait_ms(deadline));
    if (ready > 0) return true;
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (poll_wait_ms(deadline) == 0) return false;
    // woke a little before the deadline
  }
}

// Unused where sockets are created and accepted with the flag already set. The old flags are read
// first so that only O_NONBLOCK is added.
[[maybe_unused]] void make_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) fail(errno);
}

int open_stream(Family family) {
  int type = SOCK_STREAM;
#if defined(SOCK_CLOEXEC) && defined(SOCK_NONBLOCK)
  // Set in the creating call, close-on-exec leaves no moment in which another thread's fork and
  // exec could inherit the descriptor.
  type |= SOCK_CLOEXEC | SOCK_NONBLOCK;
#endif
  const int fd = ::socket(family == Family::v6 ? AF_INET6 : AF_INET, type, 0);
  if (fd < 0) fail(errno);
#if !defined(SOCK_CLOEXEC) || !defined(SOCK_NONBLOCK)
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // No TcpSocket owns the descriptor yet, so a throw from here would leak it unless it is closed
  // first.
  try {
    make_nonblocking(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
#endif
  return fd;
}

#ifdef MSG_NOSIGNAL
// A peer that has closed must fail the write, not end the program.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;
#endif

using SockAddr = SockAddrOf<socklen_t>;

}  // namespace

TcpSocket::TcpSocket(Family family) : family_(family), handle_(open_stream(family)) {}

TcpSocket::~TcpSocket() {
  close();
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : family_(other.family_), handle_(other.handle_) {
  // The moved-from object must give up the descriptor, or both destructors would close it.
  other.handle_ = -1;
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    // Our own descriptor is closed before handle_ is overwritten, since nothing else remembers it.
    close();
    family_ = other.family_;
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

void TcpSocket::close() noexcept {
  if (handle_ >= 0) ::close(fd_of(handle_));
  // The -1 makes a second close do nothing. The kernel may already have given the same number to
  // another file, which a repeated close would hit.
  handle_ = -1;
}

bool TcpSocket::start_connect(const Endpoint& peer) {
  SockAddr addr = sockaddr_of<socklen_t>(peer);
  if (::connect(fd_of(handle_), addr.get(), addr.length) == 0) return true;
  // A non-blocking connect goes on in the background, an interrupted one too.
  if (errno != EINPROGRESS && errno != EINTR) fail(errno);
  return false;
}

void TcpSocket::finish_connect() {
  int error = 0;
  socklen_t length = sizeof error;
  // Two separate results: the return value tells whether the option could be read, and error holds
  // the outcome of the connection, 0 when it was made.
  if (::getsockopt(fd_of(handle_), SOL_SOCKET, SO_ERROR, &error, &length) != 0) fail(errno);
  if (error != 0) fail(error);
}

// start_connect and finish_connect with the wait between them. False means only that time ran out:
// the attempt is not cancelled, and goes on until the socket is closed.
bool TcpSocket::connect(const Endpoint& peer, Clock::time_point deadline) {
  if (start_connect(peer)) return true;
  if (!wait_for(fd_of(handle_), POLLOUT, deadline)) return false;
  finish_connect();
  return true;
}

std::optional<std::size_t> TcpSocket::try_write(std::span<const std::uint8_t> bytes) {
  while (true) {
    // The count may be less than bytes.size() when the send buffer is nearly full; write_all sends
    // the rest.
    const ssize_t sent = ::send(fd_of(handle_), bytes.data(), bytes.size(), SEND_FLAGS);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EINTR) continue;
    if (would_block(errno)) return std::nullopt;
    fail(errno);
  }
}

std::optional<std::size_t> TcpSocket::try_read(std::span<std::uint8_t> buffer) {
  while (true) {
    const ssize_t got = ::recv(fd_of(handle_), buffer.data(), buffer.size(), 0);
    // 0 means that the peer closed its side, provided the buffer is not empty: a read into an
    // empty one gives 0 too.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (would_block(errno)) return std::nullopt;
    fail(errno);
  }
}

bool TcpSocket::write_all(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (const std::optional<std::size_t> sent = try_write(bytes)) {
      bytes = bytes.subspan(*sent);
      continue;
    }
    // Reached only when the send buffer is full. Bytes sent in earlier rounds stay sent when this
    // returns false.
    if (!wait_for(fd_of(handle_), POLLOUT, deadline)) return false;
  }
  return true;
}

std::optional<std::size_t> TcpSocket::read_some(std::span<std::uint8_t> buffer,
                                                Clock::time_point deadline) {
  while (true) {
    // The read comes before the wait, so data that is already there is returned even when the
    // deadline has passed.
    if (const std::optional<std::size_t> got = try_read(buffer)) return got;
    if (!wait_for(fd_of(handle_), POLLIN, deadline)) return std::nullopt;
  }
}

void TcpSocket::bind(const Endpoint& local) {
  // The option has to be on before the bind below, which is the call that consults it.
  const int on = 1;
  // Test servers come and go on the same ports; TIME_WAIT must not stop them.
  ::setsockopt(fd_of(handle_), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  SockAddr addr = sockaddr_of<socklen_t>(local);
  if (::bind(fd_of(handle_), addr.get(), addr.length) != 0) fail(errno);
}

void TcpSocket::listen() {
  if (::listen(fd_of(handle_), SOMAXCONN) != 0) fail(errno);
}

std::optional<TcpSocket> TcpSocket::accept(Clock::time_point deadline) {
  while (true) {
#ifdef __linux__
    // On Linux an accepted socket does not inherit O_NONBLOCK from the listener, so both flags are
    // asked for again here.
    const int fd = ::accept4(fd_of(handle_), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
#else
    const int fd = ::accept(fd_of(handle_), nullptr, nullptr);
#endif
    if (fd >= 0) {
      // Takes ownership at once, so that the descriptor is closed if make_nonblocking throws.
      TcpSocket accepted(family_, fd);
#ifndef __linux__
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      make_nonblocking(fd);
#endif
      return accepted;
    }
    // ECONNABORTED concerns one connection that ended while still in the queue; the listener goes
    // on to the next.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (!would_block(errno)) fail(errno);
    if (!wait_for(fd_of(handle_), POLLIN, deadline)) return std::nullopt;
  }
}

Endpoint TcpSocket::local() const {
  // Large enough for an address of either family; from_sockaddr then goes by the family the kernel
  // filled in.
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
    fail(errno);
  return from_sockaddr(storage);
}

}  // namespace quorcore::dnsq::detail

#endif  // _WIN32
