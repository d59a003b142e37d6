// How long drawing a lookup's outcome keeps the window's event loop from
// doing anything else, on the offscreen platform. A heartbeat timer ticks
// every millisecond on the window thread; the outcome is posted to that
// thread the way the job runner hands it over, and the loop runs on until
// everything it caused (paint_result, the layout requests and paints still
// posted after it) has been handled. The figure of one round is the longest
// gap between two heartbeats: the longest stretch in which the window could
// not have answered a key, the wheel or a repaint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/ratios.h"
#include "tests/support/dns_tree.h"
#include "tools/dns_propagation/window/window.h"

namespace {

using dns_propagation::ResolverResult;
using Clock = std::chrono::steady_clock;

constexpr double FRAME_NS = 16e6;       // one frame at 60 Hz
constexpr double TWO_FRAMES_NS = 33e6;  // the most a large drawing may block
constexpr int SETTLE_MS = 40;           // the loop runs this long after paint_result
constexpr int ROUNDS = 9;               // repetitions of each drawing; the median is kept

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

// Ten resolvers agree on two addresses; the eleventh sends a reply of 150
// TXT records built to be expensive to show: bidi overrides, control
// characters and line breaks (each drawn as an escape, four times over), 240-character words
// that wrap between characters, and text in several scripts. Its answers,
// joined, are also the verdict box's longest count line.
std::vector<ResolverResult> hostile() {
  std::vector<ResolverResult> out = results(2);
  ResolverResult& r = out.back();
  r.answers.clear();
  for (int k = 0; k < 150; ++k) {
    const std::string n = std::to_string(k);
    switch (k % 3) {
      case 0: {
        std::string text;
        for (int part = 0; part < 4; ++part)
          text += "user\u202Egnp.exe " + n + " line one\nline two\r\x1b[31mred\u200B ";
        r.answers.push_back(text);
        break;
      }
      case 1:
        r.answers.push_back(n + std::string(240, static_cast<char>('a' + k % 26)));
        break;
      default:
        r.answers.push_back("v=spf1 " + n +
                            " \u0645\u062B\u0627\u0644 \u4F8B\u3048 \u043F\u0440\u0438\u043C\u0435"
                            "\u0440 caf\u00E9 " +
                            std::string(60, 'w') + " include:_spf.example -all");
        break;
    }
  }
  std::sort(r.answers.begin(), r.answers.end());
  return out;
}

std::unique_ptr<dns_propagation::Propagation> window;
std::vector<Clock::time_point> beats;

QWidget* named(const char* name) {
  return window->app.root->findChild<QWidget*>(QString::fromLatin1(name));
}

int inner_widgets() {
  return static_cast<int>(named("scroller_inner")->findChildren<QWidget*>().size());
}

int inner_after_first = -1;  // widgets in the rows after one drawing in a fresh window
int inner_after_many = -1;   // ... and after ten lookups and one more drawing

// What lookup() does before it hands out the job: the verdict panel and the
// rows are emptied. Not timed.
void clear_panels() {
  for (const char* panel : {"verdict", "scroller_inner"}) {
    QWidget* parent = named(panel);
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  }
  QEventLoop settle;
  QTimer::singleShot(SETTLE_MS, &settle, &QEventLoop::quit);
  settle.exec();
}

// The longest gap between heartbeats, in seconds, from the moment the
// outcome is posted until the loop has been idle for SETTLE_MS.
double blocked_once(const std::vector<ResolverResult>& input) {
  clear_panels();
  beats.clear();
  QEventLoop loop;
  auto outcome = std::make_optional(input);
  const Clock::time_point posted = Clock::now();
  QTimer::singleShot(0, window->app.root, [&outcome, &loop] {
    window->paint_result(std::move(outcome), std::nullopt);
    QTimer::singleShot(SETTLE_MS, &loop, &QEventLoop::quit);
  });
  loop.exec();
  Clock::duration longest{};
  Clock::time_point before = posted;
  for (const Clock::time_point beat : beats) {
    if (beat < posted) continue;
    longest = std::max(longest, beat - before);
    before = beat;
  }
  return std::chrono::duration<double>(longest).count();
}

void BM_Blocked(benchmark::State& state, const std::vector<ResolverResult>& input) {
  for (auto _ : state) state.SetIterationTime(blocked_once(input));
  state.counters["inner_widgets"] = inner_widgets();
}

void BM_Paint(benchmark::State& state) {
  BM_Blocked(state, results(static_cast<int>(state.range(0))));
}

void BM_PaintHostile(benchmark::State& state) {
  BM_Blocked(state, hostile());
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
  for (auto _ : state) state.SetIterationTime(blocked_once(input));
  inner_after_many = inner_widgets();
  state.counters["inner_widgets"] = inner_after_many;
}

// The countdown once a second: a split over eleven resolvers with the view
// (three stale), drawn once, then each round the window's clock moves on a
// second and tick() rewrites the forecast and the stale rows' lines. The
// figure is the longest heartbeat gap from the tick until the loop has been
// idle for SETTLE_MS: what one second of idle costs the window.
std::atomic<std::int64_t> countdown_clock{1'800'000'000};

std::unique_ptr<dns_propagation::Propagation> countdown_window() {
  using test_support::record;
  auto tree = std::make_shared<test_support::DnsTree>();
  tree->zone("", {{"a.root-servers.net", "198.41.0.4"}}, {});
  tree->zone("test", {{"ns1.nic.test", "192.0.2.1"}}, {});
  tree->zone("a.test", {{"ns1.a.test", "192.0.2.53"}, {"ns2.a.test", "192.0.2.54"}},
             {record("www.a.test", test_support::T_A, "192.0.2.9", 300)});
  for (const dns_propagation::Resolver& r : dns_propagation::RESOLVERS)
    tree->resolvers.push_back(r.ip);
  for (const char* ip : {"192.0.2.90", "192.0.2.91", "192.0.2.92"}) tree->resolvers.push_back(ip);
  tree->recursive = [](const test_support::DnsTree::Question& q) {
    quorcore::dnsq::Reply r;
    r.recursion_available = true;
    const bool old = q.server == "1.1.1.1" || q.server == "8.8.8.8" || q.server == "9.9.9.9";
    r.answers = {record(q.name, test_support::T_A, old ? "192.0.2.1" : "192.0.2.9", 3000)};
    return r;
  };
  dns_propagation::WindowNetwork network;
  network.engine = [tree] { return dns_propagation::blocking_engine(tree->query()); };
  network.view = dns_propagation::window_view_options({{"a.root-servers.net", "198.41.0.4"}});
  network.now = [] {
    return dns_propagation::WallClock::time_point(std::chrono::seconds(countdown_clock.load()));
  };
  auto w = std::make_unique<dns_propagation::Propagation>(std::move(network), [] {
    return std::vector<std::string>{"192.0.2.90", "192.0.2.91", "192.0.2.92"};
  });
  w->domain->setText(QStringLiteral("www.a.test"));
  w->app.root->show();
  w->lookup();
  while (w->busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return w;
}

void BM_Countdown(benchmark::State& state) {
  const std::unique_ptr<dns_propagation::Propagation> w = countdown_window();
  QEventLoop settle;
  QTimer::singleShot(SETTLE_MS, &settle, &QEventLoop::quit);
  settle.exec();
  for (auto _ : state) {
    beats.clear();
    QEventLoop loop;
    const Clock::time_point ticked = Clock::now();
    QTimer::singleShot(0, w->app.root, [&w, &loop] {
      ++countdown_clock;
      w->tick();
      QTimer::singleShot(SETTLE_MS, &loop, &QEventLoop::quit);
    });
    loop.exec();
    Clock::duration longest{};
    Clock::time_point before = ticked;
    for (const Clock::time_point beat : beats) {
      longest = std::max(longest, beat - before);
      before = beat;
    }
    state.SetIterationTime(std::chrono::duration<double>(longest).count());
  }
  // The rows counting down: a window without them would measure nothing.
  int stale = 0;
  for (const QLabel* l : w->app.root->findChildren<QLabel*>(QStringLiteral("rowCurrency")))
    stale += l->text().startsWith(QLatin1String("stale")) ? 1 : 0;
  state.counters["stale_rows"] = stale;
}

BENCHMARK(BM_Countdown)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(ROUNDS);

BENCHMARK(BM_Paint)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(ROUNDS);
BENCHMARK(BM_Paint)
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(ROUNDS);
BENCHMARK(BM_PaintHostile)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(ROUNDS);
BENCHMARK(BM_PaintAfterLookups)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(ROUNDS);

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

  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  heartbeat.setInterval(1);
  QObject::connect(&heartbeat, &QTimer::timeout, [] { beats.push_back(Clock::now()); });
  heartbeat.start();

  blocked_once(answers);
  inner_after_first = inner_widgets();

  const int code = bench::run_and_report(
      argc, argv,
      {
          {"blocked, 11 rows x 2 answers / 16 ms frame", "BM_Paint/2", "", 1.0, FRAME_NS},
          {"blocked, 11 rows x 200 answers / 33 ms", "BM_Paint/200", "", 1.0, TWO_FRAMES_NS},
          {"blocked, hostile 150-answer reply / 33 ms", "BM_PaintHostile", "", 1.0, TWO_FRAMES_NS},
          {"blocked, 11 x 200 / 11 x 2", "BM_Paint/200", "BM_Paint/2", 0},
          {"blocked after 10 lookups / in a fresh window", "BM_PaintAfterLookups", "BM_Paint/2",
           1.25},
          {"blocked, one second of countdown / 16 ms frame", "BM_Countdown", "", 1.0, FRAME_NS},
      },
      [](const bench::Figures&) {
        if (inner_after_many >= 0) {
          std::printf(
              "WIDGETS rows: %d after one drawing, %d after ten lookups and one more drawing "
              "(%s)\n",
              inner_after_first, inner_after_many,
              inner_after_first == inner_after_many ? "nothing left behind" : "LEFT BEHIND");
        }
      });
  heartbeat.stop();
  window.reset();
  return code;
}
