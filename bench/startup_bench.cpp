// Start-up of the programs. The window: start-up and memory of the whole
// program, against a Qt Widgets program with one label from the same build. Each run starts the
// program afresh on the offscreen platform and takes the time from fork() to its first painted
// frame, seen from outside: Qt's own painting log (the qt.widgets.painting
// category, switched on through QT_LOGGING_RULES) writes a line when the
// top-level window's painted backing store is flushed, and this launcher
// reads the child's standard error for the first such line. Neither program
// is changed for it. The child is then killed, and its peak resident memory
// read with wait4().
//
// dnsprop: `dnsprop --version`, from fork() until the child has been reaped,
// against an empty C program (bench/empty_program.c) started the same way:
// what the program costs before it does anything, its libraries' loading
// and relocation above all. DNSPROP_COMPARE names further dnsprop builds,
// separated by colons, to be measured in the same run (a build linked
// another way, say).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ratios.h"

namespace {

#ifdef PROGRAM_PATH
constexpr int FIRST_FRAME_LIMIT_MS = 20000;
constexpr const char* FLUSH_LINE = "Flushing QRegion";

struct Launch {
  double seconds = 0;
  long peak_kb = 0;
  bool painted = false;
};

Launch launch(const char* path) {
  int err[2];
  if (pipe(err) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    close(err[1]);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_LOGGING_RULES", "qt.widgets.painting=true", 1);
    execl(path, path, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);

  Launch out;
  std::string seen;
  char buffer[4096];
  while (!out.painted) {
    pollfd pfd{err[0], POLLIN, 0};
    if (poll(&pfd, 1, FIRST_FRAME_LIMIT_MS) != 1) break;
    const ssize_t got = read(err[0], buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
    if (seen.find(FLUSH_LINE) != std::string::npos) {
      out.painted = true;
      out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Only the tail can still hold the start of a line that is cut.
    if (seen.size() > 2 * sizeof buffer) seen.erase(0, seen.size() - sizeof buffer);
  }
  kill(child, SIGKILL);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) == child) out.peak_kb = usage.ru_maxrss;
  close(err[0]);
  return out;
}

void BM_Startup(benchmark::State& state, const char* path) {
  double peak_kb = 0;
  for (auto _ : state) {
    const Launch run = launch(path);
    if (!run.painted) {
      state.SkipWithError("the window did not paint its first frame in time");
      break;
    }
    state.SetIterationTime(run.seconds);
    peak_kb = static_cast<double>(run.peak_kb);
  }
  state.counters["peak_kb"] = peak_kb;
}
#endif

// Seconds from fork() until `path` with `arg` has ended and been reaped;
// its output goes to /dev/null. Negative when it could not be run.
double run_to_exit(const char* path, const char* arg) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl(path, path, arg, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Exit(benchmark::State& state, std::string path, const char* arg) {
  for (auto _ : state) {
    const double seconds = run_to_exit(path.c_str(), arg);
    if (seconds < 0) {
      state.SkipWithError((path + " did not run to a clean exit").c_str());
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void register_exit(const std::string& name, const std::string& path, const char* arg) {
  benchmark::RegisterBenchmark(("BM_Exit/" + name).c_str(), BM_Exit, path, arg)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond)
      ->Iterations(100)
      ->Repetitions(15);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench::Ratio> ratios;
  register_exit("empty_c", EMPTY_PATH, nullptr);
  register_exit("dnsprop", DNSPROP_PATH, "--version");
  ratios.push_back({"dnsprop --version / empty C program", "BM_Exit/dnsprop", "BM_Exit/empty_c"});
  if (const char* more = std::getenv("DNSPROP_COMPARE")) {
    std::string list = more;
    for (std::size_t at = 0, n = 1; at < list.size(); ++n) {
      const std::size_t end = std::min(list.find(':', at), list.size());
      const std::string name = "dnsprop_" + std::to_string(n);
      register_exit(name, list.substr(at, end - at), "--version");
      ratios.push_back({"dnsprop build " + std::to_string(n) + " --version / as built",
                        "BM_Exit/" + name, "BM_Exit/dnsprop"});
      at = end + 1;
    }
  }

#ifdef PROGRAM_PATH
  benchmark::RegisterBenchmark("BM_Startup/program", BM_Startup, PROGRAM_PATH)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(15);
  benchmark::RegisterBenchmark("BM_Startup/minimal_qt", BM_Startup, MINIMAL_PATH)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(15);
  ratios.push_back({"start-up to first frame, program / minimal Qt", "BM_Startup/program",
                    "BM_Startup/minimal_qt", 1.25});
#endif
  return bench::run_and_report(argc, argv, ratios, [](const bench::Figures& figures) {
    // What the program costs over an empty one, in absolute terms.
    const auto empty = figures.find("BM_Exit/empty_c");
    for (const auto& [key, figure] : figures) {
      if (empty == figures.end() || key.rfind("BM_Exit/dnsprop", 0) != 0) continue;
      std::printf("TIME %s --version over the empty C program: %.3f ms (%.3f ms against %.3f ms)\n",
                  key.c_str() + std::strlen("BM_Exit/"),
                  (figure.real_ns - empty->second.real_ns) / 1e6, figure.real_ns / 1e6,
                  empty->second.real_ns / 1e6);
    }
    const auto program = figures.find("BM_Startup/program");
    const auto minimal = figures.find("BM_Startup/minimal_qt");
    if (program == figures.end() || minimal == figures.end()) return;
    const double mine = program->second.counters.at("peak_kb");
    const double base = minimal->second.counters.at("peak_kb");
    if (base > 0) {
      char note[96];
      std::snprintf(note, sizeof note, "(%.0f KB / %.0f KB)", mine, base);
      bench::print_ratio("peak resident memory, program / minimal Qt", mine / base, 1.25, note);
    }
  });
}
