/*
 * Repeats one lookup until its answers settle, then returns the exit status of that last run. Each
 * round looks up, prints, tells the observer and only then tests settled, so the final run is
 * reported like the others. In text form the first run is printed whole and later ones as
 * differences from the run before, with rows matched by title. A stop request leaves by the
 * JobStopped exception, not by a return value.
 */
#include "tools/dns_propagation/cli/watch.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "quorcore/text.h"
#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/cli/report.h"

namespace dns_propagation::cli {
namespace {

// The longest single pause, and so roughly how long a stop request can go unnoticed during a wait.
constexpr std::chrono::milliseconds SLICE{100};

void print(Environment& env, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) env.out << line << '\n';
  // Watching on with nowhere to report would only keep the job waiting.
  flush_output(env);
}

}  // namespace

void wait_between(int seconds, Environment& env, Progress& progress) {
  std::chrono::milliseconds left = std::chrono::seconds(seconds);
  long long shown = -1;
  while (left.count() > 0) {
    if (env.stop_requested()) throw JobStopped();
    // Rounded up, so 0 is not shown while time is left: 1900 ms gives 2 and 1000 ms gives 1. The
    // line is redrawn only when this number changes, not on each slice.
    const long long whole = (left.count() + 999) / 1000;
    if (whole != shown) {
      progress.show("next lookup in " + std::to_string(whole) + " s\u2026");
      shown = whole;
    }
    const std::chrono::milliseconds slice = std::min(left, SLICE);
    env.pause(slice);
    left -= slice;
  }
  // Catches a stop that came during the last slice, or when `seconds` is 0 and the loop never ran;
  // without it another lookup would start.
  if (env.stop_requested()) throw JobStopped();
}

std::vector<Change> changes(const Run& before, const Run& after) {
  const auto text_of = [](const Run& run, std::string_view name) -> std::string {
    for (const VerdictRow& row : run.verdict.rows)
      if (row.title == name) return row_text(row);
    return std::string(NOT_ASKED);
  };
  std::vector<Change> out;
  for (const VerdictRow& row : after.verdict.rows) {
    std::string was = text_of(before, row.title);
    std::string now = row_text(row);
    if (was != now) out.push_back({printable(row.title), std::move(was), std::move(now)});
  }
  // The loop above walks only the later rows, so resolvers that have dropped out are picked up
  // here.
  for (const VerdictRow& row : before.verdict.rows) {
    if (text_of(after, row.title) == NOT_ASKED)
      out.push_back({printable(row.title), row_text(row), std::string(NOT_ASKED)});
  }
  return out;
}

std::vector<std::string> change_lines(std::string_view clock, const std::vector<Change>& changes) {
  std::size_t width = 0;
  for (const Change& c : changes) width = std::max(width, quorcore::text::length(c.name));
  std::vector<std::string> lines;
  for (const Change& c : changes) {
    std::string line = std::string(clock) + "  " + c.name;
    // `width` is the maximum of these same lengths, so the subtraction cannot wrap below zero.
    line.append(width - quorcore::text::length(c.name), ' ');
    lines.push_back(line + "  " + c.before + " \u2192 " + c.after);
  }
  return lines;
}

bool settled(const Run& run) {
  // With a known target, agreement is not enough, since resolvers can agree on a stale answer.
  // Without one, the test for answers keeps a run that nobody answered from ending the watch.
  if (run.freshness.target) return run.freshness.all_current();
  return run.verdict.consistent && !run.verdict.answered.empty();
}

int watch(const Query& query, const Options& options, const std::vector<Resolver>& saved,
          Environment& env, Progress& progress, RoundObserver* observer) {
  const int seconds = options.watch_seconds.value_or(DEFAULT_WATCH_SECONDS);
  const bool json = options.json;
  std::optional<Run> previous;
  while (true) {
    Run run = look_up(query, options, saved, env, progress);
    progress.clear();
    note_found_by(run, env);
    if (json) {
      // One document per line (newline-delimited JSON), so a reader can act
      // on each lookup as it completes.
      print(env, {one_line_json(to_json(run))});
    } else if (!previous) {
      print(env, options.short_form ? short_lines(run, env.style)
                                    : report_lines(run, env.style, refresh_time(run, env),
                                                   {options.measure.nsid}));
    } else {
      // The time the answers were in, which the report gives the change too.
      std::vector<std::string> lines =
          change_lines(clock_at(env, run.finished), changes(*previous, run));
      if (settled(run)) {
        lines.emplace_back();
        for (std::string& line : options.short_form
                                     ? short_lines(run, env.style)
                                     : verdict_lines(run, env.style, refresh_time(run, env)))
          lines.push_back(std::move(line));
      }
      print(env, lines);
    }
    if (observer) {
      observer->looked_up(0, run);
      observer->round_over();
    }
    if (settled(run)) return exit_status(run);
    // The move empties `run`, so this must stay after its last use. A filled `previous` also
    // switches the text output from the full report to changes.
    previous = std::move(run);
    wait_between(seconds, env, progress);
  }
}

}  // namespace dns_propagation::cli
