/*
 * Runs each socket operation as a loop around one OS call: an interrupted call is repeated, one
 * that would block gives no value or waits, and other errors throw. write_all, read_some and
 * accept try first and call wait_for only when the socket is not ready, so work that can be done
 * at once succeeds even after the deadline.
 */
#include "quorcore/dnsq/tcp_socket.h"

#include "quorcore/dnsq.h"

namespace quorcore::dnsq::detail {
namespace {

// Throws the plain DnsError, whatever the code; a caller that must tell a lack of descriptors
// apart uses open and its code instead.
[[noreturn]] void fail(int code) {
  throw DnsError(os::error_text(code));
}

}  // namespace

TcpSocket::TcpSocket(Family family) : family_(family), handle_(os::open(family, os::Kind::tcp)) {
  if (handle_ == os::NO_HANDLE) fail(os::last_error());
}

std::optional<TcpSocket> TcpSocket::open(Family family, int& code) {
  const os::Handle handle = os::open(family, os::Kind::tcp);
  if (handle == os::NO_HANDLE) {
    // Set only on failure; on success the caller's variable keeps its old value.
    code = os::last_error();
    return std::nullopt;
  }
  return TcpSocket(family, handle);
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  // Without this test a move onto itself would close the handle it is meant to keep.
  if (this != &other) {
    os::close(handle_);
    family_ = other.family_;
    handle_ = std::exchange(other.handle_, os::NO_HANDLE);
  }
  return *this;
}

bool TcpSocket::start_connect(const Endpoint& peer) {
  if (os::connect(handle_, peer)) return true;
  // The error code is read right after the failed call, before another call can replace it.
  if (const int code = os::last_error(); !os::in_progress(code)) fail(code);
  return false;
}

void TcpSocket::finish_connect() {
  // A socket also turns writable when its connection failed, so the outcome has to be asked for.
  if (const int code = os::connect_error(handle_); code != 0) fail(code);
}

std::optional<std::size_t> TcpSocket::try_write(std::span<const std::uint8_t> bytes) {
  while (true) {
    const std::ptrdiff_t sent = os::send(handle_, bytes);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    const int code = os::last_error();
    if (os::interrupted(code)) continue;
    if (os::would_block(code)) return std::nullopt;
    fail(code);
  }
}

std::optional<std::size_t> TcpSocket::try_read(std::span<std::uint8_t> buffer) {
  while (true) {
    const std::ptrdiff_t got = os::recv(handle_, buffer);
    if (got >= 0) return static_cast<std::size_t>(got);
    const int code = os::last_error();
    if (os::interrupted(code)) continue;
    if (os::would_block(code)) return std::nullopt;
    fail(code);
  }
}

bool TcpSocket::write_all(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (const std::optional<std::size_t> sent = try_write(bytes)) {
      // A write may take only part: if 200 of 300 bytes go, the next round sends the last 100.
      bytes = bytes.subspan(*sent);
      continue;
    }
    // On false some bytes may already be on the stream, so a new message cannot simply follow on
    // this connection.
    if (!wait_for(handle_, Ready::to_write, deadline)) return false;
  }
  return true;
}

std::optional<std::size_t> TcpSocket::read_some(std::span<std::uint8_t> buffer,
                                                Clock::time_point deadline) {
  while (true) {
    if (const std::optional<std::size_t> got = try_read(buffer)) return got;
    if (!wait_for(handle_, Ready::to_read, deadline)) return std::nullopt;
  }
}

void TcpSocket::bind(const Endpoint& local) {
  // Test servers come and go on the same ports; TIME_WAIT must not stop them.
  os::reuse_address(handle_);
  if (!os::bind(handle_, local)) fail(os::last_error());
}

void TcpSocket::listen() {
  if (!os::listen(handle_)) fail(os::last_error());
}

std::optional<TcpSocket> TcpSocket::accept(Clock::time_point deadline) {
  while (true) {
    const os::Handle accepted = os::accept(handle_);
    if (accepted != os::NO_HANDLE) return TcpSocket(family_, accepted);
    const int code = os::last_error();
    // A peer that gave up before it was accepted is no failure of the listener; the next one is
    // tried.
    if (os::interrupted(code) || os::connection_aborted(code)) continue;
    if (!os::would_block(code)) fail(code);
    if (!wait_for(handle_, Ready::to_read, deadline)) return std::nullopt;
  }
}

Endpoint TcpSocket::local() const {
  Endpoint out;
  // After a bind to port 0 this is how the caller learns the port it got.
  if (!os::local_address(handle_, out)) fail(os::last_error());
  return out;
}

}  // namespace quorcore::dnsq::detail
