// dnsprop over lists of 1,000 and 10,000 domains (--file), each run a process
// of its own inside the end-to-end test world (tests/e2e/world.sh: real
// knotd servers and a caching unbound on the 11 resolver addresses, bound to
// the lo of a namespace with no route out; every name below
// bulk.propagation.test exists through a wildcard). bench/run starts it
// through tests/e2e/run_in_world.sh as root and skips it otherwise.
//
// The figures, each against a baseline from the same run or its ideal:
//   - 1,000 domains at --rate 200 without the authoritative view: 1,000
//     questions to each resolver, against 1,000 / 200 s;
//   - the same with the view: it walks the delegation once for the run and
//     asks each authoritative server one question a name (and its SOA and NS
//     set, and one step down the labels, once a run), and each resolver only
//     which NS set of the zone it holds, once: at most 1,003 questions a
//     server, against 1,003 / 200 s;
//   - 1,000 and 10,000 domains with no rate limit (--rate 0, the default 64
//     questions in flight), against the round trips alone: a bare loop on one
//     thread asking the same 11,000 (110,000) questions with 64 connected
//     sockets in flight, a fresh one per question, nothing parsed; against
//     dnsperf (when it is installed) over the same names, one process per
//     server, with its default 100 questions outstanding each and with 6
//     (about dnsprop's 64 over 11 servers); and against another dnsprop
//     build named by DNSPROP_BEFORE, when it is set;
//   - the peak resident memory (the child's ru_maxrss) of a run over 1,000
//     and over 10,000 domains, against each other and against a run over
//     one domain.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratios.h"
#include "bench/world_runs.h"
#include "tests/e2e/world_guard.h"
#include "tests/support/packet_builder.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string>& ROSTER = bench::WORLD_ROSTER;
constexpr int RATE = 200;              // questions a second to each server
constexpr std::size_t IN_FLIGHT = 64;  // dnsprop's default --concurrency

std::string name_of(std::size_t i) {
  return "n" + std::to_string(i) + ".bulk.propagation.test";
}

std::filesystem::path list_folder;

// A list of `n` names below bulk, written once.
std::string list_of(std::size_t n) {
  const std::filesystem::path path = list_folder / ("list-" + std::to_string(n) + ".txt");
  if (!std::filesystem::exists(path)) {
    std::ofstream out(path);
    for (std::size_t i = 0; i < n; ++i) out << name_of(i) << '\n';
  }
  return path.string();
}

void time_runs(benchmark::State& state, const std::vector<std::string>& args,
               const char* program = DNSPROP_PATH) {
  long maxrss = 0;
  for (auto _ : state) {
    const bench::ProcessRun ran = bench::run_quietly(program, args);
    if (ran.seconds < 0 || ran.status != 0) {
      state.SkipWithError("dnsprop could not be run, or found a domain that did not agree");
      return;
    }
    state.SetIterationTime(ran.seconds);
    maxrss = std::max(maxrss, ran.maxrss_kb);
  }
  state.counters["maxrss_kb"] = static_cast<double>(maxrss);
}

const std::string RATE_TEXT = std::to_string(RATE);

void BM_RateBound(benchmark::State& state) {
  time_runs(state, {"--no-authoritative", "--rate", RATE_TEXT, "--file", list_of(1000)});
}
void BM_RateBoundWithView(benchmark::State& state) {
  time_runs(state, {"--rate", RATE_TEXT, "--file", list_of(1000)});
}
std::vector<std::string> unlimited_args(const benchmark::State& state) {
  return {"--no-authoritative", "--rate", "0", "--file",
          list_of(static_cast<std::size_t>(state.range(0)))};
}
void BM_Unlimited(benchmark::State& state) {
  time_runs(state, unlimited_args(state));
}
// The same run by another dnsprop build (DNSPROP_BEFORE), for a figure
// before and after a change measured in the same run.
void BM_UnlimitedBefore(benchmark::State& state) {
  time_runs(state, unlimited_args(state), std::getenv("DNSPROP_BEFORE"));
}

// The same names as dnsperf's input: "name A" a line, written once.
std::string dnsperf_input_of(std::size_t n) {
  const std::filesystem::path path = list_folder / ("dnsperf-" + std::to_string(n) + ".txt");
  if (!std::filesystem::exists(path)) {
    std::ofstream out(path);
    for (std::size_t i = 0; i < n; ++i) out << name_of(i) << " A\n";
  }
  return path.string();
}

// dnsperf over the same names, one process per server, all at once, each
// running through the list once with range(1) questions outstanding (its
// default is 100). Timed from the first fork to the last exit.
void BM_Dnsperf(benchmark::State& state) {
  const std::string input = dnsperf_input_of(static_cast<std::size_t>(state.range(0)));
  std::vector<std::vector<std::string>> commands;
  for (const std::string& ip : ROSTER)
    commands.push_back({"dnsperf", "-s", ip, "-d", input, "-n", "1", "-c", "1", "-T", "1", "-q",
                        std::to_string(state.range(1)), "-t", "4"});
  for (auto _ : state) {
    const bench::ProcessRun ran = bench::run_all_quietly(commands);
    if (ran.seconds < 0 || ran.status != 0) {
      state.SkipWithError("dnsperf could not be run");
      return;
    }
    state.SetIterationTime(ran.seconds);
  }
}
void BM_OneDomain(benchmark::State& state) {
  time_runs(state, {name_of(0)});
}
void BM_Memory(benchmark::State& state) {
  time_runs(state, {"--rate", "0", "--file", list_of(static_cast<std::size_t>(state.range(0)))});
}

