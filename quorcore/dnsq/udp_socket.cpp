/*
 * Sends and receives UDP datagrams through the os:: calls on a handle that each UdpSocket owns,
 * and turns their error codes into DnsError. Both sends meet in send_bounded, which tries first
 * and waits only when the buffer is full, while receive and receive_into wait first and then read
 * through try_receive_into. Interrupted calls are repeated, and would-block or a system time-out
 * on a receive becomes an empty result. os::last_error() is read right after the failed call,
 * before another call can replace it.
 */
#include "quorcore/dnsq/udp_socket.h"

namespace quorcore::dnsq::detail {
namespace {

[[noreturn]] void fail(int code) {
  throw DnsError(os::error_text(code));
}

}  // namespace

UdpSocket::UdpSocket(Family family) : family_(family), handle_(os::open(family, os::Kind::udp)) {
  if (handle_ == os::NO_HANDLE) fail(os::last_error());
}

std::optional<UdpSocket> UdpSocket::open(Family family, int& code) {
  const os::Handle handle = os::open(family, os::Kind::udp);
  if (handle == os::NO_HANDLE) {
    // `code` is written only on this path, so it means something only when no socket came back.
    code = os::last_error();
    return std::nullopt;
  }
  return UdpSocket(family, handle);
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  // Without this test, assigning a socket to itself would close the handle it is about to keep.
  if (this != &other) {
    os::close(handle_);
    family_ = other.family_;
    handle_ = std::exchange(other.handle_, os::NO_HANDLE);
  }
  return *this;
}

void UdpSocket::bind(const Endpoint& local) {
  if (!os::bind(handle_, local)) fail(os::last_error());
}

Endpoint UdpSocket::local() const {
  Endpoint out;
  if (!os::local_address(handle_, out)) fail(os::last_error());
  return out;
}

void UdpSocket::connect(const Endpoint& peer) {
  if (!os::connect(handle_, peer)) fail(os::last_error());
  // Comes after the peer is fixed, so that a later receive can fail at once when nothing listens
  // there, instead of waiting out its deadline.
  os::hear_port_unreachable(handle_);
}

bool UdpSocket::send_to(const Endpoint& to, std::span<const std::uint8_t> bytes,
                        Clock::time_point deadline) {
  return send_bounded(&to, bytes, deadline);
}

bool UdpSocket::send(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
  return send_bounded(nullptr, bytes, deadline);
}

// A datagram socket nearly always has room, so the common case costs one
// call, and only a full buffer waits, until `deadline`.
bool UdpSocket::send_bounded(const Endpoint* to, std::span<const std::uint8_t> bytes,
                             Clock::time_point deadline) {
  while (true) {
    const std::ptrdiff_t sent =
        to != nullptr ? os::send_to(handle_, bytes, *to) : os::send(handle_, bytes);
    // Any count is success, 0 included, since an empty datagram is a valid one.
    if (sent >= 0) return true;
    const int code = os::last_error();
    if (os::interrupted(code)) continue;
    if (os::timed_out(code)) return false;
    if (!os::would_block(code)) fail(code);
    if (!wait_for(handle_, Ready::to_write, deadline)) return false;
  }
}

std::optional<UdpSocket::Received> UdpSocket::receive_into(std::span<std::uint8_t> buffer,
                                                           Clock::time_point deadline) {
  while (true) {
    if (!wait_for(handle_, Ready::to_read, deadline)) return std::nullopt;
    // A ready socket may still yield nothing, for instance when the system drops a datagram with a
    // bad checksum. The loop then waits again with the same deadline.
    if (std::optional<Received> got = try_receive_into(buffer)) return got;
  }
}

std::optional<UdpSocket::Received> UdpSocket::try_receive_into(std::span<std::uint8_t> buffer) {
  while (true) {
    Received got;
    const std::ptrdiff_t size = os::recv_from(handle_, buffer, got.from);
    // Size 0 is an empty datagram that did arrive, and it is returned with its sender rather than
    // as no value.
    if (size >= 0) {
      got.size = static_cast<std::size_t>(size);
      return got;
    }
    const int code = os::last_error();
    if (os::interrupted(code)) continue;
    // A time-out of the system's own is as good as nothing there yet.
    if (os::would_block(code) || os::timed_out(code)) return std::nullopt;
    fail(code);
  }
}

std::size_t UdpSocket::try_receive_many(std::span<std::uint8_t> buffer, std::size_t slot,
                                        std::span<os::Slot> got) {
  while (true) {
    const std::ptrdiff_t count = os::recv_many(handle_, buffer, slot, got);
    if (count >= 0) return static_cast<std::size_t>(count);
    const int code = os::last_error();
    if (os::interrupted(code)) continue;
    if (os::would_block(code) || os::timed_out(code)) return 0;
    fail(code);
  }
}

std::optional<Datagram> UdpSocket::receive(Clock::time_point deadline, std::size_t max_size) {
  Bytes buffer(max_size);
  const std::optional<Received> got = receive_into(buffer, deadline);
  if (!got) return std::nullopt;
  // The buffer starts at `max_size` and shrinks to what came: with 4096 bytes and a 120-byte
  // datagram, 120 remain.
  buffer.resize(got->size);
  return Datagram{std::move(buffer), got->from};
}

}  // namespace quorcore::dnsq::detail
