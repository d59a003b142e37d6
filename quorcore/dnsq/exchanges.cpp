// Many questions in flight from one thread: each question is a small state
// machine (UDP, then with TC optionally TCP connect, write and read), and
// every socket is waited on together with wait_ready. This is the one place
// that accepts a reply (sender, length, ID): query asks one question through
// it, and ask is query with ask's options.
//
// A question on an unconnected socket has a socket of its own, as ask's
// questions always have. Connected questions share a pool of sockets per
// server (socket_pool.h holds its bookkeeping): a list of names then costs
// a send and a receive a question rather than also a socket, a connect and
// a close.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "quorcore/dnsq.h"
#include "quorcore/dnsq/exchange.h"
#include "quorcore/dnsq/message.h"
#include "quorcore/dnsq/poll.h"
#include "quorcore/dnsq/random_id.h"
#include "quorcore/dnsq/socket_pool.h"
#include "quorcore/dnsq/tcp_exchange.h"
#include "quorcore/dnsq/tcp_socket.h"
#include "quorcore/dnsq/udp_socket.h"

namespace quorcore::dnsq {
namespace {

using detail::Clock;
using detail::Endpoint;
using detail::PoolLedger;
using detail::TcpSocket;
using detail::UdpSocket;

constexpr std::string_view TRUNCATED_OVER_TCP = "reply truncated (needs TCP); over TCP: ";

std::chrono::microseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

enum class Phase { udp, tcp_connect, tcp_write, tcp_read };

// Datagrams a shared socket takes in one call, where the system can.
constexpr std::size_t BATCH = 16;

// Why a socket could not be opened: no descriptor free, or anything else.
Exchanges::Cause socket_cause(int code) {
  return detail::os::out_of_descriptors(code) ? Exchanges::Cause::no_descriptor
                                              : Exchanges::Cause::network;
}

constexpr int RCODE_FORMERR = rcode_number("FORMERR");
constexpr int RCODE_NOTIMP = rcode_number("NOTIMP");

// One question under way.
struct Flight {
  std::size_t id = 0;
  detail::Prepared query;
  Endpoint to;
  double timeout = 0;
  bool readable = false;
  bool tcp_on_truncation = false;
  bool record_data = false;
  // While the question carries EDNS, what it takes to ask it again without
  // (RFC 6891 7): its name, type and options. Cleared once it has been.
  std::optional<QueryOptions> plain;
  std::string name, rtype;
  bool fell_back = false;
  bool tcp_only = false;                       // no UDP leg: a TCP failure is the question's own
  std::optional<UdpSocket> udp;                // a socket of its own
  std::optional<PoolLedger::SocketId> pooled;  // or a shared one, while it waits there
  std::optional<TcpSocket> tcp;
  Phase phase = Phase::udp;
  Clock::time_point begun, sent, deadline;
  Bytes out;  // the framed query for TCP
  std::size_t written = 0;
  detail::TcpReplyReader reader;
};

// A new random ID for a query whose first one is taken on its socket.
void redraw_id(detail::Prepared& query) {
  query.id = detail::random_id();
  query.bytes[0] = static_cast<std::uint8_t>(query.id >> 8);
  query.bytes[1] = static_cast<std::uint8_t>(query.id & 0xFF);
}

// What one entry of a wait stands for: a question's own socket, or a
// shared one.
struct Watched {
  bool pooled = false;
  std::uint64_t key = 0;  // the flight's id, or the shared socket's
};

}  // namespace

struct Exchanges::State {
  std::size_t next_id = 1;
  std::unordered_map<std::size_t, Flight> flights;
  std::vector<Done> done;
  PoolLedger ledger;
  std::unordered_map<PoolLedger::SocketId, UdpSocket> pool;
  // Kept between waits, to spare their allocations.
  std::vector<detail::Waiting> waiting;
  std::vector<Watched> watched;
  // Room for one datagram, shared by every socket of its own: only one is
  // read at a time.
  std::array<std::uint8_t, UdpSocket::MAX_DATAGRAM> buffer;
  // Room for what a shared socket takes in one call.
  std::array<std::uint8_t, UdpSocket::MAX_DATAGRAM * BATCH> batch;
  std::array<detail::os::Slot, BATCH> slots;

