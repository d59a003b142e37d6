#include "tools/dns_propagation/cli/list_run.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "quorcore/text.h"
#include "quorcore/theme.h"
#include "tools/dns_propagation/cli/descriptors.h"
#include "tools/dns_propagation/cli/domain_list.h"
#include "tools/dns_propagation/cli/list_feed.h"
#include "tools/dns_propagation/cli/list_input.h"
#include "tools/dns_propagation/cli/list_round.h"
#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/cli/report.h"
#include "tools/dns_propagation/cli/watch.h"

namespace dns_propagation::cli {
namespace {

// How often the loop looks at its stop request while questions are out.
// Columns a line's domain, type and counts take at least, so that the lines
// of most lists align without knowing the list beforehand.
constexpr std::size_t DOMAIN_WIDTH = 28;
constexpr std::size_t TYPE_WIDTH = 5;   // CNAME
constexpr std::size_t WORD_WIDTH = 11;  // disagreeing
constexpr std::size_t COUNTS_WIDTH = 26;

std::string padded(std::string text, std::size_t width) {
  const std::size_t n = quorcore::text::length(text);
  if (n < width) text.append(width - n, ' ');
  return text;
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

int status_of(Standing standing) {
  switch (standing) {
    case Standing::agreed:
      return EXIT_AGREED;
    case Standing::disagreeing:
      return EXIT_DISAGREED;
    case Standing::stale:
      return EXIT_STALE;
    case Standing::failed:
      return EXIT_NO_ANSWER;
  }
  return EXIT_AGREED;
}

// How bad an exit status of a single run is, worst highest.
int badness(int status) {
  switch (status) {
    case EXIT_NO_ANSWER:
      return 3;
    case EXIT_DISAGREED:
      return 2;
    case EXIT_STALE:
      return 1;
    default:
      return 0;
  }
}

std::string currency_text(const Run& run, bool time_left) {
  const Freshness& f = run.freshness;
  if (run.verdict.answered.empty()) return {};
  if (!f.target) return run.authority ? "current not known" : "";
  if (f.all_current()) return "current";
  const auto stale = static_cast<std::size_t>(std::count(f.stale.begin(), f.stale.end(), true));
  std::string text = std::to_string(stale) + " stale";
  if (time_left && f.all_current_in) text += ", " + span_text(*f.all_current_in) + " left";
  return text;
}

std::filesystem::path path_of(std::string_view utf8) {
  // The arguments are UTF-8 on every platform; a path from a plain string
  // would take them in the ANSI code page on Windows.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The list named by --file (or standard input for "-"), opened without
// waiting on anything; no input, and the failure in words, otherwise.
OpenedInput open_list(const std::string& name, const Environment& env) {
  if (name == "-") {
    if (env.standard_input) return {env.standard_input(), {}};
    if (env.in != nullptr) return {stream_input(*env.in), {}};
    return {nullptr, "there is none"};
  }
  const std::filesystem::path path = path_of(name);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) return {nullptr, error.message()};
  if (std::filesystem::is_directory(status)) return {nullptr, "it is a folder"};
  return open_list_input(path);
}

// The good lines of a regular file, for the progress line's total; no value
// for anything that cannot be read twice, nor once a stop is requested.
std::optional<std::size_t> count_domains(const std::string& name, std::string_view type,
                                         const std::function<bool()>& stop) {
  if (name == "-") return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path_of(name), error)) return std::nullopt;
  std::ifstream file(path_of(name), std::ios::binary);
  if (!file) return std::nullopt;
  ListReader reader(file, std::string(type));
  std::size_t n = 0, seen = 0;
  while (const std::optional<ListEntry> entry = reader.next()) {
    if (entry->line.kind == ListLine::Kind::query) ++n;
    if (++seen % 1024 == 0 && stop && stop()) return std::nullopt;
  }
  return n;
}

// NextQuery as a source: each domain is there as soon as it is asked for.
class GivenQueries : public QuerySource {
 public:
  explicit GivenQueries(const NextQuery& next) : next_(next) {}
  std::optional<Query> take() override {
    if (ended_) return std::nullopt;
    std::optional<Query> query = next_();
    ended_ = !query;
    return query;
  }
  bool more() override { return !ended_; }
  void wait(std::chrono::milliseconds) override {}

