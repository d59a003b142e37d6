// Whole dnsprop runs in the delegation world (tests/e2e/delegation_world.sh:
// a root of its own on IANA's root addresses, the TLD test., zones on Knot,
// NSD and BIND, eleven unbound caches resolving from that root), where the
// authoritative view walks the delegation down from the root as it would on
// the Internet. bench/run starts it through tests/e2e/run_in_delegation_world.sh
// as root and skips it otherwise.
//
// The figures:
//   - a run over the 11 caches with the authoritative view (the walk from the
//     root to prop.test's servers, on three server programs) against the same
//     run with --no-authoritative, medians; and the same for www.prop.test,
//     whose CNAME leads into cdn.test, delegated without glue;
//   - a list of 1,000 names in one zone (below wild.prop.test, a wildcard),
//     its questions counted per server from the sends on connected UDP
//     sockets and the TCP connect() calls that strace sees: prop.test's servers are asked once a
//     name (and, once a run, their SOA, their NS set and one step down the labels), and the root
//     and test. as often for the 1,000 names as for one: the delegation is walked once per run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "bench/ratios.h"
#include "bench/world_runs.h"
#include "tests/e2e/world_guard.h"

namespace {

const std::vector<std::string>& ROSTER = bench::WORLD_ROSTER;
const std::vector<std::string> PROP_SERVERS = {"192.0.2.11", "192.0.2.12", "192.0.2.13"};
const std::vector<std::string> TLD_SERVERS = {"192.0.2.1", "192.0.2.2"};
const std::vector<std::string> ROOTS = {
    "198.41.0.4",   "170.247.170.2", "192.33.4.12",   "199.7.91.13",   "192.203.230.10",
    "192.5.5.241",  "192.112.36.4",  "198.97.190.53", "192.36.148.17", "192.58.128.30",
    "193.0.14.129", "199.7.83.42",   "202.12.27.33"};
constexpr std::size_t NAMES = 1000;

std::filesystem::path folder;

void time_runs(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    const bench::ProcessRun ran = bench::run_quietly(DNSPROP_PATH, args);
    if (ran.seconds < 0 || ran.status != 0) {
      state.SkipWithError("dnsprop could not be run, or the resolvers did not agree");
      return;
    }
    state.SetIterationTime(ran.seconds);
  }
}

void BM_Run(benchmark::State& state) {
  time_runs(state, {"--no-authoritative", "prop.test"});
}
void BM_RunWithView(benchmark::State& state) {
  time_runs(state, {"prop.test"});
}
void BM_ChainRun(benchmark::State& state) {
  time_runs(state, {"--no-authoritative", "www.prop.test"});
}
void BM_ChainRunWithView(benchmark::State& state) {
  time_runs(state, {"www.prop.test"});
}

constexpr int REPEATS = 31;
BENCHMARK(BM_Run)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(REPEATS);
BENCHMARK(BM_RunWithView)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(REPEATS);
BENCHMARK(BM_ChainRun)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(REPEATS);
BENCHMARK(BM_ChainRunWithView)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(REPEATS);

// Questions per server address of one dnsprop run under strace: one UDP
// send a question, on a socket connected to the server (questions to one
// server share a few sockets). A TCP connect() is a question asked again
// after a truncated reply (NSD's response rate limiting truncates some),
// counted apart.
struct Questions {
  std::map<std::string, std::size_t> udp, tcp;
};

Questions questions_of(const std::vector<std::string>& args) {
  const std::filesystem::path trace = folder / "trace";
  std::string command = "strace -f -qq -e trace=socket,connect,sendto -o '" + trace.string() +
                        "' '" + std::string(DNSPROP_PATH) + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " >/dev/null 2>&1";
  Questions count;
  if (std::system(command.c_str()) != 0) return count;
  std::ifstream in(trace);
  // "PID socket(AF_INET, SOCK_STREAM|..., ...) = FD", "PID connect(FD, {... sin_addr=...",
  // "PID sendto(FD, ...".
  const std::regex opened(R"re(^(\d+)\s+socket\(AF_INET6?, (SOCK_\w+).*\) = (\d+))re");
  const std::regex connected(R"re(^(\d+)\s+connect\((\d+), .*sin_addr=inet_addr\("([0-9.]+)"\))re");
  const std::regex sent(R"re(^(\d+)\s+sendto\((\d+),)re");
  std::map<std::string, bool> stream;       // by "pid fd"
  std::map<std::string, std::string> peer;  // a UDP socket's server, by "pid fd"
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, opened)) {
      const std::string key = m[1].str() + " " + m[3].str();
      stream[key] = m[2].str() == "SOCK_STREAM";
      peer.erase(key);
    } else if (std::regex_search(line, m, connected)) {
      const std::string key = m[1].str() + " " + m[2].str();
      if (stream[key])
        ++count.tcp[m[3].str()];
      else
        peer[key] = m[3].str();
    } else if (std::regex_search(line, m, sent)) {
      const std::string key = m[1].str() + " " + m[2].str();
      if (const auto it = peer.find(key); it != peer.end() && !stream[key]) ++count.udp[it->second];
    }
  }
  return count;
}

