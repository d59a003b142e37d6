// Drawing a lookup's outcome on the offscreen platform: from the call of
// paint_result until the window has been laid out and painted. paint_result
// ends with the status line's say(), which handles the pending layout
// requests and repaints the shown window at once; what is still posted
// afterwards is handled inside the timing too.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/ratios.h"
#include "tools/dns_propagation/window/window.h"

namespace {

using dns_propagation::ResolverResult;

constexpr double FRAME_NS = 16e6;  // one frame at 60 Hz

// Eleven resolvers, each with `answers` addresses; one answer differs on
// the last three, so the verdict box shows a disagreement as well.
std::vector<ResolverResult> results(int answers) {
  std::vector<ResolverResult> out;
  for (int i = 0; i < 11; ++i) {
    ResolverResult r;
    r.name = i < 8 ? "Resolver " + std::to_string(i + 1) : "Your resolver " + std::to_string(i - 7);
    r.ip = "192.0.2." + std::to_string(i + 1);
    r.ok = true;
    for (int k = 0; k < answers; ++k) {
      r.answers.push_back("198.51." + std::to_string(k / 250) + "." +
                          std::to_string(k % 250 + (i >= 8 ? 1 : 0)));
    }
    std::sort(r.answers.begin(), r.answers.end());
    out.push_back(std::move(r));
  }
  return out;
}

std::unique_ptr<dns_propagation::Propagation> window;
int inner_after_first = -1;  // widgets in rows.inner after one drawing in a fresh window
int inner_after_many = -1;   // ... and after ten lookups and one more drawing

int inner_widgets() {
  return static_cast<int>(window->rows.inner->findChildren<QWidget*>().size());
}

// What lookup() does before it hands out the job: the verdict panel and the
// rows are emptied.
void clear_panels() {
  for (QWidget* child : window->verdict->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    delete child;
  window->rows.clear();
  QCoreApplication::sendPostedEvents();
}

double paint_once(const std::vector<ResolverResult>& input) {
  clear_panels();
  auto copy = std::make_optional(input);
  const auto start = std::chrono::steady_clock::now();
  window->paint_result(std::move(copy), std::nullopt);
  QCoreApplication::sendPostedEvents();
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(stop - start).count();
}

void BM_Paint(benchmark::State& state) {
  const auto input = results(static_cast<int>(state.range(0)));
  for (auto _ : state) state.SetIterationTime(paint_once(input));
  state.counters["inner_widgets"] = inner_widgets();
}

// Ten real lookups through the window (the job runner, its thread and the
// clearing that lookup() does), then the drawing of an eleventh.
void run_lookups(int count) {
  for (int i = 0; i < count; ++i) {
    window->lookup();
    while (window->busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

void BM_PaintAfterLookups(benchmark::State& state) {
  const auto input = results(2);
  run_lookups(10);
  for (auto _ : state) state.SetIterationTime(paint_once(input));
  inner_after_many = inner_widgets();
  state.counters["inner_widgets"] = inner_after_many;
}

BENCHMARK(BM_Paint)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(5);
BENCHMARK(BM_Paint)
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);
BENCHMARK(BM_PaintAfterLookups)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);

  const std::vector<ResolverResult> answers = results(2);
  window = std::make_unique<dns_propagation::Propagation>(
      [&answers](std::string_view server, std::string_view, std::string_view, double) {
        for (const ResolverResult& r : answers) {
          if (r.ip == server) return r.answers;
        }
        return answers.front().answers;
      },
      [] {
        return std::vector<std::string>{"192.0.2.9", "192.0.2.10", "192.0.2.11"};
      });
  window->app.root->show();
  QCoreApplication::processEvents();
  paint_once(answers);
  inner_after_first = inner_widgets();

  const int code = bench::run_and_report(
      argc, argv,
      {
          {"paint 11 rows x 2 answers / 16 ms frame", "BM_Paint/2", "", 1.0, FRAME_NS},
          {"paint 11 rows x 200 answers / 16 ms frame", "BM_Paint/200", "", 0, FRAME_NS},
          {"paint 11 x 200 / paint 11 x 2", "BM_Paint/200", "BM_Paint/2", 0},
          {"paint after 10 lookups / paint in a fresh window", "BM_PaintAfterLookups", "BM_Paint/2",
           1.25},
      },
      [](const bench::Figures&) {
        if (inner_after_many >= 0) {
          std::printf(
              "WIDGETS rows.inner: %d after one drawing, %d after ten lookups and one more drawing "
              "(%s)\n",
              inner_after_first, inner_after_many,
              inner_after_first == inner_after_many ? "nothing left behind" : "LEFT BEHIND");
        }
      });
  window.reset();
  return code;
}
