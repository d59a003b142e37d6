// The bookkeeping of a pool of connected UDP sockets, one pool per server:
// which socket takes the next question, which question a datagram answers,
// and when a socket retires. No socket is touched here; Exchanges opens,
// sends on and closes the sockets that this ledger names.
//
// Sharing a socket between questions gives up one defence against forged
// replies, a fresh source port per question (RFC 5452 9.2), and keeps the
// rest: each socket is on a port of its own that the kernel picks at random
// among its ephemeral ports, each question carries a random ID, a reply must
// come from the server's address and port and echo the question as well as
// the ID (RFC 5452 9.1), and a socket is used for at most
// QUESTIONS_PER_SOCKET questions and SOCKET_LIFETIME, so that an attacker
// who learns a port has little time and few IDs to aim at. A datagram from
// the server's address that matches no question waiting there is taken as a
// guess at the port, and the socket takes no further question.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quorcore/dnsq.h"
#include "quorcore/dnsq/endpoint.h"

namespace quorcore::dnsq::detail {

// Questions a socket carries before it retires, and how long it takes new
// ones after it was opened.
inline constexpr std::size_t QUESTIONS_PER_SOCKET = 100;
inline constexpr std::chrono::seconds SOCKET_LIFETIME{10};

// The question section of a query that build_query made: the name from byte
// 12 and its type and class. Empty when the query is too short to hold one.
std::span<const std::uint8_t> question_of(std::span<const std::uint8_t> query);

// Whether `datagram` echoes `question` (RFC 5452 9.1): one question whose
// name is the same but for the case of ASCII letters (RFC 4343), and the
// same type and class. A reply that fails the query (an RCODE other than 0)
// may carry no question at all (QDCOUNT 0), as some servers from before
// EDNS answer FORMERR (RFC 6891 7); such a reply matches too, since it
// brings no data to forge.
bool echoes_question(std::span<const std::uint8_t> datagram,
                     std::span<const std::uint8_t> question);

class PoolLedger {
 public:
  using Clock = std::chrono::steady_clock;
  using SocketId = std::uint64_t;

  // The socket that takes the next question to `server` at `now`: the one
  // opened last for it, while it has room (fewer than QUESTIONS_PER_SOCKET
  // questions sent, younger than SOCKET_LIFETIME, not retired). No value when
  // none has: the caller opens one and calls `opened`.
  std::optional<SocketId> socket_for(const Endpoint& server, Clock::time_point now);
  // A socket opened and connected to `server` at `now`; returns its id
  // (1, 2, ...).
  SocketId opened(const Endpoint& server, Clock::time_point now);

  // Whether no question waiting on `socket` carries `id`, so that a new one
  // may: a reply names its question by the ID first.
  bool id_free(SocketId socket, std::uint16_t id) const;
  // A question went out on `socket`: its query (ID and question section are
  // kept) and the caller's number for it, which `match` gives back.
  void sent(SocketId socket, std::span<const std::uint8_t> query, std::size_t flight);
  // The question with `id` no longer waits on `socket` (its time ran out,
  // it went on over TCP). A late reply to it then counts as a guess.
  void forget(SocketId socket, std::uint16_t id);

  enum class Verdict : std::uint8_t {
    answer,  // the reply to `flight`, which no longer waits on the socket
    stray,   // from elsewhere or too short to carry an ID: passed over
    // From the server's address and port with an ID or a question that no
    // question waiting there has: passed over, and the socket retires.
    forged,
  };
  struct Match {
    Verdict verdict = Verdict::stray;
    std::size_t flight = 0;
  };
  // What a datagram that `socket` received from `from` is.
  Match match(SocketId socket, const Endpoint& from, std::span<const std::uint8_t> datagram);

  // The socket takes no further question; those waiting on it stay.
  void retire(SocketId socket);
  // The caller's numbers of the questions waiting on `socket`, for a socket
  // that failed as a whole (a port-unreachable on a connected socket).
  std::vector<std::size_t> waiting_on(SocketId socket) const;
  bool has_waiting(SocketId socket) const;

  // The sockets that may close at `now`: those with no question waiting
  // that have retired or grown too old to take one. They leave the ledger.
  std::vector<SocketId> closing(Clock::time_point now);

  // Sockets the ledger keeps, for tests and for sizing.
  std::size_t sockets() const { return entries_.size(); }

 private:
  struct Waiter {
    std::uint16_t id = 0;
    Bytes question;
    std::size_t flight = 0;
  };
  struct Entry {
    SocketId socket = 0;
    Endpoint server;
    Clock::time_point opened;
    std::size_t sent = 0;
    bool retired = false;
    std::vector<Waiter> waiting;
  };

  bool has_room(const Entry& e, Clock::time_point now) const;
  Entry* find(SocketId socket);
  const Entry* find(SocketId socket) const;

  SocketId next_ = 1;
  std::vector<Entry> entries_;
};

}  // namespace quorcore::dnsq::detail