  void fail(Flight& f, Cause cause, std::string message) {
    Done d;
    d.id = f.id;
    d.error = std::move(message);
    d.cause = cause;
    d.elapsed = since(f.begun);
    done.push_back(std::move(d));
  }

  void finish(Flight& f, Reply reply) {
    Done d;
    d.id = f.id;
    d.elapsed = reply.elapsed;
    d.reply = std::move(reply);
    done.push_back(std::move(d));
  }

  detail::Reading reading(const Flight& f) const {
    detail::Reading r;
    r.readable = f.readable;
    r.edns = f.plain.has_value();
    r.record_data = f.record_data;
    return r;
  }

  // RFC 6891 7: a responder that does not know EDNS answers FORMERR or
  // NOTIMP, without an OPT record of its own. Such a reply is not an answer
  // to the question, which goes out once more as the plain query, on the
  // same socket, with a fresh ID and the deadline it had.
  enum class Again { no, sent, failed };
  Again ask_without_edns(Flight& f, const Reply& reply,
                         std::optional<PoolLedger::SocketId> shared) {
    if (!f.plain || reply.edns || (reply.rcode != RCODE_FORMERR && reply.rcode != RCODE_NOTIMP))
      return Again::no;
    try {
      f.query = detail::prepare(f.name, f.rtype, *f.plain);
      f.plain.reset();
      f.fell_back = true;
      bool went = false;
      if (shared) {
        while (!ledger.id_free(*shared, f.query.id)) redraw_id(f.query);
        went = pool.at(*shared).send(f.query.bytes, f.deadline);
        if (went) {
          ledger.sent(*shared, f.query.bytes, f.id);
          f.pooled = shared;
        }
      } else {
        went = f.udp->send_to(f.to, f.query.bytes, f.deadline);
      }
      if (went) return Again::sent;
      fail(f, Cause::timeout, detail::timeout_message(f.timeout));
    } catch (const DnsError& e) {
      fail(f, Cause::network, e.what());
    }
    return Again::failed;
  }

  // Every failure on the TCP leg says that it came after the truncation,
  // unless there was no UDP leg.
  void fail_over_tcp(Flight& f, Cause cause, std::string_view why) {
    fail(f, cause,
         f.tcp_only ? std::string(why) : std::string(TRUNCATED_OVER_TCP) + std::string(why));
  }

  // Each step returns true when the question has come to an end (and is in
  // `done`), false while it goes on.
  bool on_udp(Flight& f) {
    // Sent once: no retry. Datagrams from elsewhere, and replies with another
    // ID, are passed over: they may answer an earlier query that timed out,
    // or be spoofed (RFC 5452 4).
    while (true) {
      std::optional<UdpSocket::Received> got;
      try {
        got = f.udp->try_receive_into(buffer);
      } catch (const DnsError& e) {
        fail(f, Cause::network, e.what());
        return true;
      }
      if (!got) return false;
      const auto bytes = std::span<const std::uint8_t>(buffer).first(got->size);
      if (!detail::same_sender(f.to, got->from) || !detail::carries_id(bytes, f.query.id)) continue;
      return take_reply(f, bytes);
    }
  }

  // Reads what a shared socket has received and hands each reply to its
  // question; the ledger passes over the rest, and retires the socket on a
  // datagram from the server that answers nothing asked (socket_pool.h).
  void on_pooled(PoolLedger::SocketId socket) {
    UdpSocket& udp = pool.at(socket);
    while (true) {
      std::size_t count = 0;
      try {
        count = udp.try_receive_many(batch, UdpSocket::MAX_DATAGRAM, slots);
      } catch (const DnsError& e) {
        fail_socket(socket, e.what());
        return;
      }
      for (std::size_t i = 0; i < count; ++i) {
        const auto bytes = std::span<const std::uint8_t>(batch).subspan(i * UdpSocket::MAX_DATAGRAM,
                                                                        slots[i].size);
        const PoolLedger::Match m = ledger.match(socket, slots[i].from, bytes);
        if (m.verdict != PoolLedger::Verdict::answer) continue;
        const auto it = flights.find(m.flight);
        if (it == flights.end()) continue;
        it->second.pooled.reset();
        if (take_reply(it->second, bytes, socket)) flights.erase(it);
      }
      // Fewer than there was room for: the rest comes with the next wait.
      if (count < slots.size()) return;
    }
  }

