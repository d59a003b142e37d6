// Whole dnsprop runs, each a process of its own, inside the end-to-end test
// world (tests/e2e/world.sh: real knotd servers and a caching unbound on the
// resolver addresses, bound to the lo of a namespace with no route out), so
// that nothing is sent off this machine. bench/run starts it through
// tests/e2e/run_in_world.sh as root and skips it otherwise.
//
// The figures, each against a baseline from the same run:
//   - dnsprop over the 11 resolvers (the eight public addresses and the
//     namespace's three local ones), without the authoritative view, against
//     the largest single round trip to those resolvers (a bare connected UDP
//     socket each, in turn) plus the process's own start-up (dnsprop with
//     every resolver left out, which starts, reads its configuration and
//     ends without a question);
//   - the same run against two bare ways of asking the 11 at once, without
//     dnsprop: a thread each, as dnsprop's parallel job does, and one thread
//     with 11 non-blocking sockets and poll; they show what the threads cost
//     and what a single-threaded exchange would reach;
//   - the same run with the authoritative view (the walk from the world's
//     root to the zone's servers), against the run without it: at most 1.6;
//   - the run with EDNS (dnsprop's default) against the same with --no-edns,
//     at most 1.1: the OPT record costs eleven bytes a question, and the
//     NSID and AD bits no round trip;
//   - for the world's TXT set of big.propagation.test, larger than 512 bytes
//     and under 1232, how many of the 11 resolvers' answers came over TCP
//     after a truncated UDP reply, with --no-edns and with EDNS (counted, and
//     the reply's size with EDNS shown);
//   - 11 resolvers whose ports are closed, against 50 ms;
//   - 2 silent resolvers among 11, with a time limit of 1 s, against the
//     limit plus 100 ms.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratios.h"
#include "bench/world_runs.h"
#include "tests/e2e/world_guard.h"
#include "tests/support/packet_builder.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string>& ROSTER = bench::WORLD_ROSTER;
const std::vector<std::string> CLOSED = {"10.53.9.1", "10.53.9.2",  "10.53.9.3", "10.53.9.4",
                                         "10.53.9.5", "10.53.9.6",  "10.53.9.7", "10.53.9.8",
                                         "10.53.9.9", "10.53.9.10", "10.53.9.11"};
const std::vector<std::string> SILENT = {"10.53.8.1", "10.53.8.2"};
constexpr const char* NAME = "propagation.test";
constexpr double SILENT_LIMIT_S = 1.0;
constexpr double CLOSED_GOAL_NS = 50e6;
constexpr double SILENT_GOAL_NS = (SILENT_LIMIT_S + 0.1) * 1e9;

void time_runs(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    const bench::ProcessRun ran = bench::run_quietly(DNSPROP_PATH, args);
    if (ran.status < 0 || ran.status == 127) {
      state.SkipWithError("dnsprop could not be run");
      return;
    }
    state.SetIterationTime(ran.seconds);
  }
}

std::vector<std::string> plus(std::vector<std::string> args, const std::vector<std::string>& at) {
  for (const std::string& a : at) args.push_back("@" + a);
  args.push_back(NAME);
  return args;
}

dns_test::Bytes query_bytes(std::uint16_t id) {
  return dns_test::header(id, 0x0100, 1, 0, 0, 0) + dns_test::question(NAME, 1);
}

// One question's round trip with a bare connected socket, as dnsprop's own
// starts: socket, connect, send, wait, receive, close. Nothing is checked.
double round_trip_seconds(const std::string& ip, const dns_test::Bytes& query) {
  const sockaddr_in to = bench::dns_address(ip);
  const auto start = Clock::now();
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  std::uint8_t reply[4096];
  ssize_t got = -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      send(fd, query.data(), query.size(), 0) == static_cast<ssize_t>(query.size())) {
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, 4000) == 1) got = recv(fd, reply, sizeof reply, 0);
  }
  close(fd);
  return got > 0 ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
}

