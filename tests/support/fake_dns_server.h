// A scripted DNS server on a loopback address, for tests, benchmarks and
// demos that must never send a packet off this machine.
//
// The server binds `address` (127.0.0.1 by default; ::1 or any 127.x works)
// on an ephemeral port and serves on its own thread. For every datagram it
// receives it calls the handler, on that thread, and sends back what the
// handler returns: any number of datagrams, each after an optional delay and
// from a chosen source, so a test can script wrong IDs, strays, late replies,
// replies from another port or address, or silence (an empty list).
// Given a TCP handler as well, it also listens for TCP on the same address
// and port number (RFC 7766), on a second thread, one connection at a time:
// it reads one length-prefixed query from each connection and writes what
// the TCP handler scripts, which may be cut short, split into delayed
// pieces, lie about its length, or be nothing at all before the close.
// Without one, nothing listens for TCP there, so a connection is refused.
// The destructor stops the threads, cutting any pending delay short, and
// closes every socket.
//
//   dns_test::FakeDnsServer server([](const dns_test::Query& q) {
//     return dns_test::reply(dns_test::Reply::to(q).answer(q.qname, 1, dns_test::a("192.0.2.1")));
//   });
//   auto texts = quorcore::dnsq::detail::ask_on_port(server.port())(server.address(),
//   "example.com", "A", 1.0);
//
// The client reaches the server through the port seam in
// quorcore/dnsq/exchange.h (detail::exchange, detail::ask_on_port). Link the
// CMake target fake_dns_server and include "tests/support/fake_dns_server.h".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/packet_builder.h"

namespace quorcore::dnsq::detail {
class TcpSocket;
class UdpSocket;
}  // namespace quorcore::dnsq::detail

namespace dns_test {

// Where a datagram is sent from.
enum class Source {
  server,         // the server's own socket: the address and port that were asked
  other_port,     // a second socket on the server's address, on another port
  other_address,  // a socket on Send::address, on the server's port number when that is free
};

// One datagram to send in answer to a query.
struct Send {
  Bytes bytes;
  std::chrono::milliseconds delay{0};  // waited before sending, after the previous datagram
  Source from = Source::server;
  std::string address = "127.0.0.2";  // for Source::other_address; must be of the server's family
};

// Decides what to send for one received datagram. Runs on the server thread;
// an exception from it leaves that query unanswered and is kept in errors().
using Handler = std::function<std::vector<Send>(const Query& query)>;

// Shorthands for a handler's result: one datagram, sent at once from the server.
std::vector<Send> reply(const Bytes& bytes);
std::vector<Send> reply(const Reply& r);

// One write on a TCP connection, made after waiting `delay`.
struct Chunk {
  Bytes bytes;
  std::chrono::milliseconds delay{0};
};

// What to do on the connection a query came over TCP on: the writes in
// order, then the close, or with `hold_open` no close until the client
// closes its end or the server stops.
struct TcpScript {
  std::vector<Chunk> writes;
  bool hold_open = false;
};

// Decides what to write for one query read over TCP; runs on the TCP thread.
using TcpHandler = std::function<TcpScript(const Query& query)>;

// The message behind its two-byte length (RFC 1035 4.2.2), in one write.
TcpScript framed(const Bytes& message);
// The same bytes in writes of at most `piece` bytes, each `gap` after the
// one before, so that the client's reads come in pieces.
TcpScript framed_in_pieces(const Bytes& message, std::size_t piece, std::chrono::milliseconds gap);

class FakeDnsServer {
 public:
  explicit FakeDnsServer(Handler handler, std::string address = "127.0.0.1");
  // Also serving TCP on the same address and port number.
  FakeDnsServer(Handler handler, TcpHandler tcp, std::string address = "127.0.0.1");
  ~FakeDnsServer();
  FakeDnsServer(const FakeDnsServer&) = delete;
  FakeDnsServer& operator=(const FakeDnsServer&) = delete;

  // The address and port to ask.
  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }

  // The queries received so far, in order of arrival; those that came over
  // TCP have Query::over_tcp set.
  std::size_t query_count() const;
  std::vector<Query> queries() const;
  // What went wrong in handlers or sends, one text per failure; a test whose
  // script did not play out can show these.
  std::vector<std::string> errors() const;

 private:
  void serve();
  void serve_tcp();
  void answer_connection(quorcore::dnsq::detail::TcpSocket& connection);
  bool stopping() const;
  bool wait_or_stop(std::chrono::milliseconds delay);
  void record_error(std::string text);
  quorcore::dnsq::detail::UdpSocket& socket_for(const Send& send);

  Handler handler_;
  TcpHandler tcp_handler_;
  std::string address_;
  std::uint16_t port_ = 0;
  std::unique_ptr<quorcore::dnsq::detail::UdpSocket> socket_;
  std::unique_ptr<quorcore::dnsq::detail::UdpSocket> other_port_;
  std::map<std::string, std::unique_ptr<quorcore::dnsq::detail::UdpSocket>> other_addresses_;
  std::unique_ptr<quorcore::dnsq::detail::TcpSocket> listener_;

  mutable std::mutex mutex_;
  std::condition_variable stop_changed_;
  bool stopping_ = false;
  std::vector<Query> queries_;
  std::vector<std::string> errors_;
  std::thread thread_;
  std::thread tcp_thread_;
};

}  // namespace dns_test
