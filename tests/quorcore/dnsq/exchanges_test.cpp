// Many questions at once from one thread, against fake servers of their own
// (each fake serves on one thread, so a delay holds up only its own replies).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorcore/dnsq.h"
#include "quorcore/dnsq/udp_socket.h"
#include "tests/quorcore/dnsq/os_text.h"
#include "tests/support/fake_dns_server.h"
#include "tests/support/wine.h"

namespace {

using quorcore::dnsq::Exchanges;
using quorcore::dnsq::QueryOptions;
using quorcore::dnsq::Transport;
using namespace dns_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Connected is the default in these tests: the kernel then passes on only datagrams from the
// server asked and can report a refused port. Tests about unconnected sockets clear the flag on
// the result.
QueryOptions on(const FakeDnsServer& server, double timeout = 2.0) {
  QueryOptions options;
  options.port = server.port();
  options.timeout = timeout;
  options.connected = true;
  return options;
}

// Echoes the query's own name as the owner, so an answer tells which question the server was
// replying to.
Bytes answer_with(const Query& q, const std::string& address) {
  return Reply::to(q).answer(q.qname, 1, a(address), 60).bytes();
}

// Waits until nothing is under way, and gives every outcome by id, with
// the order in which they came.
struct Collected {
  std::map<std::size_t, Exchanges::Done> by_id;
  std::vector<std::size_t> order;
};
// The 10 s bounds one wait, not the loop: what ends the loop is that each question finishes or
// reaches its own limit, and that wait hands each outcome over once and then stops counting it as
// under way.
Collected collect(Exchanges& exchanges) {
  Collected c;
  while (exchanges.under_way() > 0) {
    for (Exchanges::Done& d : exchanges.wait(Clock::now() + 10s)) {
      c.order.push_back(d.id);
      c.by_id[d.id] = std::move(d);
    }
  }
  return c;
}

// Turns a failure into text, so that a comparison with an expected address prints the reason when
// it fails.
std::string first_answer(const Exchanges::Done& d) {
  if (!d.reply) return "error: " + d.error;
  if (d.reply->answers.empty()) return "(none)";
  return d.reply->answers.front().text;
}

// A port on which nothing listens for UDP: one just released.
std::uint16_t closed_udp_port() {
  using namespace quorcore::dnsq::detail;
  // Port 0 lets the kernel choose. The port is read into the return value before holder is
  // destroyed and gives it up; after that nothing reserves it.
  UdpSocket holder(Family::v4);
  holder.bind(endpoint_of("127.0.0.1", 0));
  return holder.local().port;
}

// Holds a fake's reply until the test lets it go, so that the order in which
// replies come back is the test's own, whatever the machine's load.
class Gate {
 public:
  void open() {
    {
      // The flag changes under the lock, so a waiter cannot miss it between testing open_ and
      // falling asleep. The notification comes after the lock is released, so the woken thread
      // need not wait for it.
      const std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // Bounded, so that a test that fails never leaves a server waiting.
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a spurious wake-up and a gate opened before anyone waits. When the 10 s
    // run out the result is ignored and the reply goes out all the same.
    opened_.wait_for(lock, 10s, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  // Guarded by mutex_; never goes back to false, so one open lets every later wait through.
  bool open_ = false;
};

TEST(Exchanges, AsksAllAtOnceAndGivesEachReplyToItsQuestion) {
  // Five servers, each answering with an address of its own once let go.
  // Every question reaches its server before any reply is let go, and the
  // replies are let go last to first.
  constexpr std::size_t N = 5;
  // Declared before the servers and so destroyed after them: the handlers keep bare pointers to
  // the gates.
  std::vector<std::unique_ptr<Gate>> gates;
  std::vector<std::unique_ptr<FakeDnsServer>> servers;
  for (std::size_t i = 0; i < N; ++i) {
    gates.push_back(std::make_unique<Gate>());
    const std::string address = "192.0.2." + std::to_string(i + 1);
    servers.push_back(
        std::make_unique<FakeDnsServer>([address, gate = gates.back().get()](const Query& q) {
          gate->wait();
          return reply(answer_with(q, address));
        }));
  }
  Exchanges exchanges;
  std::vector<std::size_t> ids;
  for (const auto& server : servers)
    ids.push_back(exchanges.start(server->address(), "example.com", "A", on(*server, 10.0)));
  EXPECT_EQ(exchanges.under_way(), N);

  // All five are out at once: each server holds its question unanswered.
  const auto deadline = Clock::now() + 10s;
  // Polls, because the servers count on their own threads; the shared deadline keeps a lost
  // question from hanging the test, and the check below then fails.
  for (const auto& server : servers)
    while (server->query_count() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  for (const auto& server : servers) EXPECT_EQ(server->query_count(), 1u);

  Collected c;
  // The condition tests i and then lowers it, so the body sees 4, 3, 2, 1, 0 without the unsigned
  // index wrapping inside the loop.
  for (std::size_t i = N; i-- > 0;) {
    gates[i]->open();
    // Waits for N - i outcomes in all: 1 after gate 4 opens, 2 after gate 3. The next gate stays
    // shut until this reply is in, which fixes the order.
    while (c.order.size() < N - i && Clock::now() < deadline) {
      for (Exchanges::Done& d : exchanges.wait(deadline)) {
        c.order.push_back(d.id);
        c.by_id[d.id] = std::move(d);
      }
    }
  }
  for (const auto& gate : gates) gate->open();
  ASSERT_EQ(c.by_id.size(), N);
  for (std::size_t i = 0; i < N; ++i)
    EXPECT_EQ(first_answer(c.by_id.at(ids[i])), "192.0.2." + std::to_string(i + 1));
  EXPECT_EQ(c.order, (std::vector<std::size_t>{ids[4], ids[3], ids[2], ids[1], ids[0]}));
}

TEST(Exchanges, ASilentServerTakesOnlyItsOwnLimit) {
  FakeDnsServer answering([](const Query& q) { return reply(answer_with(q, "192.0.2.1")); });
  FakeDnsServer silent([](const Query&) { return std::vector<Send>{}; });
  Exchanges exchanges;
  // Started first, so that a queue served in order of starting would hold up the four answers
  // behind it.
  const std::size_t quiet = exchanges.start(silent.address(), "example.com", "A", on(silent, 1.0));
  std::vector<std::size_t> answered;
  for (int i = 0; i < 4; ++i)
    answered.push_back(exchanges.start(answering.address(), "example.com", "A", on(answering)));

  // The answers come in first, each as it arrives, not held for the silent one.
  std::size_t got = 0;
  while (got < answered.size()) {
    // One wait may give several outcomes or only one, so the loop counts outcomes, not calls.
    for (const Exchanges::Done& d : exchanges.wait(Clock::now() + 5s)) {
      EXPECT_NE(d.id, quiet);
      EXPECT_EQ(first_answer(d), "192.0.2.1");
      ++got;
    }
  }
  const Collected rest = collect(exchanges);
  ASSERT_EQ(rest.by_id.count(quiet), 1u);
  EXPECT_EQ(rest.by_id.at(quiet).error, "no answer within 1s");
  EXPECT_GE(rest.by_id.at(quiet).elapsed, 1s);
}

TEST(Exchanges, AClosedPortFailsAtOnceOnAConnectedSocket) {
  if (test_support::under_wine()) GTEST_SKIP() << test_support::WINE_IGNORES_PORT_UNREACHABLE;
  QueryOptions connected;
  connected.port = closed_udp_port();
  // Long enough that a refusal cannot be mistaken for the limit running out.
  connected.timeout = 5.0;
  connected.connected = true;
  // A copy, so both questions go to the same closed port and differ in the flag and the limit
  // alone.
  QueryOptions unconnected = connected;
  unconnected.connected = false;
  unconnected.timeout = 0.2;
  Exchanges exchanges;
  const std::size_t refused = exchanges.start("127.0.0.1", "example.com", "A", connected);
  const std::size_t waited = exchanges.start("127.0.0.1", "example.com", "A", unconnected);
  // Returns with the first outcome instead of gathering both: the refusal, which arrives well
  // inside the other question's 0.2 s.
  const std::vector<Exchanges::Done> first = exchanges.wait(Clock::now() + 10s);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].id, refused);
  EXPECT_EQ(first[0].error, dns_test::connection_refused_text());
  // Unconnected, as ask asks, the same port waits out its limit.
  const Collected rest = collect(exchanges);
  EXPECT_EQ(rest.by_id.at(waited).error, "no answer within 0.2s");
}

TEST(Exchanges, ATruncatedReplyIsAskedAgainOverTcpBesideTheOthers) {
  FakeDnsServer big(
      [](const Query& q) { return reply(Reply::to(q).truncated().bytes()); },
      [](const Query& q) { return framed_in_pieces(answer_with(q, "192.0.2.99"), 7, 20ms); });
  FakeDnsServer small([](const Query& q) { return reply(answer_with(q, "192.0.2.1")); });
  QueryOptions tcp = on(big);
  tcp.tcp_on_truncation = true;
  Exchanges exchanges;
  const std::size_t over_tcp = exchanges.start(big.address(), "example.com", "A", tcp);
  // Without tcp_on_truncation the truncated reply is itself the outcome: a reply with its flag
  // set, not an error.
  const std::size_t kept_truncated = exchanges.start(big.address(), "example.com", "A", on(big));
  const std::size_t plain = exchanges.start(small.address(), "example.com", "A", on(small));
  const Collected c = collect(exchanges);
  const Exchanges::Done& retried = c.by_id.at(over_tcp);
  ASSERT_TRUE(retried.reply) << retried.error;
  EXPECT_EQ(retried.reply->transport, Transport::tcp);
  EXPECT_EQ(first_answer(retried), "192.0.2.99");
  ASSERT_TRUE(c.by_id.at(kept_truncated).reply);
  EXPECT_TRUE(c.by_id.at(kept_truncated).reply->truncated);
  EXPECT_EQ(c.by_id.at(plain).reply->transport, Transport::udp);
  // The TCP reply came in pieces, so it is the last to end.
  EXPECT_EQ(c.order.back(), over_tcp);
}

// RFC 7766 5: asked over TCP from the start, the UDP port never hears the
// question, and a failure is TCP's own, with nothing said of a truncation.
TEST(Exchanges, TcpOnlyAsksOverTcpAloneAndFailsInItsOwnWords) {
  // UDP and TCP give different addresses, so the answer itself shows which way the question went.
  FakeDnsServer server([](const Query& q) { return reply(answer_with(q, "203.0.113.9")); },
                       [](const Query& q) { return framed(answer_with(q, "192.0.2.7")); });
  // Has no TCP handler, so a connection to its port is refused although UDP would have answered.
  FakeDnsServer udp_only([](const Query& q) { return reply(answer_with(q, "192.0.2.1")); });
  QueryOptions tcp = on(server);
  tcp.tcp_only = true;
  QueryOptions refused = on(udp_only);
  refused.tcp_only = true;
  Exchanges exchanges;
  const std::size_t asked = exchanges.start(server.address(), "example.com", "A", tcp);
  const std::size_t failed = exchanges.start(udp_only.address(), "example.com", "A", refused);
  const Collected c = collect(exchanges);
  const Exchanges::Done& d = c.by_id.at(asked);
  ASSERT_TRUE(d.reply) << d.error;
  EXPECT_EQ(d.reply->transport, Transport::tcp);
  EXPECT_EQ(first_answer(d), "192.0.2.7");
  ASSERT_EQ(server.query_count(), 1u);
  EXPECT_TRUE(server.queries().front().over_tcp);
  EXPECT_EQ(c.by_id.at(failed).error, dns_test::connection_refused_text());
  EXPECT_EQ(c.by_id.at(failed).cause, Exchanges::Cause::network);
  EXPECT_EQ(udp_only.query_count(), 0u);
}

TEST(Exchanges, StrayDatagramsAndWrongIdsAreIgnored) {
  FakeDnsServer server([](const Query& q) {
    Query other = q;
    other.id = static_cast<std::uint16_t>(q.id ^ 0x5A5A);
    // Right in ID and question; only the source port gives it away.
    Send stray{answer_with(q, "203.0.113.1")};
    stray.from = Source::other_port;
    // The true reply goes last, so each of the strays is met first.
    return std::vector<Send>{Send{answer_with(other, "203.0.113.2")}, Send{Bytes{0x01}}, stray,
                             Send{answer_with(q, "192.0.2.1")}};
  });
  // A connected socket has the kernel drop the datagram from the other port; an unconnected one
  // receives it, and the source must be compared in the program. Hence both are asked.
  QueryOptions unconnected = on(server);
  unconnected.connected = false;
  Exchanges exchanges;
  const std::size_t a = exchanges.start(server.address(), "example.com", "A", on(server));
  const std::size_t b = exchanges.start(server.address(), "example.com", "A", unconnected);
  const Collected c = collect(exchanges);
  EXPECT_EQ(first_answer(c.by_id.at(a)), "192.0.2.1");
  EXPECT_EQ(first_answer(c.by_id.at(b)), "192.0.2.1");
}

TEST(Exchanges, WhatFailsBeforeSendingComesBackAtOnce) {
  FakeDnsServer server([](const Query& q) { return reply(answer_with(q, "192.0.2.1")); });
  Exchanges exchanges;
  // start does not throw for a bad question; it gives an id as usual and the failure comes out of
  // wait.
  const std::size_t type = exchanges.start(server.address(), "example.com", "SPF", on(server));
  const std::size_t label = exchanges.start(server.address(), "a..b", "A", on(server));
  const std::size_t address = exchanges.start("300.1.1.1", "example.com", "A", on(server));
  // A question that has already failed still counts until wait hands it over.
  EXPECT_EQ(exchanges.under_way(), 3u);
  const Collected c = collect(exchanges);
  EXPECT_EQ(c.by_id.at(type).error, "unsupported record type SPF");
  EXPECT_EQ(c.by_id.at(label).error, "bad label in a..b");
  EXPECT_EQ(c.by_id.at(address).error, dns_test::invalid_argument_text());
  EXPECT_EQ(server.query_count(), 0u);
  EXPECT_TRUE(exchanges.wait(Clock::now() + 10s).empty());
}

TEST(Exchanges, EachFailureSaysItsCause) {
  using Cause = Exchanges::Cause;
  // A failure on the TCP leg keeps the reason for going to TCP in front of its own text.
  const std::string over_tcp = "reply truncated (needs TCP); over TCP: ";
  const Handler truncated = [](const Query& q) { return reply(Reply::to(q).truncated().bytes()); };
  FakeDnsServer silent([](const Query&) { return std::vector<Send>{}; });
  // An rcode of 5 is no failure at this level: the case below expects a reply and no cause.
  FakeDnsServer refusing([](const Query& q) { return reply(Reply::to(q).rcode(5).bytes()); });
  FakeDnsServer short_reply([](const Query& q) {
    Bytes b = Reply(q.id).bytes();
    b.resize(11);
    return reply(b);
  });
  FakeDnsServer no_tcp(truncated);  // nothing listens for TCP there
  // Sends one of the two length bytes that come before a DNS message over TCP, then closes.
  FakeDnsServer closing(truncated, [](const Query&) { return TcpScript{{Chunk{Bytes{0}}}}; });
  FakeDnsServer other_id(truncated, [](const Query& q) {
    Query other = q;
    // On UDP a wrong ID is passed over and the wait goes on; on the TCP connection it ends the
    // question with an error.
    other.id = static_cast<std::uint16_t>(q.id ^ 1);
    return framed(answer_with(other, "192.0.2.1"));
  });
  // Accepts the connection and holds it open without sending a byte, so only the limit can end it.
  FakeDnsServer holding(truncated, [](const Query&) { return TcpScript{{}, true}; });

  struct Case {
    const char* label;
    std::string server;
    std::string name;
    std::string rtype;
    QueryOptions options;
    Cause cause;
    std::string error;  // empty: a reply comes
  };
  const auto with_tcp = [](QueryOptions o) {
    o.tcp_on_truncation = true;
    return o;
  };
  std::vector<Case> cases = {
      {"Reply", refusing.address(), "example.com", "A", on(refusing), Cause::none, ""},
      {"Silence", silent.address(), "example.com", "A", on(silent, 0.2), Cause::timeout,
       "no answer within 0.2s"},
      {"ShortReply", short_reply.address(), "example.com", "A", on(short_reply), Cause::bad_reply,
       "short reply"},
      {"TcpRefused", no_tcp.address(), "example.com", "A", with_tcp(on(no_tcp)), Cause::network,
       over_tcp + dns_test::connection_refused_text()},
      {"TcpClosedInsideLength", closing.address(), "example.com", "A", with_tcp(on(closing)),
       Cause::bad_reply, over_tcp + "connection closed inside the reply's length"},
      {"TcpOtherId", other_id.address(), "example.com", "A", with_tcp(on(other_id)),
       Cause::bad_reply, over_tcp + "reply for another query"},
      {"TcpSilence", holding.address(), "example.com", "A", with_tcp(on(holding, 0.3)),
       Cause::timeout, over_tcp + "no answer within 0.3s"},
      {"BadType", silent.address(), "example.com", "SPF", on(silent), Cause::bad_question,
       "unsupported record type SPF"},
      {"BadLabel", silent.address(), "a..b", "A", on(silent), Cause::bad_question,
       "bad label in a..b"},
      {"NotAnAddress", "300.1.1.1", "example.com", "A", on(silent), Cause::bad_question,
       dns_test::invalid_argument_text()},
  };
  if (!test_support::under_wine()) {
    QueryOptions closed = on(silent, 5.0);
    closed.port = closed_udp_port();
    cases.push_back({"UdpRefused", "127.0.0.1", "example.com", "A", closed, Cause::network,
                     dns_test::connection_refused_text()});
  }
  Exchanges exchanges;
  std::vector<std::size_t> ids;
  // ids[i] belongs to cases[i]; the outcomes may come in another order, so the checks go by id.
  for (const Case& c : cases) ids.push_back(exchanges.start(c.server, c.name, c.rtype, c.options));
  const Collected got = collect(exchanges);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    const Exchanges::Done& d = got.by_id.at(ids[i]);
    EXPECT_EQ(d.cause, cases[i].cause);
    EXPECT_EQ(d.error, cases[i].error);
    EXPECT_EQ(d.reply.has_value(), cases[i].error.empty());
  }
}

// The source ports the server saw, each once, in the order first seen.
std::vector<std::uint16_t> ports_of(const FakeDnsServer& server) {
  std::vector<std::uint16_t> ports;
  for (const Query& q : server.queries())
    if (std::find(ports.begin(), ports.end(), q.source_port) == ports.end())
      ports.push_back(q.source_port);
  return ports;
}

TEST(Exchanges, ConnectedQuestionsShareASocketForAHundredQuestions) {
  FakeDnsServer server([](const Query& q) { return reply(answer_with(q, "192.0.2.1")); });
  FakeDnsServer other([](const Query& q) { return reply(answer_with(q, "192.0.2.2")); });
  Exchanges exchanges;
  // 250 at once to one server: three sockets, the third with 50. Their IDs
  // differ within each socket, or a reply could not name its question.
  std::map<std::size_t, std::string> asked;
  for (int i = 0; i < 250; ++i) {
    // A name of its own for each question, which the server echoes as owner: a reply handed to the
    // wrong question shows another name below.
    const std::string name = "n" + std::to_string(i) + ".example";
    asked[exchanges.start(server.address(), name, "A", on(server))] = name;
  }
  exchanges.start(other.address(), "example.com", "A", on(other));
  const Collected c = collect(exchanges);
  for (const auto& [id, name] : asked) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(c.by_id.at(id).reply) << c.by_id.at(id).error;
    EXPECT_EQ(c.by_id.at(id).reply->answers.at(0).owner, name);
  }
  EXPECT_EQ(ports_of(server).size(), 3U);
  ASSERT_EQ(ports_of(other).size(), 1U);
  EXPECT_NE(ports_of(other).front(), ports_of(server).front()) << "a server's sockets are its own";
  // Unconnected questions, as ask puts them, keep a socket each.
  FakeDnsServer alone([](const Query& q) { return reply(answer_with(q, "192.0.2.3")); });
  QueryOptions unconnected = on(alone);
  unconnected.connected = false;
  // All three start before any is collected, so their sockets are open together and cannot show
  // the same port through reuse.
  for (int i = 0; i < 3; ++i) exchanges.start(alone.address(), "example.com", "A", unconnected);
  collect(exchanges);
  EXPECT_EQ(ports_of(alone).size(), 3U);
}

TEST(Exchanges, AReplyThatAnswersNothingAskedRetiresItsSocket) {
  struct Case {
    const char* label;
    std::function<Bytes(const Query&)> forged;  // sent from the server before the reply
  };
  const std::vector<Case> cases = {
      {"WrongId",
       [](const Query& q) {
         Query other = q;
         // With one question out, ID + 1 belongs to nothing asked; the cast wraps 0xFFFF to 0.
         other.id = static_cast<std::uint16_t>(q.id + 1);
         return answer_with(other, "203.0.113.66");
       }},
      {"WrongQuestion",
       [](const Query& q) {
         Query other = q;
         // Keeps the right ID, so comparing the name is what must reject it.
         other.qname = "forged.example";
         return Reply::to(other).answer("forged.example", 1, a("203.0.113.66"), 60).bytes();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeDnsServer server([&c](const Query& q) {
      if (q.qname != "first.example") return reply(answer_with(q, "192.0.2.1"));
      // The forgery goes out at once and the true reply 50 ms later, so the forgery is read while
      // the question is still open.
      return std::vector<Send>{{c.forged(q)}, {answer_with(q, "192.0.2.1"), 50ms}};
    });
    Exchanges exchanges;
    const std::size_t first = exchanges.start(server.address(), "first.example", "A", on(server));
    // Once the forgery is in, the next question needs a socket of its own.
    Collected got;
    // The first question ends with the true reply, sent after the forgery, so by then the forgery
    // has been read.
    while (got.by_id.empty())
      for (Exchanges::Done& d : exchanges.wait(Clock::now() + 10s)) got.by_id[d.id] = std::move(d);
    const std::size_t second = exchanges.start(server.address(), "second.example", "A", on(server));
    // by_id is part of the temporary that collect returns; binding it for the loop keeps the whole
    // temporary alive until the loop ends.
    for (auto& [id, d] : collect(exchanges).by_id) got.by_id[id] = std::move(d);
    EXPECT_EQ(first_answer(got.by_id.at(first)), "192.0.2.1") << "the forgery is passed over";
    EXPECT_EQ(first_answer(got.by_id.at(second)), "192.0.2.1");
    // Two ports mean two sockets; had the first stayed in use, the second question would have
    // shared it, as connected questions do.
    EXPECT_EQ(ports_of(server).size(), 2U);
  }
}

TEST(Exchanges, LeaveNoDescriptorOpenWhetherFinishedOrDropped) {
  // Wine runs as a Linux process whose own descriptors come and go beside
  // the program's; Windows counts handles, which Wine does not.
  if (test_support::under_wine())
    GTEST_SKIP() << "under Wine, GetProcessHandleCount always gives 0 and /proc/self/fd counts "
                    "Wine's own descriptors";
  const std::filesystem::path fds = "/proc/self/fd";
  if (!std::filesystem::exists(fds)) GTEST_SKIP() << "no /proc/self/fd to count descriptors";
  FakeDnsServer udp([](const Query& q) { return reply(answer_with(q, "192.0.2.1")); });
  FakeDnsServer tcp([](const Query& q) { return reply(Reply::to(q).truncated().bytes()); },
                    [](const Query&) {
                      return TcpScript{{}, true};
                    });
  FakeDnsServer silent([](const Query&) { return std::vector<Send>{}; });
  // Includes the descriptor the iterator itself opens on the directory, one in each count, so it
  // cancels out.
  const auto count = [&] {
    return std::distance(std::filesystem::directory_iterator(fds),
                         std::filesystem::directory_iterator());
  };
  QueryOptions held = on(tcp, 0.2);
  held.tcp_on_truncation = true;
  {
    Exchanges settle;  // whatever is opened once per process
    settle.start(udp.address(), "example.com", "A", on(udp));
    collect(settle);
  }
  // The three fakes are already running, so their listening sockets are in this count and in the
  // last one.
  const auto before = count();
  for (int round = 0; round < 3; ++round) {
    Exchanges exchanges;
    for (int i = 0; i < 20; ++i) exchanges.start(udp.address(), "example.com", "A", on(udp));
    exchanges.start(tcp.address(), "example.com", "A", held);
    // A lambda called on the spot, so each round asks a port released just then.
    exchanges.start("127.0.0.1", "example.com", "A", [] {
      QueryOptions closed;
      closed.port = closed_udp_port();
      closed.connected = true;
      return closed;
    }());
    collect(exchanges);
    // Dropped while under way: a silent server and a TCP leg held open.
    exchanges.start(silent.address(), "example.com", "A", on(silent));
    exchanges.start(tcp.address(), "example.com", "A", held);
    // Gives the held question time to reach its TCP leg, yet stays under its 0.2 s limit, so both
    // are still open when exchanges is destroyed.
    exchanges.wait(Clock::now() + 50ms);
  }
  // The fake's own end of a held connection closes once it sees ours close,
  // on its thread, a moment later.
  for (int i = 0; i < 100 && count() != before; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(count(), before);
}

}  // namespace