// The largest of one round trip to each resolver of the roster, in turn.
void BM_LargestRoundTrip(benchmark::State& state) {
  std::uint16_t id = 1;
  for (auto _ : state) {
    double largest = 0;
    for (const std::string& ip : ROSTER) {
      const double seconds = round_trip_seconds(ip, query_bytes(id++));
      if (seconds < 0) {
        state.SkipWithError(("no reply from " + ip).c_str());
        return;
      }
      largest = std::max(largest, seconds);
    }
    state.SetIterationTime(largest);
  }
}

// The 11 round trips at once, a thread each.
void BM_BareThreads(benchmark::State& state) {
  const dns_test::Bytes query = query_bytes(7);
  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    threads.reserve(ROSTER.size());
    for (const std::string& ip : ROSTER)
      threads.emplace_back([&ip, &query] { round_trip_seconds(ip, query); });
    for (std::thread& t : threads) t.join();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

// The 11 round trips at once from one thread: every socket sent on, then one
// poll over all of them until each has its reply.
void BM_BarePoll(benchmark::State& state) {
  const dns_test::Bytes query = query_bytes(9);
  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<pollfd> waiting;
    for (const std::string& ip : ROSTER) {
      const sockaddr_in to = bench::dns_address(ip);
      const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) continue;
      if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
          send(fd, query.data(), query.size(), 0) < 0) {
        close(fd);
        continue;
      }
      waiting.push_back({fd, POLLIN, 0});
    }
    std::size_t left = waiting.size();
    while (left > 0 && poll(waiting.data(), waiting.size(), 4000) > 0) {
      for (pollfd& p : waiting) {
        if (p.fd < 0 || p.revents == 0) continue;
        std::uint8_t reply[4096];
        recv(p.fd, reply, sizeof reply, 0);
        close(p.fd);
        p.fd = -1;
        --left;
      }
    }
    for (const pollfd& p : waiting)
      if (p.fd >= 0) close(p.fd);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

void BM_StartUp(benchmark::State& state) {
  time_runs(state, {"--no-public", "--no-local", NAME});
}
void BM_Run(benchmark::State& state) {
  time_runs(state, {"--no-authoritative", NAME});
}
void BM_RunWithAuthority(benchmark::State& state) {
  time_runs(state, {NAME});
}
void BM_RunNoEdns(benchmark::State& state) {
  time_runs(state, {"--no-authoritative", "--no-edns", NAME});
}

constexpr const char* BIG = "big.propagation.test";

// One run's answers for the big TXT set that came over TCP, as its JSON
// document says; counted under "tcp", with "answered" beside it.
void BM_BigTxtOverTcp(benchmark::State& state) {
  std::vector<std::string> args = {"--json", "--no-authoritative", BIG, "TXT"};
  if (state.range(0) == 0) args.insert(args.begin(), "--no-edns");
  std::size_t tcp = 0, answered = 0;
  for (auto _ : state) {
    std::string out;
    const bench::ProcessRun ran = bench::run_capturing(DNSPROP_PATH, args, out);
    if (ran.status < 0 || ran.status == 127) {
      state.SkipWithError("dnsprop could not be run");
      return;
    }
    state.SetIterationTime(ran.seconds);
    tcp = answered = 0;
    for (std::size_t at = 0; (at = out.find("\"transport\": \"", at)) != std::string::npos; ++at) {
      ++answered;
      if (out.compare(at + 14, 3, "tcp") == 0) ++tcp;
    }
  }
  state.counters["tcp"] = static_cast<double>(tcp);
  state.counters["answered"] = static_cast<double>(answered);
}

// The size of the big TXT set's reply with EDNS, asked once with a bare
// socket of the local resolver: larger than 512, under 1232.
std::size_t big_reply_size() {
  const dns_test::Bytes query = dns_test::header(3, 0x0100, 1, 0, 0, 1) +
                                dns_test::question(BIG, 16) + dns_test::opt_record(1232);
  const sockaddr_in to = bench::dns_address("10.53.0.1");
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  std::uint8_t reply[4096];
  ssize_t got = -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      send(fd, query.data(), query.size(), 0) == static_cast<ssize_t>(query.size())) {
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, 4000) == 1) got = recv(fd, reply, sizeof reply, 0);
  }
  close(fd);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}
