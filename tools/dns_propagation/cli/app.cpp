#include "tools/dns_propagation/cli/app.h"

#include <exception>
#include <stdexcept>

#include "quorcore/store.h"
#include "tools/dns_propagation/cli/query.h"
#include "tools/dns_propagation/cli/report.h"
#include "tools/dns_propagation/cli/saved_resolvers.h"
#include "tools/dns_propagation/cli/watch.h"

namespace dns_propagation::cli {
namespace {

int look_up_once(const Query& query, const Options& options, const std::vector<Resolver>& saved,
                 Environment& env, Progress& progress) {
  const Run run = look_up(query, options, saved, env, progress);
  progress.clear();
  if (options.json) {
    env.out << json_document(to_json(run)) << '\n';
  } else {
    for (const std::string& line : report_lines(run, env.colour)) env.out << line << '\n';
  }
  flush_output(env);
  return exit_status(run.verdict);
}

}  // namespace

void flush_output(Environment& env) {
  if (env.out.flush()) return;
  if (env.output_closed && env.output_closed()) throw OutputClosed();
  // A script that reads a verdict from a full disk must not take the exit
  // status alone for the whole story.
  throw std::runtime_error("cannot write to standard output");
}

int exit_status(const Verdict& verdict) {
  if (verdict.answered.empty()) return EXIT_NO_ANSWER;
  return verdict.consistent ? EXIT_AGREED : EXIT_DISAGREED;
}

Run look_up(const Query& query, const Options& options, const std::vector<Resolver>& saved,
            Environment& env, Progress& progress) {
  const std::vector<RosterEntry> roster =
      roster_for(options.ask, saved, env.discover, env.discover_ipv6);
  LookupHooks hooks;
  hooks.on_ask = [&](std::size_t place, std::size_t total, std::string_view name) {
    progress.show(asking_text(place, total, name));
  };
  hooks.on_outcome = [&](std::size_t done, std::size_t total) {
    progress.show(waiting_text(done, total));
  };
  hooks.interrupted = env.stop_requested;
  if (options.ask.pace == Pace::parallel) progress.show(waiting_text(0, roster.size()));
  return run_lookup(query, roster, options.ask, env.query, hooks);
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
      const std::vector<Resolver> saved = saved_resolvers(options.ask, env);
      if (!options.domain.empty() || !options.ask.reverse.empty()) {
        check_names_apart(saved, options.ask.added);
        const Query query = options.ask.reverse.empty() ? make_query(options.domain, options.type)
                                                        : reverse_query(options.ask.reverse);
        status = options.watch_seconds ? watch(query, options, saved, env, progress)
                                       : look_up_once(query, options, saved, env, progress);
      }
    }
    flush_output(env);
    return status;
  } catch (const UsageError& e) {
    progress.clear();
    env.err << "dnsprop: " << e.what() << '\n' << usage();
    return EXIT_USAGE;
  } catch (const Interrupted&) {
    progress.clear();
    env.out.flush();
    return EXIT_INTERRUPTED;
  } catch (const OutputClosed&) {
    // The reader has all it wanted (`dnsprop ... | head -1`): nothing to say.
    progress.clear();
    return EXIT_OUTPUT_CLOSED;
  } catch (const CannotSave& e) {
    progress.clear();
    env.err << "dnsprop: " << e.what() << '\n';
    return EXIT_CANNOT_SAVE;
  } catch (const std::exception& e) {
    progress.clear();
    env.err << "dnsprop: internal error: " << e.what() << '\n';
    return EXIT_INTERNAL;
  }
}

}  // namespace dns_propagation::cli
