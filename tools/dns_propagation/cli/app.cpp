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

int look_up_once(const Query& query, const Options& options, Environment& env, Progress& progress) {
  const OnAsk on_ask = [&](std::size_t place, std::size_t total, std::string_view name) {
    progress.show(asking_text(place, total, name));
  };
  const Run run = run_lookup(query, env.ask, env.discover, on_ask, env.stop_requested);
  progress.clear();
  if (options.json) {
    env.out << json_document(to_json(run)) << '\n';
  } else {
    for (const std::string& line : report_lines(run, env.colour)) env.out << line << '\n';
  }
  env.out.flush();
  return exit_status(run.verdict);
}

}  // namespace

int exit_status(const Verdict& verdict) {
  if (verdict.answered.empty()) return EXIT_NO_ANSWER;
  return verdict.consistent ? EXIT_AGREED : EXIT_DISAGREED;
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
      status = options.watch_seconds
                   ? watch(query, *options.watch_seconds, options.json, env, progress)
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
