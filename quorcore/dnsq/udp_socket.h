// A UDP socket over IPv4 or IPv6, closed by its destructor on every path.
// The platform's socket API stays behind this header: udp_socket_posix.cpp
// and udp_socket_win.cpp implement it, and nothing else sees an #ifdef.
#pragma once

#include <array>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quorcore/dnsq.h"

namespace quorcore::dnsq::detail {

enum class Family { v4, v6 };

struct Endpoint {
  Family family = Family::v4;
  std::array<std::uint8_t, 16> address{};  // network order; only the first 4 bytes for IPv4
  std::uint16_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// An IP address literal, parsed strictly by the platform's inet_pton: IPv6
// when the text contains ':', otherwise IPv4. Throws DnsError with the
// platform's "invalid argument" text when it is not an address.
Endpoint endpoint_of(std::string_view ip, std::uint16_t port);

// The address in its usual written form, without the port.
std::string address_text(const Endpoint& endpoint);

// Whether a datagram from `from` comes from `asked`: the same port and the
// same 4 or 16 address bytes, an IPv4 peer seen as ::ffff:a.b.c.d included.
bool same_sender(const Endpoint& asked, const Endpoint& from);

// The description of a socket error code: strerror's on POSIX, and the same
// text on Windows for a Winsock code with a POSIX counterpart
// (portable_errors.h); FormatMessage's for the rest.
std::string os_error_text(int code);

struct Datagram {
  Bytes bytes;
  Endpoint from;
};

using Clock = std::chrono::steady_clock;

// A deadline `seconds` from now; no deadline (Clock::time_point::max()) for
// limits too long to matter, and now itself for a limit that is not positive.
inline Clock::time_point deadline_after(double seconds) {
  const auto now = Clock::now();
  if (!(seconds > 0)) return now;
  if (seconds > 1e9) return Clock::time_point::max();
  return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Milliseconds for poll() until `deadline`, rounded up so the wait never ends
// early; -1 for no deadline.
inline int poll_wait_ms(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

class UdpSocket {
 public:
  // The largest datagram kept; longer ones are cut to this size.
  static constexpr std::size_t MAX_DATAGRAM = 4096;

  // Throws DnsError with the platform's text when no socket can be opened.
  explicit UdpSocket(Family family);
  ~UdpSocket();
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  Family family() const { return family_; }
  // The platform's handle, for waiting on many sockets at once (poll.h).
  std::intptr_t handle() const { return handle_; }

  // Binds to a local address (port 0 picks a free one). Throws DnsError.
  void bind(const Endpoint& local);
  // The bound address and port. Throws DnsError.
  Endpoint local() const;

  // Fixes the socket's peer (connect(2) on a datagram socket): the system
  // then drops datagrams from anyone else and reports an ICMP
  // port-unreachable from the peer to the next receive, which fails at once
  // with the OS's text ("Connection refused"). Throws DnsError, e.g. for an
  // address family the machine has no route for.
  void connect(const Endpoint& peer);

  // Sends one datagram, waiting for room in the socket's buffer until
  // `deadline` at most. Returns false when the deadline came first; throws
  // DnsError for any other failure.
  bool send_to(const Endpoint& to, std::span<const std::uint8_t> bytes, Clock::time_point deadline);
  // The same to the connected peer.
  bool send(std::span<const std::uint8_t> bytes, Clock::time_point deadline);
  // Without a deadline: for test servers, whose sends never wait long.
  bool send_to(const Endpoint& to, std::span<const std::uint8_t> bytes) {
    return send_to(to, bytes, Clock::time_point::max());
  }

  // What receive_into took: the datagram's size in the buffer (cut to the
  // buffer's size), and its sender.
  struct Received {
    std::size_t size = 0;
    Endpoint from;
  };

  // The next datagram, into `buffer`, or no value when none came before
  // `deadline`. Throws DnsError for failures other than a time-out.
  std::optional<Received> receive_into(std::span<std::uint8_t> buffer, Clock::time_point deadline);

  // The next datagram if one is there already, without waiting: for a
  // caller that waits on many sockets at once. Throws DnsError as
  // receive_into does (a connected socket's "Connection refused" among them).
  std::optional<Received> try_receive_into(std::span<std::uint8_t> buffer);

  // The same into a datagram of its own, cut to `max_size` bytes.
  std::optional<Datagram> receive(Clock::time_point deadline, std::size_t max_size = MAX_DATAGRAM);

 private:
  void close() noexcept;

  Family family_;
  std::intptr_t handle_;  // a file descriptor, or a Winsock SOCKET
  bool connected_ = false;
};

// The same on every platform: receive_into does the platform's part.
inline std::optional<Datagram> UdpSocket::receive(Clock::time_point deadline,
                                                  std::size_t max_size) {
  Bytes buffer(max_size);
  const std::optional<Received> got = receive_into(buffer, deadline);
  if (!got) return std::nullopt;
  buffer.resize(got->size);
  return Datagram{std::move(buffer), got->from};
}

}  // namespace quorcore::dnsq::detail
