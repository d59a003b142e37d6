#include "tools/dns_propagation/cli/app.h"

#include <exception>
#include <stdexcept>

#include "quorcore/store.h"
#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/progress.h"
#include "tools/dns_propagation/cli/query.h"
#include "tools/dns_propagation/cli/report.h"
#include "tools/dns_propagation/cli/watch.h"

namespace dns_propagation::cli {
namespace {

Currency currency_of(const Options& options, const Environment& env) {
  Currency currency;
  if (!options.expect.empty()) currency.expected = records_target(options.expect);
  if (options.authoritative) currency.authority = env.authority;
  currency.options.timeout = ASK_TIMEOUT;
  currency.options.ipv6 = env.ipv6;
  currency.now = env.now;
  return currency;
}

int look_up_once(const Query& query, const Options& options, Environment& env, Progress& progress) {
  const OnAsk on_ask = [&](std::size_t place, std::size_t total, std::string_view name) {
    progress.show(asking_text(place, total, name));
  };
  const Run run = run_lookup(query, env.ask, env.discover, on_ask, env.stop_requested,
                             currency_of(options, env));
  progress.clear();
  if (options.json) {
    env.out << json_document(to_json(run)) << '\n';
  } else {
    for (const std::string& line : report_lines(run, env.colour, refresh_time(run, env)))
      env.out << line << '\n';
  }
  env.out.flush();
  return exit_status(run);
}

}  // namespace

std::string refresh_time(const Run& run, const Environment& env) {
  const auto by = all_current_by(run.freshness, run.finished);
  if (!by) return {};
  return env.local_time ? env.local_time(*by) : rfc3339_utc(*by);
}

int exit_status(const Run& run) {
  const Verdict& verdict = run.verdict;
  if (verdict.answered.empty()) return EXIT_NO_ANSWER;
  if (!verdict.consistent) return EXIT_DISAGREED;
  return run.freshness.any_stale() ? EXIT_STALE : EXIT_AGREED;
}

int run_cli(std::span<const std::string> args, Environment& env) {
  Progress progress(env.err, env.progress);
  try {
    const Options options = parse_options(args);
    int status = EXIT_AGREED;
    if (options.action == Options::Action::help) {
      env.out << help();
    } else if (options.action == Options::Action::version) {
      env.out << "dnsprop " << quorcore::VERSION << '\n';
    } else {
      const Query query = make_query(options.domain, options.type);
      status = options.watch_seconds ? watch(query, *options.watch_seconds, options.json,
                                             currency_of(options, env), env, progress)
                                     : look_up_once(query, options, env, progress);
    }
    // A script that reads a verdict from a full disk or a closed pipe must
    // not take the exit status alone for the whole story.
    if (!env.out.flush()) throw std::runtime_error("cannot write to standard output");
    return status;
  } catch (const UsageError& e) {
    progress.clear();
    env.err << "dnsprop: " << e.what() << '\n' << usage();
    return EXIT_USAGE;
  } catch (const Interrupted&) {
    progress.clear();
    env.out.flush();
    return EXIT_INTERRUPTED;
  } catch (const std::exception& e) {
    progress.clear();
    env.err << "dnsprop: internal error: " << e.what() << '\n';
    return EXIT_INTERNAL;
  }
}

}  // namespace dns_propagation::cli
