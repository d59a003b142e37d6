// A UDP socket over IPv4 or IPv6, closed by its destructor on every path.
// Written once over the OS layer (os_socket.h); nothing here sees an #ifdef.
// The socket never blocks: every wait is a poll with the time left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "quorcore/dnsq.h"
#include "quorcore/dnsq/endpoint.h"
#include "quorcore/dnsq/os_socket.h"
#include "quorcore/dnsq/poll.h"

namespace quorcore::dnsq::detail {

struct Datagram {
  Bytes bytes;
  Endpoint from;
};

class UdpSocket {
 public:
  // The largest datagram kept; longer ones are cut to this size.
  static constexpr std::size_t MAX_DATAGRAM = 4096;

  // Throws DnsError with the platform's text when no socket can be opened.
  explicit UdpSocket(Family family);
  // The same without throwing: no value, and the error's code in `code`
  // (which os::out_of_descriptors reads), when none can be opened.
  static std::optional<UdpSocket> open(Family family, int& code);
  ~UdpSocket() { os::close(handle_); }
  UdpSocket(UdpSocket&& other) noexcept
      : family_(other.family_), handle_(std::exchange(other.handle_, os::NO_HANDLE)) {}
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  Family family() const { return family_; }
  // The platform's handle, for waiting on many sockets at once (poll.h).
  os::Handle handle() const { return handle_; }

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

  // Every datagram there already, up to `got.size()` of them, each into its
  // own `slot` bytes of `buffer` (os::recv_many): how many came, 0 when none
  // had. Throws DnsError as try_receive_into does.
  std::size_t try_receive_many(std::span<std::uint8_t> buffer, std::size_t slot,
                               std::span<os::Slot> got);

  // The same into a datagram of its own, cut to `max_size` bytes.
  std::optional<Datagram> receive(Clock::time_point deadline, std::size_t max_size = MAX_DATAGRAM);

 private:
  UdpSocket(Family family, os::Handle handle) : family_(family), handle_(handle) {}

  // One datagram to `to`, or with none to the connected peer.
  bool send_bounded(const Endpoint* to, std::span<const std::uint8_t> bytes,
                    Clock::time_point deadline);

  Family family_;
  os::Handle handle_;
};

}  // namespace quorcore::dnsq::detail
