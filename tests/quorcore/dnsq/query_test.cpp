/*
 * Drives the DNS query client against a FakeDnsServer whose handlers build the answer from the
 * query they receive. The first handler serves UDP and an optional second one TCP, so a test can
 * script a truncated datagram and then the retry. on() points QueryOptions at the server's port,
 * ask_server() asks it for example.com, and the test compares the returned Reply or the message of
 * a thrown DnsError. An rcode or a truncation comes back as data that failure_of turns into words,
 * while transport and parsing failures are thrown. The server's queries() and query_count() then
 * show what was sent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "quorcore/dnsq.h"
#include "quorcore/dnsq/exchange.h"
#include "quorcore/dnsq/udp_socket.h"
#include "tests/quorcore/dnsq/expect_dns_error.h"
#include "tests/quorcore/dnsq/os_text.h"
#include "tests/support/fake_dns_server.h"
#include "tests/support/wine.h"

namespace {

using quorcore::dnsq::failure_of;
using quorcore::dnsq::QueryOptions;
using quorcore::dnsq::ResourceRecord;
using quorcore::dnsq::Transport;
using namespace dns_test;
using namespace std::chrono_literals;

// Masks for the 16-bit flags word of the DNS header. The low four bits of that word hold the
// rcode, which the replies below set through rcode() instead.
constexpr std::uint16_t AA = 0x0400;
constexpr std::uint16_t TC = 0x0200;
constexpr std::uint16_t RD = 0x0100;
constexpr std::uint16_t RA = 0x0080;
constexpr std::uint16_t QR = 0x8000;

// The timeout is in seconds. Options not set here keep their defaults, so a test that needs TCP on
// truncation, a connected socket or the readable form turns it on itself.
QueryOptions on(const FakeDnsServer& server, double timeout = 2.0) {
  QueryOptions options;
  options.port = server.port();
  options.timeout = timeout;
  return options;
}

// The name asked for is fixed, and the byte counts expected in TcpFailuresSayBothFacts rest on its
// length: example.com takes 13 bytes in the question.
quorcore::dnsq::Reply ask_server(const FakeDnsServer& server, const QueryOptions& options,
                                 std::string_view rtype = "A") {
  return quorcore::dnsq::query(server.address(), "example.com", rtype, options);
}

// Keeps the order of the records but drops owner, type and TTL; tests that care about those
// compare whole ResourceRecords.
std::vector<std::string> texts_of(const std::vector<ResourceRecord>& records) {
  std::vector<std::string> out;
  for (const ResourceRecord& r : records) out.push_back(r.text);
  return out;
}

// 83 bytes for example.com: header 12, question 17, two records of 27.
Bytes full_answer(const Query& q) {
  // Owners are written out in full: 13 bytes of name, 10 of type, class, TTL and length and 4 of
  // address make the 27. Compressing them would change the 83 that the TCP length errors quote.
  return Reply::to(q)
      .answer(q.qname, 1, a("192.0.2.1"), 60)
      .answer(q.qname, 1, a("192.0.2.2"), 60)
      .bytes();
}

// Holds one address where full_answer holds two, so a test that sees both addresses knows they
// came from the TCP reply.
Bytes truncated_answer(const Query& q) {
  return Reply::to(q).truncated().answer(q.qname, 1, a("192.0.2.1"), 60).bytes();
}

Send after(std::chrono::milliseconds delay, Bytes bytes) {
  Send s{std::move(bytes)};
  s.delay = delay;
  return s;
}

// A port on which nothing listens for UDP: one just released.
std::uint16_t closed_udp_port() {
  using namespace quorcore::dnsq::detail;
  // Port 0 lets the system pick a free port, and local() tells which one. It is read while holder
  // still owns the socket, whose end at the return frees the port.
  UdpSocket holder(Family::v4);
  holder.bind(endpoint_of("127.0.0.1", 0));
  return holder.local().port;
}

TEST(Query, ReportsHeaderBitsAnswersAndAuthority) {
  // NXDOMAIN from an authoritative server: the SOA in the authority section
  // carries the negative-caching TTL (RFC 2308 3).
  const Bytes soa = name("ns.example.com") + name("hostmaster.example.com") + u32(2024010101) +
                    u32(7200) + u32(3600) + u32(1209600) + u32(300);
  // soa is declared before server and so is destroyed after it; the handler that captures it by
  // reference can't outlive it.
  FakeDnsServer server([&soa](const Query& q) {
    // flags() replaces the whole word, QR included. Leaving RA out is what makes
    // recursion_available false below, while a reply that keeps the builder's own flags has it
    // true.
    return reply(Reply::to(q).flags(QR | AA | RD).rcode(3).authority("example.com", 6, soa, 900));
  });
  // From here on reply is the result and hides the helper of the same name, so handlers that call
  // reply() have to be written above this line.
  const auto reply = ask_server(server, on(server));
  EXPECT_EQ(reply.rcode, 3);
  EXPECT_TRUE(reply.authoritative);
  EXPECT_FALSE(reply.recursion_available);
  EXPECT_FALSE(reply.truncated);
  EXPECT_TRUE(reply.answers.empty());
  // The SOA text ends at the serial; the four timers after it in the record data are not shown.
  EXPECT_THAT(reply.authority,
              testing::ElementsAre(ResourceRecord{
                  "example.com", 6, 900, "ns.example.com hostmaster.example.com 2024010101"}));
  EXPECT_EQ(reply.transport, Transport::udp);
  EXPECT_EQ(failure_of(reply), "no such domain");
}

// The question is for type A, yet the CNAME (type 5) that leads to the address must be listed too,
// in wire order and under its own owner.
TEST(Query, GivesOwnersTypesAndTtlsOfEveryAnswer) {
  FakeDnsServer server([](const Query& q) {
    return reply(Reply::to(q)
                     .answer(q.qname, 5, name("target.example"), 3600)
                     .answer("target.example", 1, a("198.51.100.7"), 120)
                     .authority("example", 2, name("ns1.example"), 86400));
  });
  const auto reply = ask_server(server, on(server));
  EXPECT_THAT(reply.answers,
              testing::ElementsAre(ResourceRecord{"example.com", 5, 3600, "target.example"},
                                   ResourceRecord{"target.example", 1, 120, "198.51.100.7"}));
  EXPECT_THAT(reply.authority,
              testing::ElementsAre(ResourceRecord{"example", 2, 86400, "ns1.example"}));
  EXPECT_TRUE(reply.recursion_available);
  EXPECT_FALSE(reply.authoritative);
  EXPECT_EQ(failure_of(reply), std::nullopt);
}

// The OPT pseudo-record (type 41) stands between the two glue records, so the test also fails if
// leaving it out ends the walk through the section early.
TEST(Query, GivesAReferralsGlueWithoutTheOptRecord) {
  FakeDnsServer server([](const Query& q) {
    return reply(
        Reply::to(q)
            .flags(QR)
            .authority("example", 2, name("ns1.example"), 172800)
            .additional("ns1.example", 1, a("192.0.2.53"), 172800)
            .additional("", 41, {}, 0)
            .additional("ns1.example", 28,
                        Bytes{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53},
                        172800));
  });
  const auto reply = ask_server(server, on(server));
  EXPECT_TRUE(reply.answers.empty());
  EXPECT_THAT(
      reply.additional,
      testing::ElementsAre(ResourceRecord{"ns1.example", 1, 172800, "192.0.2.53"},
                           ResourceRecord{"ns1.example", 28, 172800, "2001:db8:0:0:0:0:0:53"}));
}

TEST(Query, AsksTheRootZoneByItsOwnNameWhereAskRefusesIt) {
  std::vector<Bytes> seen;
  FakeDnsServer server([&seen](const Query& q) {
    seen.push_back(q.bytes);
    return reply(Reply::to(q).flags(QR | AA).answer("", 2, name("a.root-servers.net"), 518400));
  });
  QueryOptions root = on(server);
  // Without this option the name "." is refused as a bad label, as the last query of this test
  // shows.
  root.root_by_name = true;
  const auto reply = quorcore::dnsq::query(server.address(), ".", "NS", root);
  EXPECT_THAT(reply.answers,
              testing::ElementsAre(ResourceRecord{"", 2, 518400, "a.root-servers.net"}));
  // Stops the test here if nothing arrived, since the next check indexes seen[0].
  ASSERT_EQ(seen.size(), 1u);
  // After the header: the null label, type NS, class IN.
  EXPECT_EQ(Bytes(seen[0].begin() + 12, seen[0].end()), (Bytes{0, 0, 2, 0, 1}));
  EXPECT_DNS_ERROR(quorcore::dnsq::ask(server.address(), ".", "NS", 1.0), "bad label in .");
  // Without being told, the name is a bad label there too, and nothing goes.
  EXPECT_DNS_ERROR(quorcore::dnsq::query(server.address(), ".", "NS", on(server)),
                   "bad label in .");
  // Still the one query from the start: the refusal came before anything was sent to this server.
  EXPECT_EQ(seen.size(), 1u);
}

TEST(Query, ShowsSrvReadablyOnlyWhenAsked) {
  FakeDnsServer server([](const Query& q) {
    return reply(
        Reply::to(q).answer(q.qname, 33, u16(10) + u16(5) + u16(5060) + name("sip.example")));
  });
  QueryOptions options = on(server);
  // The same bytes as the readable row: 000a is priority 10, 0005 weight 5, 13c4 port 5060, then
  // the labels 03 "sip" and 07 "example" and the closing 00.
  EXPECT_THAT(texts_of(ask_server(server, options, "SRV").answers),
              testing::ElementsAre("000a000513c403736970076578616d706c6500"));
  options.readable = true;
  EXPECT_THAT(texts_of(ask_server(server, options, "SRV").answers),
              testing::ElementsAre("10 5 5060 sip.example"));
}

TEST(Query, SetsRecursionDesiredOnlyWhenAsked) {
  FakeDnsServer server([](const Query& q) { return reply(full_answer(q)); });
  QueryOptions options = on(server);
  ask_server(server, options);
  options.recursion_desired = false;
  ask_server(server, options);
  const auto queries = server.queries();
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0].flags, RD);
  EXPECT_EQ(queries[1].flags, 0);
  // Clearing RD must change bits in the header and not the layout of the message, so both queries
  // have the same size.
  EXPECT_EQ(queries[1].bytes.size(), queries[0].bytes.size());
}

TEST(Query, TruncatedReplyIsReturnedWhenTcpIsNotAsked) {
  // Cut inside its second record's fixed fields, as some servers cut: what
  // ask would report is the truncation, not the cut record.
  FakeDnsServer server([](const Query& q) {
    Bytes cut = Reply::to(q)
                    .truncated()
                    .answer(q.qname, 1, a("192.0.2.1"))
                    .answer(q.qname, 16, txt({"a long text"}))
                    .bytes();
    // The string "a long text" is 11 bytes plus its length byte, which makes the 12. The six more
    // are the TTL and the data length, so the second record ends after its owner, type and class.
    cut.resize(cut.size() - 12 - 6);  // the TXT data and six fixed bytes
    return reply(cut);
  });
  const auto reply = ask_server(server, on(server));
  EXPECT_TRUE(reply.truncated);
  EXPECT_THAT(texts_of(reply.answers), testing::ElementsAre("192.0.2.1"));
  EXPECT_EQ(failure_of(reply), "reply truncated (needs TCP)");
  // One query means that no second attempt was made over either transport.
  EXPECT_EQ(server.query_count(), 1u);
}

TEST(Query, TruncatedReplyIsAskedAgainOverTcp) {
  FakeDnsServer server(
      [](const Query& q) { return std::vector<Send>{after(50ms, truncated_answer(q))}; },
      [](const Query& q) {
        TcpScript s = framed(full_answer(q));
        // writes[0] carries the length prefix and the message together, so this holds back the
        // whole TCP reply.
        s.writes[0].delay = 50ms;
        return s;
      });
  QueryOptions options = on(server);
  options.tcp_on_truncation = true;
  const auto reply = ask_server(server, options);
  EXPECT_EQ(reply.transport, Transport::tcp);
  EXPECT_FALSE(reply.truncated);
  EXPECT_THAT(texts_of(reply.answers), testing::ElementsAre("192.0.2.1", "192.0.2.2"));
  // One clock from the first send: both waits are in it.
  EXPECT_GE(reply.elapsed, 100ms);

  const auto queries = server.queries();
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_FALSE(queries[0].over_tcp);
  EXPECT_TRUE(queries[1].over_tcp);
  // The retry repeats the UDP query byte for byte, ID included; the two-byte TCP length is not
  // part of bytes.
  EXPECT_EQ(queries[1].bytes, queries[0].bytes);
}

// TCP keeps no message boundaries, so one read may bring less than a message. The client has to go
// on reading until the announced length is there.
TEST(Query, ReassemblesTcpReplyReadInPieces) {
  FakeDnsServer server([](const Query& q) { return reply(truncated_answer(q)); },
                       [](const Query& q) { return framed_in_pieces(full_answer(q), 5, 10ms); });
  QueryOptions options = on(server);
  options.tcp_on_truncation = true;
  const auto reply = ask_server(server, options);
  EXPECT_EQ(reply.transport, Transport::tcp);
  EXPECT_THAT(texts_of(reply.answers), testing::ElementsAre("192.0.2.1", "192.0.2.2"));
}

TEST(Query, TcpFailuresSayBothFacts) {
  const std::string prefix = "reply truncated (needs TCP); over TCP: ";
  struct Case {
    const char* label;
    std::function<TcpScript(const Query&)> tcp;  // nullptr: nothing listens for TCP
    std::string error;
  };
  // The rows run from no connection at all to a complete message that does not fit the query. Each
  // error must begin with the truncation, which is why TCP was tried, and end with what went wrong
  // there.
  const Case cases[] = {
      {"Refused", nullptr, prefix + connection_refused_text()},
      {"ClosesAtOnce", [](const Query&) { return TcpScript{}; },
       prefix + "connection closed without a reply"},
      {"ClosesInsideLength", [](const Query&) { return TcpScript{{Chunk{Bytes{0}}}}; },
       prefix + "connection closed inside the reply's length"},
      {"LengthLiesLonger",
       [](const Query& q) {
         // The prefix promises 300 bytes and 83 follow. The counts in the error leave out the two
         // bytes of the prefix.
         const Bytes message = full_answer(q);
         return TcpScript{{Chunk{u16(300) + message}}};
       },
       prefix + "connection closed after 83 of 300 bytes"},
      {"ShortWrite",
       [](const Query& q) {
         TcpScript s = framed(full_answer(q));
         // 20 bytes are 2 of prefix and 18 of message, hence "18 of 83".
         s.writes[0].bytes.resize(20);
         return s;
       },
       prefix + "connection closed after 18 of 83 bytes"},
      {"LengthLiesShorter",
       [](const Query& q) {
         // A length of 20 leaves 8 bytes after the 12-byte header. They hold the label "example"
         // with its length byte and nothing more, so the name breaks off where the next label
         // should begin.
         const Bytes message = full_answer(q);
         return TcpScript{{Chunk{u16(20) + message}}};
       },
       prefix + "truncated name"},
      {"OtherId",
       [](const Query& q) {
         Query other = q;
         // Flips one bit in both bytes of the ID, so it differs from the query's whatever that
         // was. The rest of the reply stays well formed, which leaves the ID as the sole reason to
         // reject it.
         other.id = static_cast<std::uint16_t>(q.id ^ 0x0101);
         return framed(full_answer(other));
       },
       prefix + "reply for another query"},
      {"TinyMessage",
       [](const Query& q) { return framed(Bytes{static_cast<std::uint8_t>(q.id >> 8)}); },
       prefix + "short reply"},
      {"Silence",
       [](const Query&) {
         // No writes, but the connection stays open, so the client runs into its time limit. The
         // plain TcpScript{} of ClosesAtOnce closes instead.
         return TcpScript{{}, true};
       },
       prefix + "no answer within 0.5s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Handler udp = [](const Query& q) { return reply(truncated_answer(q)); };
    // An empty std::function tests false, and the server is then built without a TCP handler,
    // which gives the Refused row its refused connection.
    const auto server =
        c.tcp ? std::make_unique<FakeDnsServer>(udp, c.tcp) : std::make_unique<FakeDnsServer>(udp);
    // The Silence row waits out this whole limit, and its expected text quotes it as 0.5s.
    QueryOptions options = on(*server, 0.5);
    options.tcp_on_truncation = true;
    EXPECT_DNS_ERROR(ask_server(*server, options), c.error);
  }
}

TEST(Query, TcpRetryKeepsTheDeadlineOfTheFirstSend) {
  // The truncated reply uses up most of the limit; TCP gets only the rest.
  FakeDnsServer server(
      [](const Query& q) { return std::vector<Send>{after(600ms, truncated_answer(q))}; },
      [](const Query&) {
        return TcpScript{{}, true};
      });
  QueryOptions options = on(server, 1.0);
  options.tcp_on_truncation = true;
  const auto start = std::chrono::steady_clock::now();
  // The text names the full limit of 1s, although TCP had just about 0.4 s of it left.
  EXPECT_DNS_ERROR(ask_server(server, options),
                   "reply truncated (needs TCP); over TCP: no answer within 1s");
  // A fresh limit for TCP would end at 1.6 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1400ms);
}

TEST(Query, ConnectedSocketFailsAtOnceOnClosedPort) {
  // The test needs the system to report the closed port to the socket, which the skip message says
  // Wine does not do.
  if (test_support::under_wine()) GTEST_SKIP() << test_support::WINE_IGNORES_PORT_UNREACHABLE;
  QueryOptions options;
  options.port = closed_udp_port();
  options.timeout = 5.0;
  // A connected UDP socket is told of an ICMP port unreachable as a refused connection. Without
  // connecting, the client could wait until the timeout.
  options.connected = true;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_DNS_ERROR(quorcore::dnsq::query("127.0.0.1", "example.com", "A", options),
                   connection_refused_text());
  // Well below the timeout of 5 s, so passing means that the error ended the wait and not the
  // clock.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// Connecting makes the system drop datagrams from other addresses or ports. The server's reply
// comes from the endpoint that was asked and must still get through.
TEST(Query, ConnectedSocketStillTakesTheReply) {
  FakeDnsServer server([](const Query& q) { return reply(full_answer(q)); });
  QueryOptions options = on(server);
  options.connected = true;
  EXPECT_THAT(texts_of(ask_server(server, options).answers),
              testing::ElementsAre("192.0.2.1", "192.0.2.2"));
}

// Whatever the reply, query and failure_of together say what ask says.
TEST(Query, AgreesWithAsk) {
  struct Case {
    const char* label;
    std::function<Bytes(const Query&)> make;
  };
  // The rows don't say which result is right, just that both ways agree on it. A change of
  // behaviour made in both at once passes here.
  const Case cases[] = {
      {"Answers", full_answer},
      {"Empty", [](const Query& q) { return Reply::to(q).bytes(); }},
      {"Refused", [](const Query& q) { return Reply::to(q).rcode(5).bytes(); }},
      {"Rcode9WithBrokenAnswer",
       [](const Query& q) { return Reply::to(q).rcode(9).ancount(3).bytes(); }},
      {"Truncated", truncated_answer},
      {"ElevenBytes",
       [](const Query& q) {
         Bytes b = Reply(q.id).bytes();
         // One byte short of the 12-byte header.
         b.resize(11);
         return b;
       }},
      {"AncountTooLarge",
       [](const Query& q) {
         return Reply::to(q).answer(q.qname, 1, a("1.2.3.4")).ancount(2).bytes();
       }},
      {"UnreadableRecordDropped",
       [](const Query& q) {
         // 0x3FFF is the highest offset a compression pointer can hold, 16383, far past the end of
         // this datagram, so the MX exchange can't be read while the A record after it can.
         return Reply::to(q)
             .answer(q.qname, 15, u16(1) + pointer(0x3FFF))
             .answer(q.qname, 1, a("192.0.2.9"))
             .bytes();
       }},
      {"BrokenAuthorityIgnored",
       [](const Query& q) {
         Bytes b = Reply::to(q).answer(q.qname, 1, a("192.0.2.9")).bytes();
         b[8] = 0;  // NSCOUNT 1 with nothing behind it
         b[9] = 1;
         return b;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeDnsServer server([&c](const Query& q) { return reply(c.make(q)); });
    // The first alternative holds the answers and the second an error text. Variants of different
    // alternatives never compare equal, so a success on one side can't match a failure on the
    // other.
    std::variant<std::vector<std::string>, std::string> by_ask, by_query;
    try {
      // Takes the port as an argument, which lets it reach the fake server.
      by_ask = quorcore::dnsq::detail::ask_texts(server.address(), server.port(), "example.com",
                                                 "A", 2.0);
    } catch (const quorcore::dnsq::DnsError& e) {
      by_ask = std::string(e.what());
    }
    try {
      const auto reply = ask_server(server, on(server));
      // ask reports an rcode or a truncation as an error, whereas query returns it in the reply.
      // failure_of closes that gap before the two are compared.
      if (const auto failure = failure_of(reply)) {
        by_query = *failure;
      } else {
        by_query = texts_of(reply.answers);
      }
    } catch (const quorcore::dnsq::DnsError& e) {
      by_query = std::string(e.what());
    }
    EXPECT_EQ(by_query, by_ask);
  }
}

TEST(Query, FailsBeforeSendingForBadInput) {
  FakeDnsServer server([](const Query& q) { return reply(full_answer(q)); });
  // The two inputs fail at different places: an unknown record type, and an address with an octet
  // above 255. Neither may cost a datagram.
  EXPECT_DNS_ERROR(ask_server(server, on(server), "spf"), "unsupported record type spf");
  EXPECT_DNS_ERROR(quorcore::dnsq::query("300.1.1.1", "example.com", "A", on(server)),
                   invalid_argument_text());
  EXPECT_EQ(server.query_count(), 0u);
}

TEST(FailureOf, TruncationFirstThenRcode) {
  // A fresh Reply has rcode 0, no truncation and UDP as its transport; the steps below build on
  // one another from there.
  quorcore::dnsq::Reply reply;
  EXPECT_EQ(failure_of(reply), std::nullopt);
  reply.rcode = 2;
  EXPECT_EQ(failure_of(reply), "resolver failed");
  // The rcode is still 2 here, so this checks that truncation is reported ahead of it.
  reply.truncated = true;
  EXPECT_EQ(failure_of(reply), "reply truncated (needs TCP)");
  // Asking again over TCP was what TC asked for; a TCP reply with TC set
  // leaves nowhere else to go.
  reply.transport = quorcore::dnsq::Transport::tcp;
  EXPECT_EQ(failure_of(reply), "reply truncated even over TCP");
}

}  // namespace
