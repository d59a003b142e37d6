// How soon dnsprop over a list (--file) answers a stop and a line, whatever
// its input does, and what an input with no line to look up costs it:
//   - SIGTERM to exit, with the list a silent pipe, a FIFO that no writer
//     opens, and an endless line on standard input (as `tr '\0' x <
//     /dev/zero` gives it), against 100 ms (the stop request is looked at
//     every 50 ms);
//   - a line written to standard input until its line of output is read
//     (with no rate limit), against the same 50 ms;
//   - the CPU time of a run over an endless line over 2 s of it, against
//     5 % of one CPU.
// Each run is a whole process whose one resolver is 127.0.0.1; as root it
// runs in a network namespace of its own (unshare -n), where nothing is sent.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratios.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::vector<std::string> command(const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (::geteuid() == 0 && std::filesystem::exists("/usr/bin/unshare"))
    argv = {"/usr/bin/unshare", "-n"};
  argv.insert(argv.end(), {DNSPROP_PATH, "--no-public", "--no-local", "--no-authoritative",
                           "@127.0.0.1", "--timeout", "1"});
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// A dnsprop process with its standard input and output on pipes of ours.
struct Process {
  pid_t pid = -1;
  int in = -1, out = -1;

  explicit Process(const std::vector<std::string>& args) {
    int to[2], from[2];
    if (::pipe(to) != 0 || ::pipe(from) != 0) std::abort();
    pid = ::fork();
    if (pid == 0) {
      ::dup2(to[0], STDIN_FILENO);
      ::dup2(from[1], STDOUT_FILENO);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      ::closefrom(3);
      const std::filesystem::path home = std::filesystem::temp_directory_path();
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("APPDATA", home.c_str(), 1);
      std::vector<std::string> argv = command(args);
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      ::execv(raw[0], raw.data());
      ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    in = to[1];
    out = from[0];
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::close(in);
    ::close(out);
  }

  // Signals it and waits for its end; its CPU time goes to `usage`.
  double stop(rusage* usage = nullptr) {
    const Clock::time_point t0 = Clock::now();
    ::kill(pid, SIGTERM);
    rusage ignored{};
    ::wait4(pid, nullptr, 0, usage != nullptr ? usage : &ignored);
    pid = -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }

  // Reads until a line break comes.
  bool read_line() {
    char c = 0;
    while (true) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return false;
      if (::read(out, &c, 1) != 1) return false;
      if (c == '\n') return true;
    }
  }
};

std::string fifo_path() {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("stop-bench-" + std::to_string(::getpid()));
  if (!std::filesystem::exists(path)) ::mkfifo(path.c_str(), 0600);
  return path.string();
}

// Writes 'x' to `fd` with no line break, as fast as it is read, until its
// reader goes away (SIGPIPE is ignored: the write then fails).
class EndlessLine {
 public:
  explicit EndlessLine(int fd)
      : writer_([fd] {
          std::vector<char> bytes(std::size_t{64} << 10, 'x');
          while (::write(fd, bytes.data(), bytes.size()) > 0) {
          }
        }) {}
  EndlessLine(const EndlessLine&) = delete;
  EndlessLine& operator=(const EndlessLine&) = delete;
  ~EndlessLine() { writer_.join(); }

 private:
  std::thread writer_;
};

void stop_after_start(benchmark::State& state, const std::vector<std::string>& args,
                      bool endless = false) {
  for (auto _ : state) {
    Process p(args);
    std::optional<EndlessLine> line;
    if (endless) line.emplace(p.in);
    // Long enough to be under way; not timed.
    std::this_thread::sleep_for(300ms);
    state.SetIterationTime(p.stop());
  }
}

void BM_StopSilentPipe(benchmark::State& state) {
  stop_after_start(state, {"--file", "-"});
}
void BM_StopFifoWithoutWriter(benchmark::State& state) {
  stop_after_start(state, {"--file", fifo_path()});
}
void BM_StopEndlessLine(benchmark::State& state) {
  stop_after_start(state, {"--file", "-"}, true);
}

void BM_LineToItsOutput(benchmark::State& state) {
  // No rate limit: at the default 20 a second, the one resolver would space
  // the lines 50 ms apart.
  Process p({"--file", "-", "--rate", "0"});
  int n = 0;
  for (auto _ : state) {
    std::string line = std::to_string(n++);
    line.insert(0, 1, 'n');
    line += ".test\n";
    const Clock::time_point t0 = Clock::now();
    if (::write(p.in, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
        !p.read_line()) {
      state.SkipWithError("no line came back");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}

// Two seconds of an endless line; the counter is the CPU time over the wall
// time.
void BM_EndlessLineForTwoSeconds(benchmark::State& state) {
  for (auto _ : state) {
    Process p({"--file", "-"});
    const EndlessLine line(p.in);
    const Clock::time_point t0 = Clock::now();
    std::this_thread::sleep_for(2s);
    rusage usage{};
    p.stop(&usage);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    state.counters["cpu_fraction"] = cpu / wall;
    state.SetIterationTime(wall);
  }
}

BENCHMARK(BM_StopSilentPipe)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopFifoWithoutWriter)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopEndlessLine)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineToItsOutput)
    ->UseManualTime()
    ->Iterations(50)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndlessLineForTwoSeconds)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);  // for EndlessLine, whose reader ends first
  const double poll_ns = 50e6;
  const std::vector<bench::Ratio> ratios = {
      {"stop, silent pipe / 100 ms", "BM_StopSilentPipe", "", 1.0, 2 * poll_ns},
      {"stop, FIFO without a writer / 100 ms", "BM_StopFifoWithoutWriter", "", 1.0, 2 * poll_ns},
      {"stop, endless line / 100 ms", "BM_StopEndlessLine", "", 1.0, 2 * poll_ns},
      {"line written to its output / 50 ms", "BM_LineToItsOutput", "", 1.0, poll_ns},
  };
  const int status = bench::run_and_report(argc, argv, ratios, [](const bench::Figures& figures) {
    const auto it = figures.find("BM_EndlessLineForTwoSeconds");
    if (it == figures.end()) return;
    const auto cpu = it->second.counters.find("cpu_fraction");
    if (cpu == it->second.counters.end()) return;
    bench::print_ratio("CPU over an endless line / 5 % of one CPU", cpu->second / 0.05, 1.0,
                       std::to_string(cpu->second * 100) + " % of one CPU");
  });
  std::error_code ignored;
  std::filesystem::remove(
      std::filesystem::temp_directory_path() / ("stop-bench-" + std::to_string(::getpid())),
      ignored);
  return status;
}
