#include "tests/support/fake_dns_server.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "quorcore/dnsq/tcp_socket.h"
#include "quorcore/dnsq/udp_socket.h"

namespace dns_test {
namespace {

using quorcore::dnsq::detail::Clock;
using quorcore::dnsq::detail::endpoint_of;
using quorcore::dnsq::detail::TcpSocket;
using quorcore::dnsq::detail::UdpSocket;

// How often the server thread looks at the stop flag while idle.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);
// Large enough for any UDP datagram, so the server never cuts a query.
constexpr std::size_t MAX_QUERY = 65536;
// How long the TCP thread waits for a client to send its whole query.
constexpr auto QUERY_READ_LIMIT = std::chrono::seconds(5);
// Attempts at finding a port number that is free for both UDP and TCP.
constexpr int PORT_ATTEMPTS = 50;

// Reads exactly `out.size()` bytes; false when the client closed or stalled.
bool read_exactly(TcpSocket& connection, std::span<std::uint8_t> out, Clock::time_point deadline) {
  std::size_t have = 0;
  while (have < out.size()) {
    const auto got = connection.read_some(out.subspan(have), deadline);
    if (!got || *got == 0) return false;
    have += *got;
  }
  return true;
}

}  // namespace

std::vector<Send> reply(const Bytes& bytes) {
  return {Send{bytes}};
}
std::vector<Send> reply(const Reply& r) {
  return {Send{r.bytes()}};
}

TcpScript framed(const Bytes& message) {
  return {{Chunk{u16(static_cast<std::uint16_t>(message.size())) + message}}};
}

TcpScript framed_in_pieces(const Bytes& message, std::size_t piece, std::chrono::milliseconds gap) {
  const Bytes all = framed(message).writes.front().bytes;
  TcpScript script;
  for (std::size_t at = 0; at < all.size(); at += piece) {
    const std::size_t n = std::min(piece, all.size() - at);
    script.writes.push_back(Chunk{Bytes(all.begin() + static_cast<std::ptrdiff_t>(at),
                                        all.begin() + static_cast<std::ptrdiff_t>(at + n)),
                                  at == 0 ? std::chrono::milliseconds(0) : gap});
  }
  return script;
}

FakeDnsServer::FakeDnsServer(Handler handler, std::string address)
    : FakeDnsServer(std::move(handler), nullptr, std::move(address)) {}

FakeDnsServer::FakeDnsServer(Handler handler, TcpHandler tcp, std::string address)
    : handler_(std::move(handler)), tcp_handler_(std::move(tcp)), address_(std::move(address)) {
  const auto any_port = endpoint_of(address_, 0);
  for (int attempt = 0;; ++attempt) {
    socket_ = std::make_unique<UdpSocket>(any_port.family);
    socket_->bind(any_port);
    port_ = socket_->local().port;
    if (!tcp_handler_) break;
    // The client asks over TCP on the port it asked over UDP, so the
    // listener needs that same number; another TCP socket may hold it.
    try {
      listener_ = std::make_unique<TcpSocket>(any_port.family);
      listener_->bind(endpoint_of(address_, port_));
      listener_->listen();
      break;
    } catch (const quorcore::dnsq::DnsError&) {
      listener_.reset();
      if (attempt + 1 == PORT_ATTEMPTS) throw;
    }
  }
  thread_ = std::thread([this] { serve(); });
  if (listener_) tcp_thread_ = std::thread([this] { serve_tcp(); });
}

FakeDnsServer::~FakeDnsServer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_changed_.notify_all();
  thread_.join();
  if (tcp_thread_.joinable()) tcp_thread_.join();
}

bool FakeDnsServer::stopping() const {
  const std::lock_guard lock(mutex_);
  return stopping_;
}

void FakeDnsServer::record_error(std::string text) {
  const std::lock_guard lock(mutex_);
  errors_.push_back(std::move(text));
}

std::size_t FakeDnsServer::query_count() const {
  const std::lock_guard lock(mutex_);
  return queries_.size();
}

std::vector<Query> FakeDnsServer::queries() const {
  const std::lock_guard lock(mutex_);
  return queries_;
}