// The round trips of a 1,000-domain run without dnsprop: the same 11,000
// questions from one thread, each on a connected socket of its own, 64 in
// flight, every reply taken as it comes and nothing parsed.
void BM_BareWindow(benchmark::State& state) {
  const auto DOMAINS = static_cast<std::size_t>(state.range(0));
  std::vector<dns_test::Bytes> queries;
  for (std::size_t i = 0; i < DOMAINS; ++i)
    queries.push_back(dns_test::header(static_cast<std::uint16_t>(i), 0x0100, 1, 0, 0, 0) +
                      dns_test::question(name_of(i), 1));
  std::vector<sockaddr_in> servers;
  for (const std::string& ip : ROSTER) servers.push_back(bench::dns_address(ip));
  for (auto _ : state) {
    const auto start = Clock::now();
    std::size_t next = 0;
    const std::size_t total = DOMAINS * servers.size();
    std::vector<pollfd> waiting;
    const auto send_next = [&] {
      const std::size_t q = next++;
      const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      const sockaddr_in& to = servers[q % servers.size()];
      const dns_test::Bytes& query = queries[q / servers.size()];
      if (fd < 0) return;
      if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
          send(fd, query.data(), query.size(), 0) < 0) {
        close(fd);
        return;
      }
      waiting.push_back({fd, POLLIN, 0});
    };
    while (next < total && waiting.size() < IN_FLIGHT) send_next();
    while (!waiting.empty() && poll(waiting.data(), waiting.size(), 4000) > 0) {
      std::vector<pollfd> still;
      std::size_t freed = 0;
      for (const pollfd& p : waiting) {
        if (p.revents == 0) {
          still.push_back(p);
          continue;
        }
        std::uint8_t reply[4096];
        recv(p.fd, reply, sizeof reply, 0);
        close(p.fd);
        ++freed;
      }
      waiting.swap(still);
      while (next < total && freed-- > 0) send_next();
    }
    for (const pollfd& p : waiting) close(p.fd);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

BENCHMARK(BM_RateBound)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_RateBoundWithView)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2);
BENCHMARK(BM_Unlimited)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_BareWindow)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_OneDomain)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_Memory)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  if (!e2e::inside_world(ROSTER)) {
    std::fputs(
        "list_bench asks the public resolver addresses, so it runs only inside the test world: "
        "run it through tests/e2e/run_in_world.sh (bench/run does, as root)\n",
        stderr);
    return 1;
  }
  char folder[] = "/tmp/list-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  list_folder = folder;
  std::vector<bench::Ratio> ratios = {
      {"1000 domains at 200/s / 1000 questions per server at 200/s", "BM_RateBound", "", 1.2,
       1000.0 / RATE * 1e9},
      {"1000 domains with the view at 200/s / 1003 questions per server at 200/s",
       "BM_RateBoundWithView", "", 1.2, 1003.0 / RATE * 1e9}};
  // Registered only where there is something to compare with.
  const bool before = std::getenv("DNSPROP_BEFORE") != nullptr;
  const bool dnsperf = std::system("command -v dnsperf >/dev/null 2>&1") == 0;
  for (const int n : {1000, 10000}) {
    const std::string domains = std::to_string(n);
    const std::string unlimited = "BM_Unlimited/" + domains;
    ratios.push_back({domains + " domains, no rate limit / bare round trips, 64 in flight",
                      unlimited, "BM_BareWindow/" + domains, 1.0, 0});
    if (before) {
      benchmark::RegisterBenchmark("BM_UnlimitedBefore", BM_UnlimitedBefore)
          ->Arg(n)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->Repetitions(7);
      ratios.push_back({domains + " domains, no rate limit / DNSPROP_BEFORE's", unlimited,
                        "BM_UnlimitedBefore/" + domains, 0, 0});
    }
    if (dnsperf) {
      for (const int outstanding : {100, 6}) {
        benchmark::RegisterBenchmark("BM_Dnsperf", BM_Dnsperf)
            ->Args({n, outstanding})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(7);
      }
      ratios.push_back({domains + " domains, no rate limit / dnsperf per server, -q 100", unlimited,
                        "BM_Dnsperf/" + domains + "/100", 1.5, 0});
      ratios.push_back({domains + " domains, no rate limit / dnsperf per server, -q 6", unlimited,
                        "BM_Dnsperf/" + domains + "/6", 1.5, 0});
    }
  }
  const int status = bench::run_and_report(argc, argv, ratios, [](const bench::Figures& figures) {
    const auto rss = [&](const std::string& key) -> double {
      const auto it = figures.find(key);
      if (it == figures.end()) return 0;
      const auto c = it->second.counters.find("maxrss_kb");
      return c == it->second.counters.end() ? 0 : c->second;
    };
    const double one = rss("BM_OneDomain"), thousand = rss("BM_Memory/1000"),
                 ten_thousand = rss("BM_Memory/10000");
    if (one <= 0 || thousand <= 0 || ten_thousand <= 0) return;
    char note[128];
    std::snprintf(note, sizeof note, "(%.0f KB against %.0f KB)", ten_thousand, thousand);
    bench::print_ratio("peak memory, 10000 domains / 1000 domains", ten_thousand / thousand, 1.25,
                       note);
    std::snprintf(note, sizeof note, "(%.0f KB against %.0f KB)", thousand, one);
    bench::print_ratio("peak memory, 1000 domains / one domain", thousand / one, 0, note);
  });
  std::filesystem::remove_all(list_folder);
  return status;
}
