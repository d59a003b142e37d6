#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quorcore/dnsq/exchange.h"
#include "tests/support/fake_dns_server.h"

namespace {

using namespace dns_test;

// Every client thread asks for its own name; the server echoes a number
// derived from the name, so a reply delivered to the wrong caller shows.
TEST(ConcurrentAsk, ThreadsGetTheirOwnAnswersWithFreshIds) {
  FakeDnsServer server([](const Query& q) {
    const auto n = static_cast<std::uint8_t>(std::stoi(q.qname.substr(1, q.qname.find('.') - 1)));
    return reply(Reply::to(q).answer(q.qname, 1, Bytes{10, 0, 0, n}));
  });
  const auto ask = quorcore::dnsq::detail::ask_on_port(server.port());

  constexpr int THREADS = 16;
  constexpr int ASKS = 50;
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      const std::string name = "t" + std::to_string(t) + ".example";
      for (int i = 0; i < ASKS; ++i) {
        try {
          const auto texts = ask(server.address(), name, "A", 5.0);
          if (texts != std::vector<std::string>{"10.0.0." + std::to_string(t)}) ++wrong;
        } catch (const quorcore::dnsq::DnsError&) {
          ++failed;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  std::set<std::uint16_t> ids;
  for (const Query& q : server.queries()) ids.insert(q.id);
  // 800 draws from 65,536 IDs repeat about five times.
  EXPECT_GT(ids.size(), static_cast<std::size_t>(THREADS * ASKS - 30));
}

}  // namespace