  // A shared socket failed as a whole, "Connection refused" on a connected
  // socket say: every question waiting on it fails so, and it takes no more.
  void fail_socket(PoolLedger::SocketId socket, const std::string& message) {
    for (const std::size_t id : ledger.waiting_on(socket)) {
      const auto it = flights.find(id);
      if (it == flights.end()) continue;
      ledger.forget(socket, it->second.query.id);
      fail(it->second, Cause::network, message);
      flights.erase(it);
    }
    ledger.retire(socket);
  }

  // The datagram that answers `f`'s query, from its server with its ID, on
  // its own socket or on the shared one `shared`.
  bool take_reply(Flight& f, std::span<const std::uint8_t> bytes,
                  std::optional<PoolLedger::SocketId> shared = std::nullopt) {
    Reply reply;
    if (const detail::Fault fault = detail::parse_whole(bytes, reply, reading(f));
        fault != detail::Fault::none) {
      fail(f, Cause::bad_reply, std::string(detail::fault_text(fault)));
      return true;
    }
    // Asked again without EDNS: the question waits on, for the plain reply.
    if (const Again again = ask_without_edns(f, reply, shared); again != Again::no)
      return again == Again::failed;
    reply.edns_fallback = f.fell_back;
    reply.elapsed = since(f.sent);
    if (!reply.truncated || !f.tcp_on_truncation) {
      finish(f, std::move(reply));
      return true;
    }
    return start_tcp(f);
  }

  // RFC 7766 5: the truncated reply is asked again over TCP, same server,
  // within the same deadline.
  bool start_tcp(Flight& f) {
    f.udp.reset();
    int code = 0;
    f.tcp = TcpSocket::open(f.to.family, code);
    if (!f.tcp) {
      fail_over_tcp(f, socket_cause(code), detail::os::error_text(code));
      return true;
    }
    try {
      f.out = detail::framed_query(f.query.bytes);
      if (!f.tcp->start_connect(f.to)) {
        f.phase = Phase::tcp_connect;
        return false;
      }
    } catch (const DnsError& e) {
      fail_over_tcp(f, Cause::network, e.what());
      return true;
    }
    f.phase = Phase::tcp_write;
    return on_tcp(f);
  }

  // Moves the TCP leg on as far as the socket lets it: true once the reply
  // is in or the peer closed early (`closed` then says where), false while
  // it waits. Throws DnsError for a socket call that failed.
  static bool advance_tcp(Flight& f, std::optional<std::string>& closed) {
    if (f.phase == Phase::tcp_connect) {
      f.tcp->finish_connect();
      f.phase = Phase::tcp_write;
    }
    while (f.phase == Phase::tcp_write) {
      const std::optional<std::size_t> n =
          f.tcp->try_write(std::span<const std::uint8_t>(f.out).subspan(f.written));
      if (!n) return false;
      f.written += *n;
      if (f.written == f.out.size()) f.phase = Phase::tcp_read;
    }
    while (!f.reader.complete()) {
      const std::optional<std::size_t> n = f.tcp->try_read(f.reader.room());
      if (!n) return false;
      closed = f.reader.took(*n);
      if (closed) return true;
    }
    return true;
  }

