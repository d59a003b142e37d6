// A TCP socket over IPv4 or IPv6 for DNS over TCP (RFC 7766), closed by its
// destructor on every path. Written once over the OS layer (os_socket.h).
// The socket never blocks: each call either returns at once or waits on
// poll with the time left until its deadline. The listening half serves the
// tests' fake server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "quorcore/dnsq/endpoint.h"
#include "quorcore/dnsq/os_socket.h"
#include "quorcore/dnsq/poll.h"

namespace quorcore::dnsq::detail {

class TcpSocket {
 public:
  // Throws DnsError with the platform's text when no socket can be opened.
  explicit TcpSocket(Family family);
  // The same without throwing: no value, and the error's code in `code`
  // (which os::out_of_descriptors reads), when none can be opened.
  static std::optional<TcpSocket> open(Family family, int& code);
  ~TcpSocket() { os::close(handle_); }
  TcpSocket(TcpSocket&& other) noexcept
      : family_(other.family_), handle_(std::exchange(other.handle_, os::NO_HANDLE)) {}
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // The platform's handle, for waiting on many sockets at once (poll.h).
  os::Handle handle() const { return handle_; }

  // Connects to `peer` in steps, for a caller that waits on many sockets at
  // once: start_connect returns true when the connection is made at once,
  // false while it goes on (wait for the socket to be writable, then call
  // finish_connect, which throws DnsError with the OS's text when it
  // failed: a refusal, say). start_connect throws DnsError likewise.
  bool start_connect(const Endpoint& peer);
  void finish_connect();
  // One write or read without waiting: how many bytes went or came (0 from
  // try_read when the peer closed), or no value when the socket is not
  // ready. Throw DnsError for a failure.
  std::optional<std::size_t> try_write(std::span<const std::uint8_t> bytes);
  std::optional<std::size_t> try_read(std::span<std::uint8_t> buffer);

  // Writes all of `bytes`. Returns false when `deadline` came first; throws
  // DnsError for a failure (a reset connection, say).
  bool write_all(std::span<const std::uint8_t> bytes, Clock::time_point deadline);

  // Reads what has arrived, up to the buffer's size, waiting for at least one
  // byte: how many came, 0 when the peer closed the connection, or no value
  // when `deadline` came first. Throws DnsError for a failure.
  std::optional<std::size_t> read_some(std::span<std::uint8_t> buffer, Clock::time_point deadline);

  // For servers: bind to a local address (port 0 picks a free one), listen,
  // and take the next connection, or no value when none came before
  // `deadline`. Throw DnsError.
  void bind(const Endpoint& local);
  void listen();
  std::optional<TcpSocket> accept(Clock::time_point deadline);
  Endpoint local() const;

 private:
  TcpSocket(Family family, os::Handle handle) : family_(family), handle_(handle) {}

  Family family_;
  os::Handle handle_;
};

}  // namespace quorcore::dnsq::detail