std::size_t sum_over(const std::map<std::string, std::size_t>& count,
                     const std::vector<std::string>& servers) {
  std::size_t n = 0;
  for (const std::string& s : servers)
    if (const auto it = count.find(s); it != count.end()) n += it->second;
  return n;
}

void count_questions() {
  const std::filesystem::path list = folder / "names.txt";
  {
    std::ofstream out(list);
    for (std::size_t i = 0; i < NAMES; ++i) out << "n" << i << ".wild.prop.test\n";
  }
  const Questions one = questions_of({"n0.wild.prop.test"});
  const Questions many = questions_of({"--rate", "0", "--file", list.string()});
  if (one.udp.empty() || many.udp.empty()) {
    std::puts("QUESTIONS not counted: strace is not installed, or dnsprop failed under it");
    return;
  }
  const auto of = [](const std::map<std::string, std::size_t>& count, const std::string& s) {
    const auto it = count.find(s);
    return it == count.end() ? std::size_t{0} : it->second;
  };
  std::size_t most = 0, again = 0;
  std::string each;
  for (const std::string& s : PROP_SERVERS) {
    most = std::max(most, of(many.udp, s));
    again += of(many.tcp, s);
    each += (each.empty() ? "" : ", ") + s + " " + std::to_string(of(many.udp, s));
  }
  char note[320];
  std::snprintf(note, sizeof note,
                "(%s for %zu names; %zu asked again over TCP after a truncated reply)",
                each.c_str(), NAMES, again);
  bench::print_ratio("prop.test's servers: questions a name", static_cast<double>(most) / NAMES,
                     1.01, note);
  const std::size_t walk_one = sum_over(one.udp, ROOTS) + sum_over(one.udp, TLD_SERVERS);
  const std::size_t walk_many = sum_over(many.udp, ROOTS) + sum_over(many.udp, TLD_SERVERS);
  std::snprintf(note, sizeof note,
                "(%zu questions to the root and test. for %zu names, %zu for one)", walk_many,
                NAMES, walk_one);
  bench::print_ratio("walk of the delegation, 1000 names / one",
                     walk_one == 0 ? 0 : static_cast<double>(walk_many) / walk_one, 1.0, note);
  const std::size_t cache = of(many.udp, "1.1.1.1");
  std::snprintf(note, sizeof note, "(%zu to 1.1.1.1 for %zu names: one each, and its NS set once)",
                cache, NAMES);
  bench::print_ratio("a cache: questions a name", static_cast<double>(cache) / NAMES, 0, note);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> bound = ROSTER;
  bound.insert(bound.end(), ROOTS.begin(), ROOTS.end());
  bound.insert(bound.end(), PROP_SERVERS.begin(), PROP_SERVERS.end());
  if (!e2e::inside_world(bound)) {
    std::fputs(
        "delegation_bench asks the root and public resolver addresses, so it runs only inside "
        "the delegation world: run it through tests/e2e/run_in_delegation_world.sh (bench/run "
        "does, as root)\n",
        stderr);
    return 1;
  }
  char dir[] = "/tmp/delegation-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  folder = dir;
  // The caches hold the answers before any run is timed.
  bench::run_quietly(DNSPROP_PATH, {"--no-authoritative", "prop.test"});
  bench::run_quietly(DNSPROP_PATH, {"--no-authoritative", "www.prop.test"});
  const int status = bench::run_and_report(
      argc, argv,
      {{"run with the view / without, prop.test", "BM_RunWithView", "BM_Run", 1.6, 0},
       {"run with the view / without, www.prop.test", "BM_ChainRunWithView", "BM_ChainRun", 0, 0}},
      [](const bench::Figures&) { count_questions(); });
  std::filesystem::remove_all(folder);
  return status;
}