std::vector<std::string> FakeDnsServer::errors() const {
  const std::lock_guard lock(mutex_);
  return errors_;
}

bool FakeDnsServer::wait_or_stop(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !stop_changed_.wait_for(lock, delay, [this] { return stopping_; });
}

UdpSocket& FakeDnsServer::socket_for(const Send& s) {
  const auto family = socket_->family();
  switch (s.from) {
    case Source::server:
      return *socket_;
    case Source::other_port:
      if (!other_port_) {
        other_port_ = std::make_unique<UdpSocket>(family);
        other_port_->bind(endpoint_of(address_, 0));
      }
      return *other_port_;
    case Source::other_address:
      break;
  }
  auto& slot = other_addresses_[s.address];
  if (!slot) {
    slot = std::make_unique<UdpSocket>(family);
    // The same port number isolates the address check; another one will do
    // when it is taken.
    try {
      slot->bind(endpoint_of(s.address, port_));
    } catch (const quorcore::dnsq::DnsError&) {
      slot = std::make_unique<UdpSocket>(family);
      slot->bind(endpoint_of(s.address, 0));
    }
  }
  return *slot;
}

void FakeDnsServer::serve() {
  // One buffer for every query: filling 64 KB afresh for each would slow the
  // server more than anything it does with the query.
  std::vector<std::uint8_t> buffer(MAX_QUERY);
  while (true) {
    if (stopping()) return;
    std::optional<UdpSocket::Received> datagram;
    try {
      datagram = socket_->receive_into(buffer, Clock::now() + POLL_INTERVAL);
    } catch (const quorcore::dnsq::DnsError&) {
      continue;
    }
    if (!datagram) continue;

    Query query = parse_query(std::span<const std::uint8_t>(buffer).first(datagram->size));
    query.source_port = datagram->from.port;
    {
      const std::lock_guard lock(mutex_);
      queries_.push_back(query);
    }
    try {
      for (const Send& s : handler_(query)) {
        if (s.delay.count() > 0 && !wait_or_stop(s.delay)) return;
        socket_for(s).send_to(datagram->from, s.bytes);
      }
    } catch (const std::exception& e) {
      // A failing handler or send leaves this query unanswered, as a lost
      // datagram would; the server keeps serving.
      record_error(e.what());
    } catch (...) {
      record_error("unknown failure");
    }
  }
}

void FakeDnsServer::serve_tcp() {
  while (!stopping()) {
    try {
      std::optional<TcpSocket> connection = listener_->accept(Clock::now() + POLL_INTERVAL);
      if (connection) answer_connection(*connection);
    } catch (const std::exception& e) {
      record_error(std::string("tcp: ") + e.what());
    }
  }
}

void FakeDnsServer::answer_connection(TcpSocket& connection) {
  const auto read_by = Clock::now() + QUERY_READ_LIMIT;
  std::uint8_t prefix[2];
  if (!read_exactly(connection, prefix, read_by)) {
    record_error("tcp: no query length");
    return;
  }
  Bytes bytes(static_cast<std::size_t>((prefix[0] << 8) | prefix[1]));
  if (!read_exactly(connection, bytes, read_by)) {
    record_error("tcp: query cut short");
    return;
  }
  Query query = parse_query(bytes);
  query.over_tcp = true;
  {
    const std::lock_guard lock(mutex_);
    queries_.push_back(query);
  }
  const TcpScript script = tcp_handler_(query);
  for (const Chunk& chunk : script.writes) {
    if (chunk.delay.count() > 0 && !wait_or_stop(chunk.delay)) return;
    if (!connection.write_all(chunk.bytes, Clock::now() + QUERY_READ_LIMIT)) {
      record_error("tcp: write timed out");
      return;
    }
  }
  if (!script.hold_open) return;
  // Until the client closes its end (a read of 0) or the server stops.
  std::uint8_t ignored[512];
  while (!stopping()) {
    const auto got = connection.read_some(ignored, Clock::now() + POLL_INTERVAL);
    if (got && *got == 0) return;
  }
}

}  // namespace dns_test
