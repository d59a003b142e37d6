#include "tools/dns_propagation/cli/app.h"

#include <exception>
#include <stdexcept>

#include "quorcore/store.h"
#include "tools/dns_propagation/cli/list_run.h"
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
    for (const std::string& line :
         report_lines(run, env.colour, refresh_time(run, env), {options.measure.nsid}))
      env.out << line << '\n';
  }
  flush_output(env);
  return exit_status(run);
}

}  // namespace

namespace {

// A moment as the local time of day, or in UTC where no local clock is given.
std::string moment_text(const Environment& env, std::chrono::system_clock::time_point when) {
  return env.local_time ? env.local_time(when) : rfc3339_utc(when);
}

}  // namespace

std::string clock_now(const Environment& env) {
  return moment_text(env, env.now ? env.now() : std::chrono::system_clock::now());
}

// The authoritative view, asked as the resolvers are: with the run's time
// limit, records in the same readable form (or a server's SRV answer would
// never match a resolver's), over IPv4 alone with -4, and without TCP with
// --no-tcp.
Currency currency_of(const Options& options, const Environment& env) {
  Currency currency;
  if (!options.expect.empty()) currency.expected = records_target(options.expect);
  currency.authority = options.authoritative && env.authority;
  currency.options.timeout = options.ask.timeout;
  currency.options.ipv6 = env.ipv6 && !options.ask.ipv4_only;
  currency.options.readable = true;
  currency.options.tcp = options.ask.tcp;
  // The view's questions carry EDNS as the resolvers' do, without DO (only
  // its DNSSEC check needs signatures) and without the client subnet (the
  // servers are asked for what they serve everyone).
  if (std::optional<quorcore::dnsq::EdnsQuestion> edns = edns_question(options.measure)) {
    edns->dnssec_ok = false;
    edns->subnet.reset();
    currency.options.edns = edns;
    currency.options.dnssec = true;
  }
  currency.now = env.now;
  return currency;
}

void flush_output(Environment& env) {
  if (env.out.flush()) return;
  if (env.output_closed && env.output_closed()) throw OutputClosed();
  // A script that reads a verdict from a full disk must not take the exit
  // status alone for the whole story.
  throw std::runtime_error("cannot write to standard output");
}

std::string refresh_time(const Run& run, const Environment& env) {
  const auto by = all_current_by(run.freshness, run.finished);
  if (!by) return {};
  return moment_text(env, *by);
}

int exit_status(const Run& run) {
  const Verdict& verdict = run.verdict;
  if (verdict.answered.empty()) return EXIT_NO_ANSWER;
  if (!verdict.consistent) return EXIT_DISAGREED;
  // Users of a resolver that fails validation cannot resolve the name:
  // never an agreement to rest on, even when every resolver fails alike.
  if (run.freshness.any_failed()) return EXIT_DISAGREED;
  return run.freshness.any_stale() ? EXIT_STALE : EXIT_AGREED;
}

LookupPlan plan_for(const Query& query, const Options& options,
                    const std::vector<RosterEntry>& roster, const Environment& env) {
  LookupPlan plan;
  plan.query = query;
  plan.roster = roster;
  plan.pace = options.ask.pace;
  plan.question = question_options(options.ask, options.measure);
  plan.identify = options.measure.identify;
  plan.hooks.stop_requested = env.stop_requested;
  plan.currency = currency_of(options, env);
  return plan;
}

Run look_up(const Query& query, const Options& options, const std::vector<Resolver>& saved,
            Environment& env, Progress& progress) {
  LookupPlan plan = plan_for(query, options,
                             roster_for(options.ask, saved, env.discover, env.discover_ipv6), env);
  plan.hooks.on_ask = [&](std::size_t place, std::size_t total, std::string_view name) {
    progress.show(asking_text(place, total, name));
  };
  plan.hooks.on_outcome = [&](std::size_t done, std::size_t total) {
    progress.show(waiting_text(done, total));
  };
  if (plan.pace == Pace::parallel) progress.show(waiting_text(0, plan.roster.size()));
  // A scheduler of its own, without limits: every question at once. When
  // the lookup is done, what is still under way (the view's slower
  // discovery questions) is dropped with it.
  const std::unique_ptr<Engine> engine = env.engine();
  Asking asking(*engine);
  return run_lookup(asking, plan);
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
      if (!options.file.empty()) {
        check_names_apart(saved, options.ask.added);
        status = run_list(options, saved, env, progress);
      } else if (!options.domain.empty() || !options.ask.reverse.empty()) {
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
  } catch (const JobStopped&) {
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
