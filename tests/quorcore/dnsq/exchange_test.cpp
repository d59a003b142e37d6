/*
 * Puts single DNS questions to a fake server in the same process and checks what exchange makes of
 * the datagrams that come back. Tests give the fake a handler that turns the query it saw into
 * replies, with a source and a delay of their own. exchange blocks until it takes a reply or its
 * limit runs out, then returns an Answer or throws a DnsError whose text is compared. The last
 * tests draw query IDs from random_id and check their spread and that a forked child draws its
 * own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "quorcore/dnsq/exchange.h"
#include "quorcore/dnsq/random_id.h"
#include "quorcore/dnsq/udp_socket.h"
#include "tests/quorcore/dnsq/expect_dns_error.h"
#include "tests/quorcore/dnsq/os_text.h"
#include "tests/support/fake_dns_server.h"

namespace {

using quorcore::dnsq::Answer;
using quorcore::dnsq::Record;
using quorcore::dnsq::detail::exchange;
using namespace dns_test;
using namespace std::chrono_literals;

constexpr double WAIT = 0.3;  // for cases that must wait out the limit

Answer ask_server(const FakeDnsServer& server, std::string_view name = "example.com",
                  std::string_view rtype = "A", double timeout = 2.0) {
  return exchange(server.address(), server.port(), name, rtype, timeout);
}

std::vector<std::string> texts_of(const Answer& answer) {
  std::vector<std::string> out;
  for (const Record& r : answer.records) out.push_back(r.text);
  return out;
}

Send from(Source source, Bytes bytes) {
  Send s{std::move(bytes)};
  s.from = source;
  return s;
}

Bytes good(const Query& q) {
  return Reply::to(q).answer(q.qname, 1, a("192.0.2.1")).bytes();
}
// Carries the same ID and question as good and differs in the address alone, so a decoy wrongly
// taken shows up in the answer as 203.0.113.66.
Bytes decoy(const Query& q) {
  return Reply::to(q).answer(q.qname, 1, a("203.0.113.66")).bytes();
}

TEST(Exchange, AsksOnceWithTheQueryOnTheWire) {
  FakeDnsServer server([](const Query& q) { return reply(good(q)); });
  // Asks for AAAA while the fake answers with an A record: the record still comes back, so answers
  // are not filtered by the type asked.
  const Answer answer = ask_server(server, "Example.COM.", "aaaa");
  EXPECT_THAT(texts_of(answer), testing::ElementsAre("192.0.2.1"));
  const auto queries = server.queries();
  ASSERT_EQ(queries.size(), 1u);
  // 0x0100 is the recursion-desired bit and nothing else.
  EXPECT_EQ(queries[0].flags, 0x0100);
  EXPECT_EQ(queries[0].qname, "Example.COM");
  EXPECT_EQ(queries[0].qtype, 28);
  EXPECT_EQ(queries[0].qclass, 1);
  // Header 12; name 1+7+1+3+1 = 13, counting length bytes and the closing root; type and class 4.
  EXPECT_EQ(queries[0].bytes.size(), 12u + 13u + 4u);
}

TEST(Exchange, ReportsTtlAndTimeFromSendToReply) {
  FakeDnsServer server([](const Query& q) {
    Send s{Reply::to(q).answer(q.qname, 1, a("192.0.2.1"), 3600).bytes()};
    s.delay = 100ms;
    return std::vector<Send>{s};
  });
  const Answer answer = ask_server(server);
  EXPECT_THAT(answer.records, testing::ElementsAre(Record{"192.0.2.1", 3600}));
  EXPECT_GE(answer.elapsed, 100ms);
}

TEST(Exchange, WorksOverIpv6) {
  std::unique_ptr<FakeDnsServer> server;
  try {
    server = std::make_unique<FakeDnsServer>([](const Query& q) { return reply(good(q)); }, "::1");
  } catch (const quorcore::dnsq::DnsError& e) {
    GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
  }
  // Asks by the long spelling of ::1, so the reply's source has to match as an address, not as
  // text.
  EXPECT_THAT(texts_of(exchange("0:0:0:0:0:0:0:1", server->port(), "example.com", "A", 2.0)),
              testing::ElementsAre("192.0.2.1"));
  EXPECT_EQ(server->query_count(), 1u);
}

TEST(Exchange, ReplyOutcomes) {
  struct Case {
    const char* label;
    std::function<Bytes(const Query&)> make;
    std::vector<std::string> texts;
    const char* error;  // nullptr: succeeds with `texts`
  };
  const Case cases[] = {
      {"EmptyAnswer", [](const Query& q) { return Reply::to(q).bytes(); }, {}, nullptr},
      {"NoSuchDomain",
       [](const Query& q) { return Reply::to(q).rcode(3).bytes(); },
       {},
       "no such domain"},
      {"Rcode9", [](const Query& q) { return Reply::to(q).rcode(9).bytes(); }, {}, "rcode 9"},
      {"Truncated",
       [](const Query& q) {
         return Reply::to(q).truncated().answer(q.qname, 1, a("1.2.3.4")).bytes();
       },
       {},
       "reply truncated (needs TCP)"},
      {"ElevenBytes",
       [](const Query& q) {
         // A bare header is 12 bytes; the cut to 11 keeps the ID, so this counts as the reply and
         // fails instead of being passed over as a stray.
         Bytes b = Reply(q.id).bytes();
         b.resize(11);
         return b;
       },
       {},
       "short reply"},
      {"OtherQuestion",
       [](const Query& q) {
         // The ID and the source are enough here: neither the echoed question nor the record's
         // owner and type is compared with what was asked.
         return Reply(q.id).question("else.test", 99).answer("x", 16, txt({"hi"})).bytes();
       },
       {"hi"},
       nullptr},
      {"AncountTooLarge",
       [](const Query& q) {
         // Claims two records but holds one, so reading the second begins at the end of the data,
         // at its owner name.
         return Reply::to(q).answer(q.qname, 1, a("1.2.3.4")).ancount(2).bytes();
       },
       {},
       "truncated name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeDnsServer server([&c](const Query& q) { return reply(c.make(q)); });
    if (c.error) {
      EXPECT_DNS_ERROR(ask_server(server), c.error);
    } else {
      EXPECT_EQ(texts_of(ask_server(server)), c.texts);
    }
  }
}

TEST(Exchange, IgnoresStraysAndTakesTheRightReply) {
  struct Case {
    const char* label;
    std::function<Send(const Query&)> stray;
  };
  const Case cases[] = {
      {"OneByte", [](const Query& q) { return Send{Bytes{static_cast<std::uint8_t>(q.id >> 8)}}; }},
      {"WrongId",
       [](const Query& q) {
         Query other = q;
         // Flips the top and the bottom bit, so both bytes of the ID change: 0x1234 becomes
         // 0x9235.
         other.id = static_cast<std::uint16_t>(q.id ^ 0x8001);
         return Send{decoy(other)};
       }},
      {"OtherPort", [](const Query& q) { return from(Source::other_port, decoy(q)); }},
      {"OtherAddress", [](const Query& q) { return from(Source::other_address, decoy(q)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeDnsServer server([&c](const Query& q) {
      Send late{good(q)};
      // The delay puts the stray in first; were the right reply to win the race, the case would
      // prove nothing.
      late.delay = 20ms;
      return std::vector<Send>{c.stray(q), late};
    });
    EXPECT_THAT(texts_of(ask_server(server)), testing::ElementsAre("192.0.2.1"));
    EXPECT_TRUE(server.errors().empty());
  }
}

TEST(Exchange, OnlyStraysMeansNoAnswer) {
  FakeDnsServer server([](const Query& q) {
    Query other = q;
    other.id = static_cast<std::uint16_t>(q.id + 1);
    return std::vector<Send>{Send{Bytes{1}}, Send{decoy(other)}, from(Source::other_port, decoy(q)),
                             from(Source::other_address, decoy(q))};
  });
  EXPECT_DNS_ERROR(ask_server(server, "example.com", "A", WAIT), "no answer within 0.3s");
  EXPECT_TRUE(server.errors().empty());
}

TEST(Exchange, SilenceAndClosedPortWaitOutTheLimit) {
  FakeDnsServer silent([](const Query&) { return std::vector<Send>{}; });
  EXPECT_DNS_ERROR(ask_server(silent, "example.com", "A", WAIT), "no answer within 0.3s");

  // Nothing listens on a port just released, so the kernel answers with ICMP
  // port-unreachable; an unconnected socket keeps waiting regardless.
  std::uint16_t closed = 0;
  {
    quorcore::dnsq::detail::UdpSocket holder(quorcore::dnsq::detail::Family::v4);
    holder.bind(quorcore::dnsq::detail::endpoint_of("127.0.0.1", 0));
    closed = holder.local().port;
  }
  EXPECT_DNS_ERROR(exchange("127.0.0.1", closed, "example.com", "A", WAIT),
                   "no answer within 0.3s");
}

TEST(Exchange, StrayStreamCannotStretchTheWait) {
  // Strays every 20 ms for far longer than the limit; the limit counts from
  // the send, not from the last stray.
  FakeDnsServer server([](const Query& q) {
    std::vector<Send> strays;
    // 250 strays 20 ms apart last 5 s, ten times the 0.5 s limit.
    for (int i = 0; i < 250; ++i) {
      Send s{decoy(q)};
      s.from = Source::other_port;
      s.delay = 20ms;
      strays.push_back(s);
    }
    return strays;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_DNS_ERROR(ask_server(server, "example.com", "A", 0.5), "no answer within 0.5s");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Exchange, LongDatagramIsCutTo4096Bytes) {
  // An address, then a TXT record far longer than 4096 bytes: the cut keeps
  // the address and the TXT strings that lie wholly or partly before it.
  FakeDnsServer server([](const Query& q) {
    Reply r = Reply::to(q);
    r.answer(q.qname, 1, a("192.0.2.1"));
    Bytes data;
    // Each string is a length byte and 255 characters, 256 bytes; 250 of them make 64,000, which
    // still fits in one UDP datagram.
    for (int i = 0; i < 250; ++i) data += u8(255) + Bytes(255, 'x');
    return reply(r.answer(q.qname, 16, data));
  });
  const Answer answer = ask_server(server);
  ASSERT_EQ(answer.records.size(), 2u);
  EXPECT_EQ(answer.records[0].text, "192.0.2.1");
  // Header 12, question 17, A record 27, TXT owner and fixed fields 23.
  const std::size_t txt_start = 12 + 17 + 27 + 23;
  const std::size_t held = 4096 - txt_start;
  // Rounds up, since a string cut short still has its length byte: held is 4096 - 79 = 4017, and
  // (4017 + 255) / 256 = 16. Those bytes are not text, so 4017 - 16 = 4001 characters are left.
  const std::size_t strings = (held + 255) / 256;
  EXPECT_EQ(answer.records[1].text.size(), held - strings);
}

TEST(Exchange, NothingIsSentForBadInput) {
  FakeDnsServer server([](const Query& q) { return reply(good(q)); });
  EXPECT_DNS_ERROR(ask_server(server, "example.com", "spf"), "unsupported record type spf");
  EXPECT_DNS_ERROR(ask_server(server, "a..b", "A"), "bad label in a..b");
  EXPECT_DNS_ERROR(exchange("300.1.1.1", server.port(), "example.com", "A", WAIT),
                   invalid_argument_text());
  EXPECT_DNS_ERROR(exchange("::1::2", server.port(), "example.com", "A", WAIT),
                   invalid_argument_text());
  // Covers all four: each was refused before a datagram left, whether the fault lay in the type,
  // the name or the address.
  EXPECT_EQ(server.query_count(), 0u);
}

// How many descriptors (on Windows, handles: a socket is one) the process
// holds; no value where that cannot be counted.
std::optional<long> open_descriptors() {
#ifdef _WIN32
  // Wine counts none at all, which no Windows process ever holds.
  DWORD handles = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &handles) || handles == 0) return std::nullopt;
  return static_cast<long>(handles);
#else
  const std::filesystem::path fds = "/proc/self/fd";
  if (!std::filesystem::exists(fds)) return std::nullopt;
  // The iterator's own descriptor on the directory is counted as well; it adds one to each count
  // and drops out when two are compared.
  return static_cast<long>(std::distance(std::filesystem::directory_iterator(fds),
                                         std::filesystem::directory_iterator()));
#endif
}

TEST(Exchange, ManyAsksLeaveNoDescriptorOpen) {
  if (!open_descriptors())
    GTEST_SKIP() << "this system cannot count the process's descriptors (no /proc/self/fd; "
                    "under Wine, GetProcessHandleCount always gives 0)";
  FakeDnsServer server([](const Query& q) {
    // Makes exchange throw, so that the way out by exception is checked for leaks too.
    if (q.qname == "fail.example") return reply(Reply::to(q).rcode(2));
    return reply(good(q));
  });
  const auto count = [] { return open_descriptors().value_or(-1); };
  ask_server(server);  // settle any descriptor opened once per process
  const auto before = count();
  for (int i = 0; i < 10000; ++i) {
    if (i % 10 == 0) {
      EXPECT_THROW(ask_server(server, "fail.example"), quorcore::dnsq::DnsError);
    } else {
      ask_server(server);
    }
  }
  EXPECT_EQ(count(), before);
}

TEST(RandomId, CoversTheWholeRange) {
  std::set<std::uint16_t> seen;
  for (int i = 0; i < 10000; ++i) seen.insert(quorcore::dnsq::detail::random_id());
  // 10,000 draws from 65,536 values repeat about 700 times.
  EXPECT_GT(seen.size(), 9000u);
  // About 39 of 10,000 draws fall in the lowest 256 values and as many in the highest, so missing
  // either end by chance is all but impossible.
  EXPECT_LT(*seen.begin(), 0x0100);
  EXPECT_GT(*seen.rbegin(), 0xFF00);
}

#ifndef _WIN32
TEST(RandomId, ForkedChildDoesNotRepeatTheParentsIds) {
  using quorcore::dnsq::detail::random_id;
  random_id();  // whatever is drawn ahead is now drawn in this process
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  std::array<std::uint16_t, 16> theirs{};
  if (child == 0) {
    for (std::uint16_t& id : theirs) id = random_id();
    // 32 bytes fit in a pipe's atomic write, so one call suffices. _exit ends the child without
    // running the exit handlers or flushing the buffered output it inherited.
    const bool sent = ::write(fds[1], theirs.data(), sizeof theirs) == sizeof theirs;
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  std::size_t got = 0;
  auto* into = reinterpret_cast<unsigned char*>(theirs.data());
  // A pipe may give fewer bytes than asked for. The parent has closed its own write end, so if the
  // child dies early read returns 0 and the loop ends instead of hanging.
  while (got < sizeof theirs) {
    const ssize_t n = ::read(fds[0], into + got, sizeof theirs - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked after waitpid, so a failure here leaves no unreaped child.
  ASSERT_EQ(got, sizeof theirs);
  std::array<std::uint16_t, 16> ours{};
  // Drawn only now, after the child's: IDs buffered before the fork and merely copied would make
  // both sides' 16 identical.
  for (std::uint16_t& id : ours) id = random_id();
  EXPECT_NE(ours, theirs);
}
#endif

}  // namespace