 private:
  const NextQuery& next_;
  bool ended_ = false;
};

}  // namespace

Standing standing_of(const Run& run) {
  switch (exit_status(run)) {
    case EXIT_NO_ANSWER:
      return Standing::failed;
    case EXIT_DISAGREED:
      return Standing::disagreeing;
    case EXIT_STALE:
      return Standing::stale;
    default:
      return Standing::agreed;
  }
}

std::string_view standing_word(Standing standing) {
  switch (standing) {
    case Standing::agreed:
      return "agreed";
    case Standing::disagreeing:
      return "disagreeing";
    case Standing::stale:
      return "stale";
    case Standing::failed:
      return "failed";
  }
  return "agreed";
}

int worse_status(int a, int b) {
  return badness(b) > badness(a) ? b : a;
}

std::string list_line(const Run& run, ColourDepth colour, bool time_left) {
  const Standing standing = standing_of(run);
  const Verdict& v = run.verdict;
  std::string counts =
      std::to_string(v.answered.size()) + "/" + std::to_string(run.outcomes.size()) + " answered";
  if (!v.consistent) counts += ", " + plural(v.groups.size(), "answer", "answers");
  const std::string_view hex =
      standing == Standing::stale ? quorcore::theme::WARN : v.headline_colour;
  std::string line = padded(printable(run.query.domain), DOMAIN_WIDTH) + "  " +
                     padded(run.query.type, TYPE_WIDTH) + "  " +
                     paint(padded(std::string(standing_word(standing)), WORD_WIDTH), hex, colour);
  const std::string currency = currency_text(run, time_left);
  if (currency.empty()) return line + "  " + counts;
  return line + "  " + padded(counts, COUNTS_WIDTH) + "  " + currency;
}

void ListSummary::add(Standing standing) {
  switch (standing) {
    case Standing::agreed:
      ++agreed;
      break;
    case Standing::disagreeing:
      ++disagreeing;
      break;
    case Standing::stale:
      ++stale;
      break;
    case Standing::failed:
      ++failed;
      break;
  }
  status = worse_status(status, status_of(standing));
}

std::string ListSummary::line() const {
  std::string text = plural(domains(), "domain", "domains") + ": " + std::to_string(agreed) +
                     " agreed, " + std::to_string(disagreeing) + " disagreeing, " +
                     std::to_string(stale) + " stale, " + std::to_string(failed) + " failed";
  if (bad_lines > 0) text += "; " + plural(bad_lines, "bad line", "bad lines") + " skipped";
  return text + ".";
}

std::string list_progress_text(std::size_t done, std::optional<std::size_t> total,
                               std::size_t in_flight) {
  std::string text = "checked " + std::to_string(done);
  text += total ? " of " + plural(*total, "domain", "domains")
                : std::string(done == 1 ? " domain" : " domains");
  return text + ", " + plural(in_flight, "question", "questions") + " in flight\u2026";
}

void look_up_list(const NextQuery& next, std::size_t at_once, Asking& asking,
                  const LookupPlan& each, const std::function<void(Run)>& finished,
                  const std::function<void(std::size_t in_flight)>& waiting) {
  GivenQueries source(next);
  look_up_list(source, at_once, asking, each, finished, waiting);
}

