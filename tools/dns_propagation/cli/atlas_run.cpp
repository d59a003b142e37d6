/*
 * Puts one question to RIPE Atlas and to the local side, and reports both as one run. run_atlas
 * first settles what can fail before any credits are spent (question, HTTP client, API base, key),
 * then creates or looks up the measurement, asks locally, waits for the probes and folds the
 * results together. view_only stands in for the local lookup when the roster is left out. An API
 * error leaves as AtlasFailed, and once a measurement exists its message names the id.
 */
#include "tools/dns_propagation/cli/atlas_run.h"

#include <optional>

#include "tools/dns_propagation/atlas/api.h"
#include "tools/dns_propagation/atlas/collect.h"
#include "tools/dns_propagation/atlas/fold.h"
#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/cli/query.h"
#include "tools/dns_propagation/cli/report.h"
#include "tools/dns_propagation/cli/report_atlas.h"

namespace dns_propagation::cli {
namespace {

std::string selections_text(const std::vector<atlas::ProbeSelection>& selections) {
  std::string out;
  for (const atlas::ProbeSelection& s : selections) {
    if (!out.empty()) out += ", ";
    out += std::to_string(s.requested) + " from " + atlas::selection_text(s);
  }
  return out;
}

// The question of the command line, or, reading a measurement without
// one, the question the measurement asked.
Query query_of(const Options& options, const atlas::MeasurementStatus* status) {
  // The command line wins over the measurement: a reverse lookup first, then the first domain, and
  // only then what the measurement says it asked.
  if (!options.ask.reverse.empty()) return reverse_query(options.ask.reverse);
  if (!options.domains.empty()) return make_query(options.domains.front(), options.type);
  if (status == nullptr || status->query_argument.empty())
    throw UsageError("measurement " + std::to_string(status != nullptr ? status->id : 0) +
                     " does not say what it asked: give DOMAIN and TYPE");
  return make_query(status->query_argument,
                    options.type.empty() ? std::string_view(status->query_type) : options.type);
}

}  // namespace

Run view_only(const Query& query, const Options& options, const std::vector<Resolver>& saved,
              Environment& env) {
  Run run;
  run.query = query;
  const Currency currency = currency_of(options, env, query.type);
  run.expected = currency.expected;
  // An --expect value already settles the current answer, so the network is left alone then, as it
  // is when the authoritative servers may not be asked.
  if (!currency.expected && currency.authority) {
    std::vector<std::string> addresses;
    try {
      for (const RosterEntry& e : roster_for(options.ask, saved, env.discover, env.discover_ipv6))
        addresses.push_back(e.resolver.ip);
    } catch (const UsageError&) {
      // Nothing left to find the zone through: the view says so itself.
    }
    const std::unique_ptr<Engine> engine = env.engine();
    Asking asking(*engine);
    std::optional<AuthorityView> view;
    // The callback only stores the view; the loop below drives the exchange until it has arrived.
    start_view(asking, query.domain, query.type, addresses, currency.options,
               [&view](AuthorityView v) { view = std::move(v); });
    const std::function<bool()>& stop = env.stop_requested;
    if (stop) asking.hold_when(stop);
    while (!view) {
      if (stop && stop()) throw JobStopped();
      // With a stop hook each step waits STOP_POLL at most, so that the hook is asked again soon;
      // without one there is nothing to poll and the step may wait as long as it needs.
      asking.step(stop ? asking.now() + STOP_POLL : SteadyClock::time_point::max());
    }
    run.authority = std::move(view);
  }
  run.finished = env.now ? env.now() : std::chrono::system_clock::now();
  judge_run(run);
  return run;
}

int run_atlas(const Options& options, const std::vector<Resolver>& saved, Environment& env,
              Progress& progress) {
  const AtlasChoice& a = options.atlas;
  // --atlas-only leaves a.create set even beside --atlas-measurement, so the measurement has to be
  // ruled out here.
  const bool create = a.create && !a.measurement;
  std::optional<Query> query;
  if (create) query = query_of(options, nullptr);

  const std::vector<atlas::ProbeSelection> selections = atlas::share_probes(a.from, a.probes);
  const atlas::QuestionOnProbe question{options.ask.timeout, false};
  nlohmann::ordered_json request;
  // An estimate from the documented prices; it is what a dry run shows, and it is replaced below
  // when the API states its own price.
  atlas::Cost cost = atlas::documented_cost(a.probes, question.tcp);
  if (create) {
    request = atlas::measurement_request(*query, question, selections);
    // Returns before the client and the key are looked for, so a dry run needs neither. The
    // request goes to standard output and the cost to standard error, which keeps the JSON usable
    // in a pipe.
    if (a.dry_run) {
      env.out << json_document(request) << '\n';
      flush_output(env);
      env.err << "dnsprop: this measurement would cost " << atlas::cost_text(cost)
              << "; nothing was created\n";
      return EXIT_AGREED;
    }
  }

  const std::unique_ptr<atlas::HttpClient> http = env.http ? env.http() : nullptr;
  if (!http)
    throw UsageError(
        "RIPE Atlas is not available in this build of dnsprop: it has no HTTP client library");
  atlas::ApiBase base;
  try {
    base = atlas::parse_api_base(a.api.empty() ? atlas::DEFAULT_API : a.api);
  } catch (const atlas::BadApiBase& e) {
    throw UsageError(e.what());
  }
  std::optional<atlas::ApiKey> key;
  try {
    key = atlas::find_key(a.key_file, env.atlas_key);
  } catch (const atlas::KeyError& e) {
    throw AtlasFailed(e.what());
  }
  // Only creating insists on a key; reading a measurement goes on with a null one.
  if (create && !key)
    throw UsageError(
        "--atlas needs a RIPE Atlas API key: set RIPE_ATLAS_KEY or give --atlas-key-file FILE "
        "(--dry-run shows the measurement without one)");

  atlas::HttpLimits limits;
  // --atlas-ca-file comes before SSL_CERT_FILE; with neither the path stays empty.
  limits.ca_file = !a.ca_file.empty() ? a.ca_file : env.cert_file != nullptr ? env.cert_file : "";
  atlas::AtlasApi api(*http, base, key ? &*key : nullptr, env.stop_requested);
  api.set_limits(limits);

  // Stays 0 until the measurement is known; the handler below relies on that to tell whether
  // creation succeeded.
  std::uint64_t id = 0;
  std::optional<atlas::MeasurementStatus> status;
  // Once the measurement exists, every way out says how to read it again:
  // its credits are spent.
  const auto again = [&] {
    return " (read the measurement again later with --atlas-measurement " + std::to_string(id) +
           ")";
  };
  try {
    if (create) {
      id = api.create(request);
      status = api.status(id);
      // The API's price takes over the estimate: 10 credits per result and 5 probes requested make
      // a total of 50. The probe count falls back to the command line's when the API gives none.
      if (status->credits_per_result) {
        cost.per_result = *status->credits_per_result;
        cost.results = status->probes_requested.value_or(a.probes);
        cost.total = cost.per_result * cost.results;
        cost.from_api = true;
      }
      env.err << "dnsprop: created RIPE Atlas measurement " << id << " ("
              << selections_text(selections) << "): " << atlas::cost_text(cost) << '\n';
    } else {
      id = *a.measurement;
      status = api.status(id);
      // Has to follow the status call, since without a question on the command line the
      // measurement supplies it.
      query = query_of(options, &*status);
    }
  } catch (const atlas::ApiError& e) {
    // A failure in create leaves id at 0 and there is nothing to read later; a failure in status
    // comes after the measurement exists, so the hint is added.
    throw AtlasFailed(printable(e.what()) + (create && id != 0 ? again() : std::string()));
  }

  atlas::Collected collected;
  Run local;
  try {
    // Runs after the creation and before the wait, so the time the local side takes is also time
    // for the probes to answer.
    local = a.only ? view_only(*query, options, saved, env)
                   : look_up(*query, options, saved, env, progress);
    progress.clear();
    atlas::WaitHooks hooks;
    hooks.progress = [&](const std::string& text) { progress.show(text); };
    hooks.stop = env.stop_requested;
    hooks.pause = env.pause;
    hooks.now = env.steady_now;
    collected = atlas::collect(api, id, std::chrono::seconds(a.wait), limits, hooks, status);
  } catch (const atlas::ApiError& e) {
    progress.clear();
    throw AtlasFailed(printable(e.what()) + again());
  } catch (const JobStopped&) {
    // The progress line is cleared before the notice is written, as both go to standard error. The
    // exception travels on, so the caller still sees an interrupted run.
    progress.clear();
    if (create)
      env.err << "dnsprop: interrupted; RIPE Atlas measurement " << id
              << " goes on without waiting: read it later with --atlas-measurement " << id << '\n';
    throw;
  }
  progress.clear();

  // `local` is moved from here; the report and the exit status below read probed.run, so the
  // probes' answers count in both.
  const atlas::Probed probed = atlas::fold_probes(
      std::move(local), collected.answers, collected.probes, collected.measurement,
      env.now ? env.now() : std::chrono::system_clock::now());
  if (options.json) {
    env.out << json_document(probed_json(probed)) << '\n';
  } else {
    for (const std::string& line :
         probed_lines(probed, env.style, refresh_time(probed.run, env), a.wait))
      env.out << line << '\n';
  }
  flush_output(env);
  return exit_status(probed.run);
}

}  // namespace dns_propagation::cli
