#include "tests/support/fake_dns_server.h"

#include <exception>
#include <optional>

#include "quorcore/dnsq/udp_socket.h"

namespace dns_test {
namespace {

using quorcore::dnsq::detail::Clock;
using quorcore::dnsq::detail::endpoint_of;
using quorcore::dnsq::detail::UdpSocket;

// How often the server thread looks at the stop flag while idle.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);
// Large enough for any UDP datagram, so the server never cuts a query.
constexpr std::size_t MAX_QUERY = 65536;

}  // namespace

std::vector<Send> reply(const Bytes& bytes) {
  return {Send{bytes}};
}
std::vector<Send> reply(const Reply& r) {
  return {Send{r.bytes()}};
}

FakeDnsServer::FakeDnsServer(Handler handler, std::string address)
    : handler_(std::move(handler)), address_(std::move(address)) {
  const auto local = endpoint_of(address_, 0);
  socket_ = std::make_unique<UdpSocket>(local.family);
  socket_->bind(local);
  port_ = socket_->local().port;
  thread_ = std::thread([this] { serve(); });
}

FakeDnsServer::~FakeDnsServer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_changed_.notify_all();
  thread_.join();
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
  while (true) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    std::optional<quorcore::dnsq::detail::Datagram> datagram;
    try {
      datagram = socket_->receive(Clock::now() + POLL_INTERVAL, MAX_QUERY);
    } catch (const quorcore::dnsq::DnsError&) {
      continue;
    }
    if (!datagram) continue;

    Query query = parse_query(datagram->bytes);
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
      const std::lock_guard lock(mutex_);
      errors_.emplace_back(e.what());
    } catch (...) {
      const std::lock_guard lock(mutex_);
      errors_.emplace_back("unknown failure");
    }
  }
}

}  // namespace dns_test