void look_up_list(QuerySource& source, std::size_t at_once, Asking& asking, const LookupPlan& each,
                  const std::function<void(Run)>& finished,
                  const std::function<void(std::size_t in_flight)>& waiting) {
  // Started and not yet handed on, in the list's order: a run that is in
  // waits here for those before it.
  std::deque<std::shared_ptr<std::optional<Run>>> window;
  const std::size_t most = std::max<std::size_t>(at_once, 1);
  LookupPlan plan = each;
  const std::function<bool()>& stop = each.hooks.stop_requested;
  if (stop) asking.hold_when(stop);
  while (true) {
    bool more = source.more();
    while (more && window.size() < most) {
      std::optional<Query> query = source.take();
      if (!query) {
        more = source.more();
        break;
      }
      auto slot = std::make_shared<std::optional<Run>>();
      window.push_back(slot);
      plan.query = std::move(*query);
      start_lookup(asking, plan, [slot](Run run) { *slot = std::move(run); });
    }
    bool handed = false;
    while (!window.empty() && window.front()->has_value()) {
      Run run = std::move(**window.front());
      window.pop_front();
      finished(std::move(run));
      handed = true;
    }
    if (window.empty() && !more) return;
    if (handed && more) continue;  // room for more before waiting
    if (stop && stop()) throw JobStopped();
    if (waiting) waiting(asking.in_flight());
    // With nothing out, the wait is for the list itself; either way it
    // ends within STOP_POLL for the stop request to be seen.
    if (asking.idle())
      source.wait(STOP_POLL);
    else
      asking.step(asking.now() + STOP_POLL);
  }
}

ListRound::ListRound(const Options& options, const std::vector<Resolver>& saved, Environment& env)
    : plan(plan_for({}, options, roster_for(options.ask, saved, env.discover, env.discover_ipv6),
                    env)) {
  plan.currency.cache = &cache;
}

ListOutput::ListOutput(const Options& options, Environment& env, Progress& progress)
    : options_(options), env_(env), progress_(progress) {}

void ListOutput::print(const Run& run, std::string_view clock) {
  progress_.clear();
  note_found_by(run, env_);
  if (options_.json) {
    env_.out << one_line_json(to_json(run)) << '\n';
  } else {
    if (!clock.empty()) env_.out << clock << "  ";
    env_.out << list_line(run, env_.style.colour) << '\n';
  }
}

void ListOutput::waiting(std::size_t in_flight) {
  // The lines handed on together go out together, before the next wait: a
  // reader sees each as soon as the loop would otherwise idle, without a
  // write per line.
  flush_output(env_);
  const SteadyClock::time_point now = SteadyClock::now();
  if (now - shown_at_ < PROGRESS_EVERY) return;
  shown_at_ = now;
  progress_.show(list_progress_text(done, total, in_flight));
}

void ListOutput::round_over() {
  flush_output(env_);
  progress_.clear();
}

namespace {

// Where a run over a list takes its domains: the lines of --file as its
// reader hands them over, or the domains of the command line.
struct ListSource {
  std::function<std::optional<ListEntry>()> take;  // the next entry when one is there; never waits
  std::function<bool()> more;                      // false once nothing more will come
  std::function<void(std::chrono::milliseconds)> wait;
  // Why the reading ended early; no value at the list's end.
  std::function<std::optional<std::string>()> failure;
  std::optional<std::size_t> total;
  std::string name;  // for messages: "standard input", "'list.txt'"
};

// The good lines of a source as queries; a bad line is said on standard
// error as it is taken, and counted.
class SourceQueries : public QuerySource {
 public:
  SourceQueries(ListSource& source, std::function<void(const ListEntry&)> bad)
      : source_(source), bad_(std::move(bad)) {}
  std::optional<Query> take() override {
    while (std::optional<ListEntry> entry = source_.take()) {
      if (entry->line.kind == ListLine::Kind::query) return std::move(entry->line.query);
      bad_(*entry);
    }
    return std::nullopt;
  }
  bool more() override { return source_.more(); }
  void wait(std::chrono::milliseconds limit) override { source_.wait(limit); }

