// One exchange on loopback through the client, against the same datagrams
// sent and received with bare socket calls: what the client adds to a round
// trip (type lookup, ID, encoding, socket set-up, sender and ID checks,
// parsing) over the round trip itself.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bench/ratios.h"
#include "quorcore/dnsq/exchange.h"
#include "tests/support/fake_dns_server.h"

namespace {

constexpr const char* DOMAIN = "propagation-check.example.com";

// Answers every query at once with two A records, echoing its ID.
dns_test::FakeDnsServer& server() {
  static dns_test::FakeDnsServer instance([](const dns_test::Query& q) {
    return dns_test::reply(dns_test::Reply::to(q)
                               .answer(q.qname, 1, dns_test::a("192.0.2.10"))
                               .answer(q.qname, 1, dns_test::a("192.0.2.11")));
  });
  return instance;
}

void BM_Ask(benchmark::State& state) {
  const auto ask = quorcore::dnsq::detail::ask_on_port(server().port());
  for (auto _ : state) {
    auto texts = ask(server().address(), DOMAIN, "A", 2.0);
    if (texts.size() != 2) {
      state.SkipWithError("the fake server's answer did not come back");
      break;
    }
    benchmark::DoNotOptimize(texts.data());
  }
}

// The query `ask` sends for DOMAIN/A, with a fixed ID.
std::vector<std::uint8_t> raw_query() {
  std::vector<std::uint8_t> q{0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  const dns_test::Bytes qname = dns_test::name(DOMAIN);
  q.insert(q.end(), qname.begin(), qname.end());
  q.insert(q.end(), {0, 1, 0, 1});
  return q;
}

// The physical part of one exchange, as the client does it: a socket of its
// own, one send, one wait, one receive, close. Nothing is checked or parsed.
void BM_RawSocket(benchmark::State& state) {
  const std::vector<std::uint8_t> query = raw_query();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server().port());
  inet_pton(AF_INET, server().address().c_str(), &to.sin_addr);
  std::array<std::uint8_t, 4096> buffer{};
  for (auto _ : state) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::sendto(fd, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    pollfd pfd{fd, POLLIN, 0};
    const ssize_t got =
        ::poll(&pfd, 1, 2000) == 1 ? ::recv(fd, buffer.data(), buffer.size(), 0) : -1;
    ::close(fd);
    if (got < 12) {
      state.SkipWithError("the fake server's answer did not come back");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
}

BENCHMARK(BM_Ask)->UseRealTime()->MinTime(0.2)->Repetitions(15);
BENCHMARK(BM_RawSocket)->UseRealTime()->MinTime(0.2)->Repetitions(15);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_report(
      argc, argv, {{"ask / raw socket, one loopback exchange", "BM_Ask", "BM_RawSocket", 1.10}});
}