void BM_ClosedPorts(benchmark::State& state) {
  time_runs(state, plus({"--no-public", "--no-local"}, CLOSED));
}
void BM_SilentAmongEleven(benchmark::State& state) {
  std::vector<std::string> nine(ROSTER.begin(), ROSTER.begin() + 9);
  nine.insert(nine.end(), SILENT.begin(), SILENT.end());
  time_runs(state, plus({"--no-public", "--no-local", "--timeout", "1"}, nine));
}

constexpr int FAST_REPEATS = 31;
BENCHMARK(BM_LargestRoundTrip)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(FAST_REPEATS);
BENCHMARK(BM_BareThreads)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(FAST_REPEATS);
BENCHMARK(BM_BarePoll)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(FAST_REPEATS);
BENCHMARK(BM_StartUp)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(FAST_REPEATS);
BENCHMARK(BM_Run)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(FAST_REPEATS);
BENCHMARK(BM_RunNoEdns)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(FAST_REPEATS);
BENCHMARK(BM_BigTxtOverTcp)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1);
BENCHMARK(BM_RunWithAuthority)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(FAST_REPEATS);
BENCHMARK(BM_ClosedPorts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(FAST_REPEATS);
BENCHMARK(BM_SilentAmongEleven)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> bound = ROSTER;
  bound.insert(bound.end(), CLOSED.begin(), CLOSED.end());
  bound.insert(bound.end(), SILENT.begin(), SILENT.end());
  if (!e2e::inside_world(bound)) {
    std::fputs(
        "dnsprop_bench asks the public resolver addresses, so it runs only inside the test "
        "world: run it through tests/e2e/run_in_world.sh (bench/run does, as root)\n",
        stderr);
    return 1;
  }
  return bench::run_and_report(
      argc, argv,
      {{"11 closed ports / 50 ms", "BM_ClosedPorts", "", 1.0, CLOSED_GOAL_NS},
       {"2 silent of 11 / (limit + 100 ms)", "BM_SilentAmongEleven", "", 1.0, SILENT_GOAL_NS},
       {"run with authority / run without", "BM_RunWithAuthority", "BM_Run", 1.6, 0},
       {"run with EDNS / run with --no-edns", "BM_Run", "BM_RunNoEdns", 1.1, 0},
       {"11 bare threads at once / largest round trip", "BM_BareThreads", "BM_LargestRoundTrip", 0,
        0},
       {"11 sockets polled at once / largest round trip", "BM_BarePoll", "BM_LargestRoundTrip", 0,
        0}},
      [](const bench::Figures& figures) {
        const auto rtt = figures.find("BM_LargestRoundTrip");
        const auto start = figures.find("BM_StartUp");
        const auto run = figures.find("BM_Run");
        if (rtt == figures.end() || start == figures.end() || run == figures.end()) return;
        const double rtt_ns = rtt->second.real_ns;
        const double over_ns = run->second.real_ns - start->second.real_ns;
        char note[128];
        std::snprintf(note, sizeof note, "((%.4g ns - %.4g ns start-up) / %.4g ns)",
                      run->second.real_ns, start->second.real_ns, rtt_ns);
        bench::print_ratio("run of 11 less start-up / largest round trip", over_ns / rtt_ns, 2.0,
                           note);
        if (const auto threads = figures.find("BM_BareThreads"); threads != figures.end())
          bench::print_ratio("run of 11 less start-up / 11 bare threads",
                             over_ns / threads->second.real_ns, 0);
        const auto plain = figures.find("BM_BigTxtOverTcp/0");
        const auto edns = figures.find("BM_BigTxtOverTcp/1");
        if (plain != figures.end() && edns != figures.end()) {
          const auto count = [](const bench::Figure& f, const char* name) {
            const auto it = f.counters.find(name);
            return it == f.counters.end() ? 0.0 : it->second;
          };
          std::printf(
              "COUNT TCP fallbacks for %s TXT (%zu bytes with EDNS): %.0f of %.0f with "
              "--no-edns, %.0f of %.0f with EDNS\n",
              BIG, big_reply_size(), count(plain->second, "tcp"), count(plain->second, "answered"),
              count(edns->second, "tcp"), count(edns->second, "answered"));
        }
      });
}
