// The lookup job, written once for every front end: every resolver of a
// roster asked the same question through an Asking scheduler (asking.h), one
// outcome per resolver in roster order whatever order the answers came in,
// and beside it, when asked for, the authoritative view that tells which
// answer is current. The window runs it one question after another on its
// job runner's thread; dnsprop asks every resolver at once, and a run over a
// list starts many lookups side by side on one scheduler.
//
// What pace means: `sequential` asks strictly one after another (no two
// questions of the lookup overlap, so each resolver's time limit is its own
// and the machine sends one small datagram at a time), and the view only
// once every resolver has its outcome; `parallel` asks every resolver at
// once, the view beside them. Either way a DnsError is that resolver's outcome, and
// anything else the engine throws leaves the step that met it, dropping
// every outcome.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/asking.h"
#include "tools/dns_propagation/authority/authority.h"
#include "tools/dns_propagation/authority/freshness.h"
#include "tools/dns_propagation/discovery/discovery.h"
#include "tools/dns_propagation/result.h"
#include "tools/dns_propagation/roster/resolvers.h"
#include "tools/dns_propagation/verdict.h"

namespace dns_propagation {

// Seconds each resolver has to answer.
inline constexpr double ASK_TIMEOUT = quorcore::dnsq::DEFAULT_TIMEOUT;

// The resolvers a lookup asks: the public resolvers in table order, then
// `local` in the order given, named "Your resolver", "Your resolver 2", ...
// An address that is also public is asked again under its local name.
std::vector<Resolver> roster(const std::vector<std::string>& local);
// The window's roster: `discover` called afresh and quietly (a failure finds
// nothing), at most MAX_LOCAL_RESOLVERS of what it finds.
std::vector<Resolver> discovered_roster(const Discover& discover);

// What one lookup asks: the domain, normalised, and the record type.
struct Query {
  std::string domain;
  std::string type;
};

// One resolver's outcome: what the verdict judges, and what the client gave
// for it (the reply, also one whose result is a failure, such as NXDOMAIN
// with the SOA that says how long it is cached; or the failure's message;
// and the time it took).
struct Outcome {
  ResolverResult result;
  Asked asked;
  // What the resolver says it is (LookupPlan::identify): the text of its
  // CHAOS TXT record id.server, or else hostname.bind; no value when it
  // gave neither, or was not asked.
  std::optional<std::string> identity;
};

// The outcome of `resolver` from what its question for a record of type
// `qtype` came to: ok with the reply's answer texts sorted, signatures left
// out unless RRSIG itself was asked; or failed with the message ask would
// give for the reply (quorcore::dnsq::failure_of) and its extended errors
// (reply_failure), or the client's own. A SERVFAIL that says validation
// failed is marked dnssec_failure.
Outcome outcome_of(const Resolver& resolver, Asked asked, std::uint16_t qtype = 0);

// The results alone, for the verdict.
std::vector<ResolverResult> results_of(const std::vector<Outcome>& outcomes);

// The smallest TTL among the reply's answer records, each as ttl_seconds
// counts it (RFC 2181 8); no value without records or without a reply.
std::optional<std::uint32_t> min_ttl(const Outcome& outcome);

enum class Pace { sequential, parallel };

struct LookupHooks {
  // Just before a resolver is asked, with its place (from 1), how many will
  // be asked and its display name. Sequential pace only.
  std::function<void(std::size_t place, std::size_t total, std::string_view name)> on_ask;
  // Whenever outcomes arrive: how many are in, out of how many. Parallel
  // pace only.
  std::function<void(std::size_t done, std::size_t total)> on_outcome;
  // Just before the authoritative view puts its first question.
  std::function<void()> on_view;
  // Polled between questions and while waiting (every STOP_POLL), so it
  // should do no more than read a flag; once it says yes no further question
  // is put and the waiting lookup ends with JobStopped, leaving what is under
  // way to the scheduler's owner.
  std::function<bool()> stop_requested;
};

// Thrown by a waiting lookup when its stop_requested said yes.
struct JobStopped : std::exception {
  const char* what() const noexcept override { return "lookup stopped"; }
};

// Where the current answer comes from.
struct Currency {
  // Typed by the user (dnsprop's --expect): no authoritative server is asked.
  std::optional<Target> expected;
  // Asks the authoritative servers when set and nothing is expected.
  bool authority = false;
  AuthorityOptions options;
  // The wall clock that dates the run; the system's when unset.
  std::function<std::chrono::system_clock::time_point()> now;
  // What the views of a list's lookups share; none for a single lookup.
  AuthorityCache* cache = nullptr;
};

// Everything one lookup needs besides the scheduler.
struct LookupPlan {
  Query query;
  // Each resolver is asked on its own port, else on `question.port`.
  std::vector<RosterEntry> roster;
  Pace pace = Pace::sequential;
  quorcore::dnsq::QueryOptions question;  // how each resolver is asked
  // Also ask each resolver who it is: CHAOS TXT id.server (RFC 4892), then
  // hostname.bind when that gives nothing, with the question's options in
  // class CH. A resolver's outcome waits for both.
  bool identify = false;
  LookupHooks hooks;
  Currency currency;
};

struct Run {
  Query query;
  // How each resolver was asked (its OPT record among the rest), and whether
  // it was asked who it is.
  quorcore::dnsq::QueryOptions question;
  bool identify = false;
  std::vector<Outcome> outcomes;     // in roster order
  std::vector<Source> sources;       // where each resolver came from, in the same order
  std::vector<std::uint16_t> ports;  // the port each was asked on, in the same order
  Verdict verdict;
  std::optional<Target> expected;          // as given
  std::optional<AuthorityView> authority;  // when the servers were asked
  Freshness freshness;
  std::chrono::system_clock::time_point finished;  // when the answers were in
};

// Starts asking every resolver of the plan through `asking`, at its pace,
// and with a currency that asks for it the authoritative view at the same
// time. `done` gets the judged run from a step of `asking` once every
// resolver's outcome and the view are in.
void start_lookup(Asking& asking, const LookupPlan& plan, std::function<void(Run)> done);

// The same, waited for: steps `asking` until the run is complete. Throws
// JobStopped when the plan's hooks say so.
Run run_lookup(Asking& asking, const LookupPlan& plan);

// The run's final judgement: the verdict, and what is current. `ages`, one
// per outcome where given, is how many seconds before the run's end each
// reply was received (a probe's, read later): a cache's time left counts
// down by it.
void judge_run(Run& run, const std::vector<std::uint32_t>& ages = {});

}  // namespace dns_propagation
