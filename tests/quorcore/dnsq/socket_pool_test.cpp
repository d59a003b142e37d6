// The pool's bookkeeping on its own, no socket: which socket takes a
// question, which datagram answers which question, and when a socket
// retires and closes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quorcore/dnsq/socket_pool.h"
#include "tests/support/packet_builder.h"

namespace {

using quorcore::dnsq::detail::echoes_question;
using quorcore::dnsq::detail::Endpoint;
using quorcore::dnsq::detail::endpoint_of;
using quorcore::dnsq::detail::PoolLedger;
using quorcore::dnsq::detail::question_of;
using quorcore::dnsq::detail::QUESTIONS_PER_SOCKET;
using quorcore::dnsq::detail::SOCKET_LIFETIME;
using namespace dns_test;
using namespace std::chrono_literals;
using Verdict = PoolLedger::Verdict;

constexpr std::uint16_t A = 1;
constexpr std::uint16_t HTTPS = 65;
constexpr std::uint16_t NOERROR_REPLY = 0x8180;
constexpr std::uint16_t FORMERR_REPLY = 0x8181;

Bytes query(std::uint16_t id, std::string_view qname, std::uint16_t qtype = A) {
  return header(id, 0x0100, 1, 0, 0, 0) + question(qname, qtype);
}

Bytes reply(std::uint16_t id, std::string_view qname, std::uint16_t qtype = A,
            std::uint16_t flags = NOERROR_REPLY) {
  return header(id, flags, 1, 1, 0, 0) + question(qname, qtype) +
         record(pointer(12), A, a("192.0.2.1"));
}

TEST(QuestionOf, IsTheNameTypeAndClassAfterTheHeader) {
  const Bytes q = query(7, "www.example.com") + record(name(""), 41, {});
  const auto section = question_of(q);
  EXPECT_EQ(Bytes(section.begin(), section.end()), question("www.example.com", A));
  EXPECT_TRUE(question_of(header(7, 0x0100, 1, 0, 0, 0) + labels("cut")).empty());
}

TEST(EchoesQuestion, ComparesNamesWithoutCaseButTypesExactly) {
  const Bytes q = query(7, "www.example.com", HTTPS);
  const auto asked = question_of(q);
  struct Row {
    const char* name;
    Bytes datagram;
    bool echoes;
  };
  const std::vector<Row> rows = {
      {"the same question", reply(7, "www.example.com", HTTPS), true},
      {"the name in other case", reply(7, "WWW.Example.COM", HTTPS), true},
      {"another name", reply(7, "www.example.org", HTTPS), false},
      // 65 and 97 differ as 'A' and 'a' do: a type is not folded.
      {"another type", reply(7, "www.example.com", 97), false},
      {"another class",
       header(7, NOERROR_REPLY, 1, 0, 0, 0) + question("www.example.com", HTTPS, 3), false},
      {"two questions",
       header(7, NOERROR_REPLY, 2, 0, 0, 0) + question("www.example.com", HTTPS) +
           question("www.example.com", HTTPS),
       false},
      {"no question in a FORMERR", header(7, FORMERR_REPLY, 0, 0, 0, 0), true},
      {"no question in a NOERROR", header(7, NOERROR_REPLY, 0, 0, 0, 0), false},
      {"cut inside the question", header(7, NOERROR_REPLY, 1, 0, 0, 0) + labels("www.exa"), false},
      {"only a header's start", Bytes{0, 7, 0x81}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(echoes_question(row.datagram, asked), row.echoes);
  }
}

// A ledger with one socket to the server, on which question 1 ("a.test",
// ID 100) waits, opened at T0.
struct Pool {
  const PoolLedger::Clock::time_point T0{};
  const Endpoint server = endpoint_of("192.0.2.53", 53);
  PoolLedger ledger;
  PoolLedger::SocketId socket = 0;

  Pool() {
    socket = ledger.opened(server, T0);
    ledger.sent(socket, query(100, "a.test"), 1);
  }
};

TEST(PoolLedger, MatchesEachDatagramToItsQuestionOrRetiresTheSocket) {
  struct Row {
    const char* name;
    std::function<Bytes()> datagram;
    Endpoint from;  // the server's unless the row says
    Verdict verdict;
    bool retired;  // the next question needs a new socket
  };
  const Endpoint server = endpoint_of("192.0.2.53", 53);
  const std::vector<Row> rows = {
      {"the reply", [] { return reply(100, "a.test"); }, server, Verdict::answer, false},
      {"the reply, name in other case", [] { return reply(100, "A.TEST"); }, server,
       Verdict::answer, false},
      {"a wrong ID", [] { return reply(101, "a.test"); }, server, Verdict::forged, true},
      {"the right ID for another question", [] { return reply(100, "b.test"); }, server,
       Verdict::forged, true},
      {"the right ID for another type", [] { return reply(100, "a.test", 28); }, server,
       Verdict::forged, true},
      {"from another port", [] { return reply(100, "a.test"); }, endpoint_of("192.0.2.53", 5353),
       Verdict::stray, false},
      {"from another address", [] { return reply(100, "a.test"); }, endpoint_of("192.0.2.54", 53),
       Verdict::stray, false},
      {"one byte", [] { return Bytes{0}; }, server, Verdict::stray, false},
      // Too short to hold a question: its question's, to fail as "short reply".
      {"short, with the right ID",
       [] {
         return Bytes{0, 100, 0x81, 0x80};
       },
       server, Verdict::answer, false},
      {"short, with a wrong ID",
       [] {
         return Bytes{0, 101, 0x81, 0x80};
       },
       server, Verdict::forged, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pool p;
    const PoolLedger::Match m = p.ledger.match(p.socket, row.from, row.datagram());
    EXPECT_EQ(m.verdict, row.verdict);
    if (m.verdict == Verdict::answer) {
      EXPECT_EQ(m.flight, 1U);
      EXPECT_FALSE(p.ledger.has_waiting(p.socket));
    } else {
      // A datagram that is not the reply leaves the question waiting for it.
      EXPECT_EQ(p.ledger.waiting_on(p.socket), std::vector<std::size_t>{1});
      EXPECT_EQ(p.ledger.match(p.socket, p.server, reply(100, "a.test")).verdict, Verdict::answer);
    }
    EXPECT_EQ(p.ledger.socket_for(p.server, p.T0).has_value(), !row.retired);
  }
}

TEST(PoolLedger, ASocketRetiresAfterItsHundredthQuestionOrItsTenSeconds) {
  Pool p;  // one question sent
  for (std::size_t i = 2; i < QUESTIONS_PER_SOCKET; ++i) {
    ASSERT_EQ(p.ledger.socket_for(p.server, p.T0), p.socket);
    p.ledger.sent(p.socket, query(static_cast<std::uint16_t>(100 + i), "a.test"), i);
  }
  EXPECT_EQ(p.ledger.socket_for(p.server, p.T0), p.socket) << "the 100th may go";
  p.ledger.sent(p.socket, query(300, "a.test"), QUESTIONS_PER_SOCKET);
  EXPECT_EQ(p.ledger.socket_for(p.server, p.T0), std::nullopt) << "the 101st may not";
  // The questions sent stay matched after it retired.
  EXPECT_EQ(p.ledger.match(p.socket, p.server, reply(300, "a.test")).flight, QUESTIONS_PER_SOCKET);

  Pool aged;
  EXPECT_EQ(aged.ledger.socket_for(aged.server, aged.T0 + SOCKET_LIFETIME - 1ms), aged.socket);
  EXPECT_EQ(aged.ledger.socket_for(aged.server, aged.T0 + SOCKET_LIFETIME), std::nullopt);
}

TEST(PoolLedger, EachServerHasSocketsOfItsOwn) {
  Pool p;
  const Endpoint other = endpoint_of("2001:db8::53", 53);
  EXPECT_EQ(p.ledger.socket_for(other, p.T0), std::nullopt);
  const PoolLedger::SocketId second = p.ledger.opened(other, p.T0);
  EXPECT_EQ(p.ledger.socket_for(other, p.T0), second);
  EXPECT_EQ(p.ledger.socket_for(p.server, p.T0), p.socket);
  // The same ID may wait on two sockets; on one it is taken.
  EXPECT_FALSE(p.ledger.id_free(p.socket, 100));
  EXPECT_TRUE(p.ledger.id_free(second, 100));
  // A reply that reaches the other server's socket answers nothing there.
  EXPECT_EQ(p.ledger.match(second, other, reply(100, "a.test")).verdict, Verdict::forged);
}

TEST(PoolLedger, ASocketClosesOnceRetiredAndEmptyAndALateReplyFindsNothing) {
  Pool p;
  EXPECT_TRUE(p.ledger.closing(p.T0).empty()) << "a question waits";
  p.ledger.forget(p.socket, 100);  // its time ran out
  EXPECT_TRUE(p.ledger.closing(p.T0).empty()) << "young and with room: kept for the next";
  // Its late reply answers nothing that waits: a guess, for all the socket
  // can tell, so it retires and, being empty, closes.
  EXPECT_EQ(p.ledger.match(p.socket, p.server, reply(100, "a.test")).verdict, Verdict::forged);
  EXPECT_EQ(p.ledger.closing(p.T0), std::vector<PoolLedger::SocketId>{p.socket});
  EXPECT_EQ(p.ledger.sockets(), 0U);
  // Once it has left the ledger, what its port still receives is nobody's.
  EXPECT_EQ(p.ledger.match(p.socket, p.server, reply(100, "a.test")).verdict, Verdict::stray);
  EXPECT_EQ(p.ledger.socket_for(p.server, p.T0), std::nullopt);

  Pool idle;
  idle.ledger.forget(idle.socket, 100);
  EXPECT_EQ(idle.ledger.closing(idle.T0 + SOCKET_LIFETIME),
            std::vector<PoolLedger::SocketId>{idle.socket});
}

}  // namespace
