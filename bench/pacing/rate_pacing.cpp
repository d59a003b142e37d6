// How closely a list run keeps to --rate: the scheduler and the network
// engine that dnsprop --file uses (Asking over network_engine, whose idle
// waits end on time: quorcore/precise_wait.h) ask one fake server on
// loopback N questions at R a second, and the achieved rate is set against
// R. A plain program rather than a Google Benchmark one, so that
// the mingw preset builds it too and it runs under Wine (scripts/wine-run)
// or on Windows, where the wait is what differs.
//
//   rate_pacing [RATE...]     (default: 20 100 1000)
//
// Each rate takes about three seconds: N = 3 * RATE + 1 questions, whose
// first goes at once; the achieved rate is (N - 1) / the time from the first
// send to the last answer. The fake answers at once, so the time is the
// pacing's alone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/fake_dns_server.h"
#include "tools/dns_propagation/asking.h"

namespace {

using Clock = std::chrono::steady_clock;

double achieved_rate(const dns_test::FakeDnsServer& server, double rate) {
  const auto questions = static_cast<std::size_t>(3 * rate) + 1;
  const std::unique_ptr<dns_propagation::Engine> engine = dns_propagation::network_engine();
  dns_propagation::Asking asking(*engine, dns_propagation::Limits{64, rate});
  quorcore::dnsq::QueryOptions options;
  options.port = server.port();
  options.timeout = 2.0;
  std::size_t answered = 0;
  for (std::size_t i = 0; i < questions; ++i)
    asking.ask(dns_propagation::Purpose::lookup, server.address(),
               "n" + std::to_string(i) + ".pacing.test", "A", options,
               [&answered](dns_propagation::Asked&& asked) {
                 if (asked.reply) ++answered;
               });
  const Clock::time_point start = Clock::now();
  asking.run();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (answered != questions)
    std::fprintf(stderr, "only %zu of %zu answered\n", answered, questions);
  return static_cast<double>(questions - 1) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> rates;
  for (int i = 1; i < argc; ++i) rates.push_back(std::atof(argv[i]));
  if (rates.empty()) rates = {20, 100, 1000};
  const dns_test::FakeDnsServer server([](const dns_test::Query& q) {
    return dns_test::reply(dns_test::Reply::to(q).answer(q.qname, 1, dns_test::a("192.0.2.1")));
  });
  for (const double rate : rates) {
    const double got = achieved_rate(server, rate);
    std::printf("rate %-6g achieved %8.1f a second  RATIO %.3f\n", rate, got, got / rate);
  }
  return 0;
}
