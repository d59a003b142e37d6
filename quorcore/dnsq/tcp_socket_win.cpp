// Winsock behind TcpSocket.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Winsock's headers must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <climits>

#include "quorcore/dnsq/sockaddr.h"
#include "quorcore/dnsq/tcp_socket.h"
#include "quorcore/dnsq/winsock.h"

namespace quorcore::dnsq::detail {
namespace {

// Takes the code as an argument because WSAGetLastError() is per thread and a later Winsock call
// may replace it, so callers read it straight after the call that failed.
[[noreturn]] void fail(int code) {
  throw DnsError(os_error_text(code));
}

SOCKET sock_of(std::intptr_t handle) {
  return static_cast<SOCKET>(handle);
}

// The handle of a socket that owns nothing, as after a move or close(). Cast back by sock_of it
// equals INVALID_SOCKET again, which is what close() tests.
constexpr std::intptr_t NO_SOCKET = static_cast<std::intptr_t>(INVALID_SOCKET);

// Waits until `s` is ready for `events`, or has an error for the next call
// to report. False when `deadline` came first.
bool wait_for(SOCKET s, SHORT events, Clock::time_point deadline) {
  while (true) {
    WSAPOLLFD pfd{s, events, 0};
    const int ready = WSAPoll(&pfd, 1, poll_wait_ms(deadline));
    if (ready == SOCKET_ERROR) fail(WSAGetLastError());
    if (ready > 0) return true;
    // WSAPoll returning 0 is not taken as the deadline by itself. The time left is worked out
    // again, and a wait that ended a little early goes round once more.
    if (poll_wait_ms(deadline) == 0) return false;
  }
}

void make_nonblocking(SOCKET s) {
  u_long on = 1;
  if (ioctlsocket(s, FIONBIO, &on) != 0) fail(WSAGetLastError());
}

// Winsock takes lengths as int, so a longer span is cut to INT_MAX bytes. Nothing is lost by that:
// the callers return the count really moved, and write_all loops over the rest.
int clamp_size(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

using SockAddr = SockAddrOf<int>;

}  // namespace

TcpSocket::TcpSocket(Family family) : family_(family), handle_(NO_SOCKET) {
  start_winsock();
  const SOCKET s = WSASocketW(family == Family::v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP,
                              nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) fail(WSAGetLastError());
  handle_ = static_cast<std::intptr_t>(s);
  // The destructor does not run for an object whose constructor throws, so the new socket has to
  // be closed here.
  try {
    make_nonblocking(s);
  } catch (...) {
    close();
    throw;
  }
}

TcpSocket::~TcpSocket() {
  close();
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : family_(other.family_), handle_(other.handle_) {
  // Leaves one owner. Otherwise both destructors would close the same handle, and the second could
  // hit an unrelated socket that had been given the same value.
  other.handle_ = NO_SOCKET;
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    close();
    family_ = other.family_;
    handle_ = other.handle_;
    other.handle_ = NO_SOCKET;
  }
  return *this;
}

void TcpSocket::close() noexcept {
  if (sock_of(handle_) != INVALID_SOCKET) closesocket(sock_of(handle_));
  handle_ = NO_SOCKET;
}

// True when the connection is made at once, false while it is still under way. After false, the
// caller waits for the socket to become ready and then asks finish_connect() for the outcome.
bool TcpSocket::start_connect(const Endpoint& peer) {
  SockAddr addr = sockaddr_of<int>(peer);
  if (::connect(sock_of(handle_), addr.get(), addr.length) == 0) return true;
  if (const int code = WSAGetLastError(); code != WSAEWOULDBLOCK) fail(code);
  return false;
}

void TcpSocket::finish_connect() {
  // SO_ERROR holds the outcome of the attempt. It is also 0 while the attempt is still running, so
  // this proves nothing before the socket has reported ready.
  int error = 0;
  int length = sizeof error;
  if (getsockopt(sock_of(handle_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                 &length) != 0)
    fail(WSAGetLastError());
  if (error != 0) fail(error);
}

bool TcpSocket::connect(const Endpoint& peer, Clock::time_point deadline) {
  if (start_connect(peer)) return true;
  const SOCKET s = sock_of(handle_);
  // select rather than WSAPoll: before Windows 10 2004, WSAPoll does not
  // report a connection that failed, and the wait would run out instead.
  while (true) {
    // select overwrites the sets with its result, so they are filled again on each round. Winsock
    // reports a made connection in the write set and a failed one in the except set.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    const int ms = poll_wait_ms(deadline);
    timeval tv{};
    // A negative wait means no limit, but a timeval needs a number: 2147483 seconds, nearly 25
    // days, after which the loop goes round again. A wait of 1500 ms becomes 1 s and 500000 µs.
    tv.tv_sec = ms < 0 ? INT_MAX / 1000 : ms / 1000;
    tv.tv_usec = ms < 0 ? 0 : (ms % 1000) * 1000;
    const int ready = select(0, nullptr, &writable, &failed, &tv);
    if (ready == SOCKET_ERROR) fail(WSAGetLastError());
    if (FD_ISSET(s, &failed)) {
      int error = 0;
      int length = sizeof error;
      getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
      // The except set already says that the attempt failed, so this throws even when SO_ERROR
      // gives no reason.
      fail(error != 0 ? error : WSAECONNREFUSED);
    }
    if (FD_ISSET(s, &writable)) return true;
    if (poll_wait_ms(deadline) == 0) return false;
  }
}

// May take only part of `bytes`, and the count tells how much. No value means that the send buffer
// is full.
std::optional<std::size_t> TcpSocket::try_write(std::span<const std::uint8_t> bytes) {
  while (true) {
    const int sent = send(sock_of(handle_), reinterpret_cast<const char*>(bytes.data()),
                          clamp_size(bytes.size()), 0);
    if (sent != SOCKET_ERROR) return static_cast<std::size_t>(sent);
    const int code = WSAGetLastError();
    if (code == WSAEINTR) continue;
    if (code == WSAEWOULDBLOCK) return std::nullopt;
    fail(code);
  }
}

std::optional<std::size_t> TcpSocket::try_read(std::span<std::uint8_t> buffer) {
  while (true) {
    const int got = recv(sock_of(handle_), reinterpret_cast<char*>(buffer.data()),
                         clamp_size(buffer.size()), 0);
    // A count of 0 for a non-empty buffer means the peer has finished sending, unlike no value,
    // which means nothing has arrived yet.
    if (got != SOCKET_ERROR) return static_cast<std::size_t>(got);
    const int code = WSAGetLastError();
    if (code == WSAEINTR) continue;
    if (code == WSAEWOULDBLOCK) return std::nullopt;
    fail(code);
  }
}

bool TcpSocket::write_all(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    // Writes before it looks at the deadline, so a late call still sends what fits. With 10 bytes
    // and 4 taken, the next round offers the last 6. After false, some bytes may already have gone
    // out.
    if (const std::optional<std::size_t> sent = try_write(bytes)) {
      bytes = bytes.subspan(*sent);
      continue;
    }
    if (!wait_for(sock_of(handle_), POLLWRNORM, deadline)) return false;
  }
  return true;
}

std::optional<std::size_t> TcpSocket::read_some(std::span<std::uint8_t> buffer,
                                                Clock::time_point deadline) {
  while (true) {
    // The end of the stream comes back as a value of 0, which still counts as a result here and
    // ends the loop.
    if (const std::optional<std::size_t> got = try_read(buffer)) return got;
    if (!wait_for(sock_of(handle_), POLLRDNORM, deadline)) return std::nullopt;
  }
}

void TcpSocket::bind(const Endpoint& local) {
  SockAddr addr = sockaddr_of<int>(local);
  if (::bind(sock_of(handle_), addr.get(), addr.length) != 0) fail(WSAGetLastError());
}

void TcpSocket::listen() {
  if (::listen(sock_of(handle_), SOMAXCONN) != 0) fail(WSAGetLastError());
}

std::optional<TcpSocket> TcpSocket::accept(Clock::time_point deadline) {
  while (true) {
    const SOCKET s = ::accept(sock_of(handle_), nullptr, nullptr);
    if (s != INVALID_SOCKET) {
      // Wrapped before the next call, which may throw, so that the accepted socket is closed in
      // that case too.
      TcpSocket accepted(family_, static_cast<std::intptr_t>(s));
      make_nonblocking(s);
      return accepted;
    }
    const int code = WSAGetLastError();
    // WSAECONNRESET here concerns a client that gave up before it was accepted, not the listening
    // socket, so the next one is tried.
    if (code == WSAEINTR || code == WSAECONNRESET) continue;
    if (code != WSAEWOULDBLOCK) fail(code);
    if (!wait_for(sock_of(handle_), POLLRDNORM, deadline)) return std::nullopt;
  }
}

Endpoint TcpSocket::local() const {
  // sockaddr_storage has room for an address of either family. After a bind to port 0, the result
  // carries the port that the system picked.
  sockaddr_storage storage{};
  int length = sizeof storage;
  if (::getsockname(sock_of(handle_), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    fail(WSAGetLastError());
  }
  return from_sockaddr(storage);
}

}  // namespace quorcore::dnsq::detail

#endif  // _WIN32
