// The fixture itself: the stray-datagram tests only mean something if the
// strays really leave from where the script says.
#include <gtest/gtest.h>

#include "quorcore/dnsq/udp_socket.h"
#include "tests/support/fake_dns_server.h"
#include "tests/support/wine.h"

namespace {

using namespace dns_test;
using namespace quorcore::dnsq::detail;
using namespace std::chrono_literals;

// The handler scripts three datagrams for one query. The first carries the query's length, so a
// three-byte query gives Bytes{3}; the third also carries 3 and is told apart by its source
// address alone.
TEST(FakeDnsServer, SendsEachDatagramFromItsChosenSource) {
  if (test_support::under_wine()) GTEST_SKIP() << test_support::WINE_SENDS_FROM_FIRST_LOOPBACK;
  FakeDnsServer server([](const Query& q) {
    Send other_port{Bytes{2}, 0ms, Source::other_port};
    Send other_address{Bytes{3}, 10ms, Source::other_address};
    return std::vector<Send>{Send{Bytes{static_cast<std::uint8_t>(q.bytes.size())}}, other_port,
                             other_address};
  });
  const Endpoint asked = endpoint_of(server.address(), server.port());
  UdpSocket client(Family::v4);
  ASSERT_TRUE(client.send_to(asked, Bytes{9, 9, 9}));

  std::vector<Datagram> got;
  while (got.size() < 3) {
    // Each datagram gets its own two-second deadline. The assertion ends the test when nothing
    // arrives, before the empty result could be dereferenced.
    auto d = client.receive(Clock::now() + 2s);
    ASSERT_TRUE(d) << "only " << got.size()
                   << " datagrams; server errors: " << server.errors().size();
    got.push_back(*d);
  }
  EXPECT_EQ(got[0].bytes, Bytes{3});
  EXPECT_EQ(got[0].from, asked);
  EXPECT_EQ(got[1].bytes, Bytes{2});
  EXPECT_EQ(address_text(got[1].from), "127.0.0.1");
  // Only the difference from the asked port is checked, since the script names no particular
  // number.
  EXPECT_NE(got[1].from.port, server.port());
  EXPECT_EQ(got[2].bytes, Bytes{3});
  EXPECT_EQ(address_text(got[2].from), "127.0.0.2");
  EXPECT_EQ(got[2].from.port, server.port());
  EXPECT_TRUE(server.errors().empty());
  // Asserted rather than expected because the next line indexes the first query.
  ASSERT_EQ(server.query_count(), 1u);
  EXPECT_EQ(server.queries()[0].bytes, (Bytes{9, 9, 9}));
}

TEST(FakeDnsServer, KeepsHandlerFailuresAndGoesOnServing) {
  // Declared before the server, so it is destroyed after the server whose handler holds a
  // reference to it.
  int calls = 0;
  FakeDnsServer server([&calls](const Query& q) -> std::vector<Send> {
    if (++calls == 1) throw std::runtime_error("script broke");
    return reply(Bytes{q.bytes.at(0)});
  });
  UdpSocket client(Family::v4);
  const Endpoint asked = endpoint_of(server.address(), server.port());
  client.send_to(asked, Bytes{1});
  client.send_to(asked, Bytes{2});
  // The first query's handler throws before giving a reply, so the first datagram to arrive must
  // be the answer to the second query. A server that stopped at the exception would leave this
  // receive empty.
  const auto d = client.receive(Clock::now() + 2s);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bytes, Bytes{2});
  EXPECT_EQ(server.errors(), std::vector<std::string>{"script broke"});
}

}  // namespace
