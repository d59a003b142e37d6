#include "tools/dns_propagation/cli/app.h"

#include <exception>
#include <optional>
#include <stdexcept>

#include "quorcore/store.h"
#include "tools/dns_propagation/authority/meaning.h"
#include "tools/dns_propagation/authority/sentences.h"
#include "tools/dns_propagation/cli/atlas_run.h"
#include "tools/dns_propagation/cli/list_run.h"
#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/cli/query.h"
#include "tools/dns_propagation/cli/report.h"
#include "tools/dns_propagation/cli/report_files.h"
#include "tools/dns_propagation/cli/root_options.h"
#include "tools/dns_propagation/cli/saved_resolvers.h"
#include "tools/dns_propagation/cli/watch.h"

namespace dns_propagation::cli {
namespace {

int look_up_once(const Query& query, const Options& options, const std::vector<Resolver>& saved,
                 Environment& env, Progress& progress) {
  const Run run = look_up(query, options, saved, env, progress);
  progress.clear();
  note_found_by(run, env);
  if (options.json) {
    env.out << json_document(to_json(run)) << '\n';
  } else {
    const std::vector<std::string> lines =
        options.short_form
            ? short_lines(run, env.style)
            : report_lines(run, env.style, refresh_time(run, env), {options.measure.nsid});
    for (const std::string& line : lines) env.out << line << '\n';
  }
  flush_output(env);
  return exit_status(run);
}

}  // namespace

std::string clock_at(const Environment& env, std::chrono::system_clock::time_point when) {
  return env.local_time ? env.local_time(when) : rfc3339_utc(when);
}

std::string clock_now(const Environment& env) {
  return clock_at(env, env.now ? env.now() : std::chrono::system_clock::now());
}

void note_found_by(const Run& run, Environment& env) {
  if (env.said_found_by_resolvers || !run.authority ||
      run.authority->found_by != FoundBy::resolvers)
    return;
  env.said_found_by_resolvers = true;
  env.err << "dnsprop: " << FOUND_BY_RESOLVERS << '\n';
}

std::vector<std::string> expected_values(const std::vector<std::string>& values,
                                         std::string_view type) {
  const std::optional<std::uint16_t> number = quorcore::dnsq::type_number_of(type);
  if (!number) return values;
  std::vector<std::string> out;
  for (const std::string& value : values) {
    const TypedValue typed = read_typed_value(*number, value);
    if (!typed.text)
      throw UsageError("--expect " + shown(value) + " is not a valid value of type " +
                       quorcore::dnsq::type_text(*number) + ": give " + typed.expected);
    out.push_back(*typed.text);
  }
  return out;
}

// The authoritative view, asked as the resolvers are: with the run's time
// limit, records in the same readable form (or a server's SRV answer would
// never match a resolver's), over IPv4 alone with -4 alone, without TCP
// with --no-tcp, and over TCP alone with --tcp; from the root servers the
// machine can reach.
Currency currency_of(const Options& options, const Environment& env, std::string_view type) {
  Currency currency;
  if (!options.expect.empty())
    currency.expected = records_target(expected_values(options.expect, type));
  currency.authority = options.authoritative && env.authority;
  currency.options.timeout = options.ask.timeout;
  currency.options.ipv6 = env.ipv6 && (options.ask.ipv6 || !options.ask.ipv4);
  currency.options.readable = true;
  currency.options.tcp = options.ask.tcp;
  currency.options.roots = usable_root_servers(options.root_servers, currency.options.ipv6);
  currency.options.tcp_only = options.ask.tcp_only;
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

Style output_style(const Options& options, Environment& env) {
  Style style;
  style.colour = colour_depth(options.colour, env.terminal, env.colour_environment);
  if (style.colour != ColourDepth::none && env.enable_ansi && !env.enable_ansi())
    style.colour = ColourDepth::none;
  if (env.terminal && !options.wide && !options.json) style.width = env.columns;
  return style;
}

void flush_output(Environment& env) {
  if (env.out.flush()) return;
  if (env.output_closed && env.output_closed()) throw OutputClosed();
  // A reader that does not read holds the write until a signal ends it.
  if (env.stop_requested && env.stop_requested()) throw JobStopped();
  // A script that reads a verdict from a full disk must not take the exit
  // status alone for the whole story.
  throw std::runtime_error("cannot write to standard output");
}

std::string refresh_time(const Run& run, const Environment& env) {
  const auto by = all_current_by(run.freshness, run.finished);
  if (!by) return {};
  // "by 08:14:03" two days ahead would read as this morning or tomorrow's.
  if (*by - run.finished > FORECAST_DAY)
    return env.local_date_time ? env.local_date_time(*by) : rfc3339_utc(*by);
  return clock_at(env, *by);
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
  // A list's lines have types of their own; its --expect values are read
  // as the type -t gives them.
  const std::string_view type = !query.type.empty()     ? std::string_view(query.type)
                                : !options.type.empty() ? std::string_view(options.type)
                                                        : TYPES.front();
  plan.currency = currency_of(options, env, type);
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
  // The watch's report, when one is asked for; written once more when the
  // watch ends, also by an interrupt.
  std::optional<ReportFiles> report;
  try {
    Options options = parse_options(args);
    env.style = output_style(options, env);
    int status = EXIT_AGREED;
    if (options.action == Options::Action::help) {
      env.out << help();
    } else if (options.action == Options::Action::version) {
      env.out << "dnsprop " << quorcore::VERSION << '\n';
      const std::string http = env.http_name ? env.http_name() : std::string();
      if (!http.empty()) env.out << "RIPE Atlas over " << http << '\n';
    } else if (!options.report_from.empty()) {
      return redraw_report(options, env);
    } else {
      // Saved as typed; asked as -4 and -6 say.
      const std::vector<Resolver> saved = saved_resolvers(options.ask, env);
      if (!options.report.empty())
        report.emplace(options.report, options.watch_seconds.value_or(DEFAULT_WATCH_SECONDS), env);
      RoundObserver* observer = report ? &*report : nullptr;
      if (options.authoritative && env.authority && options.expect.empty())
        options.root_servers =
            root_servers(options.roots, options.root_hints, env.machine_root_hints);
      for (const std::string& line : leave_out_other_families(options.ask))
        env.err << "dnsprop: " << line << '\n';
      if (options.atlas.any()) {
        check_names_apart(saved, options.ask.added);
        status = run_atlas(options, saved, env, progress);
      } else if (!options.file.empty()) {
        check_names_apart(saved, options.ask.added);
        status = run_list(options, saved, env, progress, observer);
      } else if (options.domains.size() > 1) {
        check_names_apart(saved, options.ask.added);
        status = run_domains(options, saved, env, progress, observer);
      } else if (!options.domains.empty() || !options.ask.reverse.empty()) {
        check_names_apart(saved, options.ask.added);
        const Query query = options.ask.reverse.empty()
                                ? make_query(options.domains.front(), options.type)
                                : reverse_query(options.ask.reverse);
        status = options.watch_seconds ? watch(query, options, saved, env, progress, observer)
                                       : look_up_once(query, options, saved, env, progress);
      }
      if (report && !report->recording().domains.empty()) report->finish();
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
    if (report && !report->recording().domains.empty()) {
      try {
        report->finish();
      } catch (const CannotSave& e) {
        env.err << "dnsprop: " << e.what() << '\n';
      }
    }
    return EXIT_INTERRUPTED;
  } catch (const OutputClosed&) {
    // The reader has all it wanted (`dnsprop ... | head -1`): nothing to say.
    progress.clear();
    return EXIT_OUTPUT_CLOSED;
  } catch (const AtlasFailed& e) {
    progress.clear();
    env.err << "dnsprop: " << e.what() << '\n';
    return EXIT_ATLAS;
  } catch (const CannotReadHints& e) {
    progress.clear();
    env.err << "dnsprop: " << e.what() << '\n';
    return EXIT_NO_INPUT;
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
