// Start-up and memory of the whole program, against a Qt Widgets program
// with one label from the same build. Each run starts the program afresh on
// the offscreen platform and takes the time from fork() to its first painted
// frame, seen from outside: Qt's own painting log (the qt.widgets.painting
// category, switched on through QT_LOGGING_RULES) writes a line when the
// top-level window's painted backing store is flushed, and this launcher
// reads the child's standard error for the first such line. Neither program
// is changed for it. The child is then killed, and its peak resident memory
// read with wait4().
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/ratios.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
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
  return bench::run_and_report(
      argc, argv,
      {{"start-up to first frame, program / minimal Qt", "BM_Startup/program",
        "BM_Startup/minimal_qt", 1.25}},
      [](const bench::Figures& figures) {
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