 private:
  ListSource& source_;
  std::function<void(const ListEntry&)> bad_;
};

int run_source(const Options& options, const std::vector<Resolver>& saved, Environment& env,
               Progress& progress, ListSource& source, RoundObserver* observer) {
  ListOutput output(options, env, progress);
  output.total = env.progress ? source.total : std::nullopt;

  // Once for the whole run, a watch's rounds included.
  const std::size_t in_flight = bounded_in_flight(static_cast<std::size_t>(options.concurrency),
                                                  env.descriptors, [&](const std::string& line) {
                                                    progress.clear();
                                                    env.err << "dnsprop: " << line << '\n';
                                                  });
  const std::unique_ptr<Engine> engine = env.engine();
  Asking asking(*engine, Limits{in_flight, options.rate});
  const bool watching = options.watch_seconds.has_value();

  ListSummary summary;
  std::vector<Watched> watched;  // with --watch: every good line, in order
  {
    const ListRound round(options, saved, env);
    SourceQueries queries(source, [&](const ListEntry& entry) {
      progress.clear();
      env.err << "dnsprop: line " << entry.number << ": " << entry.line.error << '\n';
      ++summary.bad_lines;
    });
    look_up_list(
        queries, in_flight, asking, round.plan,
        [&](const Run& run) {
          ++output.done;
          output.print(run, {});
          if (watching) {
            if (observer) observer->looked_up(watched.size(), run);
            watched.push_back({run.query, list_line(run, ColourDepth::none, false),
                               standing_of(run), settled(run)});
          } else {
            summary.add(standing_of(run));
          }
        },
        [&](std::size_t under_way) { output.waiting(under_way); });
  }
  output.round_over();
  int status = EXIT_AGREED;
  if (const std::optional<std::string> failure = source.failure()) {
    const bool nothing = output.done == 0 && summary.bad_lines == 0;
    env.err << "dnsprop: cannot read the list " << source.name << (nothing ? "" : " to its end")
            << ": " << printable(*failure) << '\n';
    status = EXIT_NO_INPUT;
  }
  if (output.done == 0) {
    if (status == EXIT_NO_INPUT) return status;
    env.err << "dnsprop: no domain to check in the list " << source.name << '\n';
    return EXIT_USAGE;
  }

  if (watching) {
    if (observer) observer->round_over();
    watch_list(watched, options, saved, env, asking, output, observer);
  }

  for (const Watched& w : watched) summary.add(w.standing);
  if (options.json) {
    env.err << "dnsprop: " << summary.line() << '\n';
  } else {
    env.out << '\n' << summary.line() << '\n';
    flush_output(env);
  }
  return status == EXIT_NO_INPUT ? status : summary.status;
}

}  // namespace

int run_list(const Options& options, const std::vector<Resolver>& saved, Environment& env,
             Progress& progress, RoundObserver* observer) {
  const std::string list_name = options.file == "-" ? "standard input" : shown(options.file);
  OpenedInput opened = open_list(options.file, env);
  if (!opened.input) {
    env.err << "dnsprop: cannot read the list " << list_name << ": " << opened.failure << '\n';
    return EXIT_NO_INPUT;
  }
  ListFeed feed(std::move(opened.input), options.type);
  ListSource source{
      [&] { return feed.take(); },
      [&] { return feed.more(); },
      [&](std::chrono::milliseconds limit) { feed.wait(limit); },
      [&] { return feed.failure(); },
      env.progress ? count_domains(options.file, options.type, env.stop_requested) : std::nullopt,
      list_name};
  return run_source(options, saved, env, progress, source, observer);
}

int run_domains(const Options& options, const std::vector<Resolver>& saved, Environment& env,
                Progress& progress, RoundObserver* observer) {
  // Checked up front, as a single run checks its domain: a bad one is bad
  // usage, before any question is sent.
  std::vector<Query> queries;
  for (const std::string& domain : options.domains)
    queries.push_back(make_query(domain, options.type));
  std::size_t taken = 0;
  ListSource source{[&]() -> std::optional<ListEntry> {
                      if (taken == queries.size()) return std::nullopt;
                      ListEntry entry{taken + 1, {ListLine::Kind::query, queries[taken], {}}};
                      ++taken;
                      return entry;
                    },
                    [&] { return taken < queries.size(); },
                    [](std::chrono::milliseconds) {},
                    [] { return std::optional<std::string>(); },
                    queries.size(),
                    "of the command line"};
  return run_source(options, saved, env, progress, source, observer);
}

}  // namespace dns_propagation::cli