  bool on_tcp(Flight& f) {
    std::optional<std::string> closed;
    try {
      if (!advance_tcp(f, closed)) return false;
    } catch (const DnsError& e) {
      fail_over_tcp(f, Cause::network, e.what());
      return true;
    }
    if (closed) {
      fail_over_tcp(f, Cause::bad_reply, *closed);
      return true;
    }
    if (!f.reader.answers(f.query.id)) {
      fail_over_tcp(f, Cause::bad_reply, "reply for another query");
      return true;
    }
    const Bytes message = f.reader.take();
    Reply reply;
    if (const detail::Fault fault = detail::parse_whole(message, reply, reading(f));
        fault != detail::Fault::none) {
      fail_over_tcp(f, Cause::bad_reply, detail::fault_text(fault));
      return true;
    }
    reply.edns_fallback = f.fell_back;
    reply.transport = Transport::tcp;
    reply.elapsed = since(f.sent);
    finish(f, std::move(reply));
    return true;
  }

  bool step(Flight& f) { return f.phase == Phase::udp ? on_udp(f) : on_tcp(f); }

  // Ends the questions whose time is up.
  void expire(Clock::time_point now) {
    for (auto it = flights.begin(); it != flights.end();) {
      Flight& f = it->second;
      if (now < f.deadline) {
        ++it;
        continue;
      }
      if (f.pooled) ledger.forget(*f.pooled, f.query.id);
      const std::string message = detail::timeout_message(f.timeout);
      if (f.phase == Phase::udp)
        fail(f, Cause::timeout, message);
      else
        fail_over_tcp(f, Cause::timeout, message);
      it = flights.erase(it);
    }
  }

  // Closes the shared sockets that have done their work.
  void close_spent(Clock::time_point now) {
    for (const PoolLedger::SocketId socket : ledger.closing(now)) pool.erase(socket);
  }

  // One wait on every socket, at most until `until`, and a step for each
  // that is ready.
  void wait_once(Clock::time_point until) {
    waiting.clear();
    watched.clear();
    Clock::time_point wake = until;
    for (const auto& [id, f] : flights) {
      wake = std::min(wake, f.deadline);
      if (f.pooled) continue;  // its socket is waited on once, below
      detail::Waiting w;
      w.handle = f.phase == Phase::udp ? f.udp->handle() : f.tcp->handle();
      w.read = f.phase == Phase::udp || f.phase == Phase::tcp_read;
      w.write = f.phase == Phase::tcp_connect || f.phase == Phase::tcp_write;
      waiting.push_back(w);
      watched.push_back({false, id});
    }
    for (const auto& [socket, udp] : pool) {
      if (!ledger.has_waiting(socket)) continue;
      detail::Waiting w;
      w.handle = udp.handle();
      w.read = true;
      waiting.push_back(w);
      watched.push_back({true, socket});
    }
    detail::wait_ready(waiting, wake);
    // Ready sockets first: a reply that came just as the limit ran out is
    // taken, as a single question takes it.
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (!waiting[i].ready) continue;
      if (watched[i].pooled) {
        on_pooled(watched[i].key);
        continue;
      }
      const auto it = flights.find(watched[i].key);
      if (it != flights.end() && step(it->second)) flights.erase(it);
    }
    const Clock::time_point now = Clock::now();
    expire(now);
    close_spent(now);
  }

  // Sends `f`'s query on the shared socket for its server, opening one when
  // none has room. False when the question has come to an end (and is in
  // `done`) instead.
  bool send_pooled(Flight& f) {
    const Clock::time_point now = Clock::now();
    std::optional<PoolLedger::SocketId> socket = ledger.socket_for(f.to, now);
    if (!socket) {
      int code = 0;
      std::optional<UdpSocket> opened = UdpSocket::open(f.to.family, code);
      if (!opened) {
        fail(f, socket_cause(code), detail::os::error_text(code));
        return false;
      }
      opened->connect(f.to);
      socket = ledger.opened(f.to, now);
      pool.emplace(*socket, std::move(*opened));
    }
    while (!ledger.id_free(*socket, f.query.id)) redraw_id(f.query);
    f.sent = Clock::now();
    f.deadline = detail::deadline_after(f.timeout);
    bool went = false;
    try {
      went = pool.at(*socket).send(f.query.bytes, f.deadline);
    } catch (const DnsError& e) {
      // An error that the socket kept for its next call, a port-unreachable
      // say, is the server's: it fails every question waiting there too.
      fail_socket(*socket, e.what());
      fail(f, Cause::network, e.what());
      return false;
    }
    if (!went) {
      fail(f, Cause::timeout, detail::timeout_message(f.timeout));
      return false;
    }
    ledger.sent(*socket, f.query.bytes, f.id);
    f.pooled = socket;
    return true;
  }
};

// Default-initialised, so that the datagram buffer is not zeroed for every
// question that `query` asks through a fresh engine.
Exchanges::Exchanges() : state_(std::make_unique_for_overwrite<State>()) {}
Exchanges::~Exchanges() = default;
Exchanges::Exchanges(Exchanges&&) noexcept = default;
Exchanges& Exchanges::operator=(Exchanges&&) noexcept = default;

std::size_t Exchanges::start(std::string_view server, std::string_view name, std::string_view rtype,
                             const QueryOptions& options) {
  Flight f;
  f.id = state_->next_id++;
  f.begun = Clock::now();
  f.timeout = options.timeout;
  f.readable = options.readable;
  f.tcp_on_truncation = options.tcp_on_truncation;
  f.record_data = options.record_data;
  if (options.edns) {
    f.plain = options;
    f.plain->edns.reset();
    // The query of a server from before EDNS: what RFC 1035 defines, with
    // none of the later header bits either.
    f.plain->authentic_data = false;
    f.name = name;
    f.rtype = rtype;
  }
  f.tcp_only = options.tcp_only;
  // What fails up to the address is the question's own fault; after it,
  // the socket's.
  Cause cause = Cause::bad_question;
  try {
    f.query = detail::prepare(name, rtype, options);
    f.to = detail::endpoint_of(server, options.port);
    cause = Cause::network;
    if (f.tcp_only) {
      f.sent = Clock::now();
      f.deadline = detail::deadline_after(options.timeout);
      if (state_->start_tcp(f)) return f.id;
      const std::size_t id = f.id;
      state_->flights.emplace(id, std::move(f));
      return id;
    }
    if (options.connected) {
      if (!state_->send_pooled(f)) return f.id;
      const std::size_t id = f.id;
      state_->flights.emplace(id, std::move(f));
      return id;
    }
    // Opened without an exception, so that a want of descriptors is told
    // apart as a value.
    int code = 0;
    f.udp = UdpSocket::open(f.to.family, code);
    if (!f.udp) {
      state_->fail(f, socket_cause(code), detail::os::error_text(code));
      return f.id;
    }
    f.sent = Clock::now();
    f.deadline = detail::deadline_after(options.timeout);
    // The send is bounded by the same limit as the wait, from the same moment.
    if (!f.udp->send_to(f.to, f.query.bytes, f.deadline)) {
      state_->fail(f, Cause::timeout, detail::timeout_message(options.timeout));
      return f.id;
    }
  } catch (const DnsError& e) {
    state_->fail(f, cause, e.what());
    return f.id;
  }
  const std::size_t id = f.id;
  state_->flights.emplace(id, std::move(f));
  return id;
}

std::vector<Exchanges::Done> Exchanges::wait(Clock::time_point until) {
  State& s = *state_;
  // What is ready already costs no wait; anything else that is ready by now
  // comes along with it.
  if (!s.done.empty() && !s.flights.empty()) s.wait_once(Clock::now());
  while (s.done.empty() && !s.flights.empty()) {
    s.wait_once(until);
    if (Clock::now() >= until) break;
  }
  // Those that ended in the same wait come in the order they were started,
  // so that a caller taking the first useful reply prefers the earlier
  // question, whatever order the sockets were looked at in.
  std::sort(s.done.begin(), s.done.end(), [](const Done& a, const Done& b) { return a.id < b.id; });
  return std::exchange(s.done, {});
}

std::size_t Exchanges::under_way() const {
  return state_->flights.size() + state_->done.size();
}

}  // namespace quorcore::dnsq
