#include "tools/dns_propagation/job.h"

#include "tools/dns_propagation/authority/judgement.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "tools/dns_propagation/reply_extras.h"

namespace dns_propagation {
namespace {

std::vector<std::string> discover_quietly(const Discover& discover) {
  try {
    return discover();
  } catch (...) {
    // The machine's own resolvers are a bonus; without them the public
    // resolvers still give a verdict.
    return {};
  }
}

// One lookup in the making. The continuations of its questions hold it, so
// it lives until the last of them has come back.
class Lookup : public std::enable_shared_from_this<Lookup> {
 public:
  Lookup(Asking& asking, const LookupPlan& plan, std::function<void(Run)> done)
      : asking_(asking),
        pace_(plan.pace),
        question_(plan.question),
        identify_(plan.identify),
        qtype_(quorcore::dnsq::type_number_of(plan.query.type).value_or(0)),
        hooks_(plan.hooks),
        now_(plan.currency.now),
        done_(std::move(done)) {
    run_.query = plan.query;
    run_.question = plan.question;
    run_.identify = plan.identify;
    run_.expected = plan.currency.expected;
    resolvers_.reserve(plan.roster.size());
    run_.sources.reserve(plan.roster.size());
    for (const RosterEntry& entry : plan.roster) {
      resolvers_.push_back(entry.resolver);
      run_.sources.push_back(entry.source);
      run_.ports.push_back(entry.resolver.port.value_or(plan.question.port));
    }
    run_.outcomes.resize(plan.roster.size());
    identities_.resize(plan.roster.size());
    waiting_.assign(plan.roster.size(), identify_ ? 2 : 1);
    viewing_ = !plan.currency.expected && plan.currency.authority;
  }

  void start(const Currency& currency) {
    options_ = currency.options;
    cache_ = currency.cache;
    if (pace_ == Pace::parallel) {
      start_view();
      for (std::size_t i = 0; i < resolvers_.size(); ++i) ask(i);
    } else if (resolvers_.empty()) {
      start_view();
    } else if (!stop_asked()) {
      ask_next(0);
    }
    finish_when_complete();
  }

 private:
  bool stop_asked() const { return hooks_.stop_requested && hooks_.stop_requested(); }

  // The authoritative view, when the plan asks for it, through the same
  // scheduler as the resolvers.
  void start_view() {
    if (!viewing_ || view_started_) return;
    view_started_ = true;
    if (hooks_.on_view) hooks_.on_view();
    // The view asks resolvers on the DNS port; one on a port of its own
    // (a forwarder on 5353, a test server) finds no zone for it.
    std::vector<std::string> addresses;
    addresses.reserve(resolvers_.size());
    for (std::size_t i = 0; i < resolvers_.size(); ++i)
      if (run_.ports[i] == DNS_PORT) addresses.push_back(resolvers_[i].ip);
    dns_propagation::start_view(
        asking_, run_.query.domain, run_.query.type, addresses, options_,
        [self = shared_from_this()](AuthorityView view) {
          self->run_.authority = std::move(view);
          self->viewing_ = false;
          self->finish_when_complete();
        },
        cache_);
  }

  void ask_next(std::size_t i) {
    if (hooks_.on_ask) hooks_.on_ask(i + 1, resolvers_.size(), resolvers_[i].name);
    ask(i);
  }

  void ask(std::size_t i) {
    quorcore::dnsq::QueryOptions question = question_;
    question.port = run_.ports[i];
    asking_.ask(
        Purpose::lookup, resolvers_[i].ip, run_.query.domain, run_.query.type, question,
        [self = shared_from_this(), i](Asked&& asked) { self->answered(i, std::move(asked)); });
    // One after another, the identity waits for the answer.
    if (identify_ && pace_ == Pace::parallel) ask_identity(i, 0);
  }

  // RFC 4892 2: id.server is the standard name, hostname.bind the older
  // one that many servers still answer.
  static constexpr std::array<std::string_view, 2> IDENTITY_NAMES = {"id.server", "hostname.bind"};

  void ask_identity(std::size_t i, std::size_t which) {
    quorcore::dnsq::QueryOptions q = question_;
    q.qclass = CLASS_CHAOS;
    q.authentic_data = false;
    if (q.edns) {
      q.edns->dnssec_ok = false;
      q.edns->subnet.reset();
    }
    asking_.ask(Purpose::lookup, resolvers_[i].ip, std::string(IDENTITY_NAMES[which]), "TXT", q,
                [self = shared_from_this(), i, which](Asked&& asked) {
                  self->identified(i, which, asked);
                });
  }

  void identified(std::size_t i, std::size_t which, const Asked& asked) {
    if (asked.reply && !quorcore::dnsq::failure_of(*asked.reply)) {
      std::vector<std::string> texts;
      for (const quorcore::dnsq::ResourceRecord& r : asked.reply->answers)
        if (r.type == TXT) texts.push_back(r.text);
      if (!texts.empty()) identities_[i] = join(texts, " | ");
    }
    if (!identities_[i] && which + 1 < IDENTITY_NAMES.size()) return ask_identity(i, which + 1);
    settle(i);
  }

  void answered(std::size_t i, Asked&& asked) {
    run_.outcomes[i] = outcome_of(resolvers_[i], std::move(asked), qtype_);
    if (identify_ && pace_ == Pace::sequential) ask_identity(i, 0);
    settle(i);
  }

  // One of the resolver's questions has ended; once all have, its outcome
  // is complete.
  void settle(std::size_t i) {
    if (--waiting_[i] > 0) return;
    run_.outcomes[i].identity = std::move(identities_[i]);
    ++answered_;
    if (pace_ == Pace::parallel) {
      if (hooks_.on_outcome) hooks_.on_outcome(answered_, resolvers_.size());
    } else if (answered_ < resolvers_.size() && !stop_asked()) {
      // One after another: the next only once this one has its outcome, and
      // none once a stop is asked for.
      ask_next(answered_);
    } else if (answered_ == resolvers_.size() && !stop_asked()) {
      // The view's questions follow the resolvers', so none overlaps theirs.
      start_view();
    }
    finish_when_complete();
  }

  void finish_when_complete() {
    if (!done_ || viewing_ || answered_ < resolvers_.size()) return;
    run_.finished = now_ ? now_() : std::chrono::system_clock::now();
    judge_run(run_);
    std::exchange(done_, nullptr)(std::move(run_));
  }

  Asking& asking_;
  static constexpr std::uint16_t CLASS_CHAOS = 3;
  static constexpr std::uint16_t TXT = quorcore::dnsq::type_constant("TXT");

  const Pace pace_;
  const quorcore::dnsq::QueryOptions question_;
  const bool identify_;
  const std::uint16_t qtype_;
  const LookupHooks hooks_;
  const std::function<std::chrono::system_clock::time_point()> now_;
  std::function<void(Run)> done_;  // empty once called
  std::vector<Resolver> resolvers_;
  std::vector<std::optional<std::string>> identities_;
  std::vector<int> waiting_;  // per resolver: its questions still under way
  std::size_t answered_ = 0;
  bool viewing_ = false;  // until the view, when one is asked for, is in
  bool view_started_ = false;
  AuthorityOptions options_;
  AuthorityCache* cache_ = nullptr;
  Run run_;
};

}  // namespace

std::vector<Resolver> roster(const std::vector<std::string>& local) {
  std::vector<Resolver> servers(RESOLVERS.begin(), RESOLVERS.end());
  servers.reserve(servers.size() + local.size());
  for (std::size_t i = 0; i < local.size(); ++i)
    servers.push_back({local_resolver_name(i + 1), local[i]});
  return servers;
}

std::vector<Resolver> discovered_roster(const Discover& discover) {
  std::vector<std::string> found = discover_quietly(discover);
  if (found.size() > MAX_LOCAL_RESOLVERS) found.resize(MAX_LOCAL_RESOLVERS);
  return roster(found);
}

Outcome outcome_of(const Resolver& resolver, Asked asked, std::uint16_t qtype) {
  Outcome outcome;
  ResolverResult& r = outcome.result;
  r.name = resolver.name;
  r.ip = resolver.ip;
  if (!asked.reply) {
    r.error = asked.error;
  } else if (std::optional<std::string> failure = reply_failure(*asked.reply)) {
    r.error = std::move(failure);
    r.dnssec_failure = dnssec_failure(*asked.reply);
  } else {
    r.ok = true;
    r.answers.reserve(asked.reply->answers.size());
    // With DO set the answers' signatures come along; they are not part of
    // the answer that resolvers are compared by.
    for (const quorcore::dnsq::ResourceRecord& record : asked.reply->answers)
      if (record.type != RRSIG || qtype == RRSIG) r.answers.push_back(record.text);
    std::sort(r.answers.begin(), r.answers.end());
  }
  outcome.asked = std::move(asked);
  return outcome;
}

std::vector<ResolverResult> results_of(const std::vector<Outcome>& outcomes) {
  std::vector<ResolverResult> results;
  results.reserve(outcomes.size());
  for (const Outcome& outcome : outcomes) results.push_back(outcome.result);
  return results;
}

std::optional<std::uint32_t> min_ttl(const Outcome& outcome) {
  if (!outcome.asked.reply) return std::nullopt;
  return smallest_ttl(outcome.asked.reply->answers);
}

void judge_run(Run& run, const std::vector<std::uint32_t>& ages) {
  const std::vector<ResolverResult> results = results_of(run.outcomes);
  const std::uint16_t type = quorcore::dnsq::type_number_of(run.query.type).value_or(0);
  // The servers' view, unless --expect says what is current.
  const AuthorityView* view =
      !run.expected && run.authority && run.authority->answer ? &*run.authority : nullptr;
  run.verdict = view != nullptr && all_deny(results)
                    ? judge_denials(results, view->answer->kind == Target::Kind::no_such_domain)
                    : judge(results);
  std::vector<std::optional<std::uint32_t>> time_left;
  time_left.reserve(run.outcomes.size());
  for (std::size_t i = 0; i < run.outcomes.size(); ++i) {
    const std::optional<quorcore::dnsq::Reply>& reply = run.outcomes[i].asked.reply;
    std::optional<std::uint32_t> left;
    if (reply)
      left = view != nullptr && !view->records.empty() ? chain_time_left(*reply, view->records)
                                                       : cache_time_left(*reply);
    if (left && i < ages.size()) left = *left > ages[i] ? *left - ages[i] : 0;
    time_left.push_back(left);
  }
  const std::optional<Target> target = run.expected      ? run.expected
                                       : view != nullptr ? view->answer
                                                         : std::nullopt;
  run.freshness = judge_freshness(run.verdict, results, time_left, target, type);
  if (view != nullptr) apply_view(run.freshness, run.verdict, results, *view, type);
}

void start_lookup(Asking& asking, const LookupPlan& plan, std::function<void(Run)> done) {
  std::make_shared<Lookup>(asking, plan, std::move(done))->start(plan.currency);
}

Run run_lookup(Asking& asking, const LookupPlan& plan) {
  // Shared with the continuation, which a stopped lookup leaves behind.
  const auto run = std::make_shared<std::optional<Run>>();
  start_lookup(asking, plan, [run](Run finished) { *run = std::move(finished); });
  const std::function<bool()>& stop = plan.hooks.stop_requested;
  if (stop) asking.hold_when(stop);
  while (!*run) {
    if (stop && stop()) throw JobStopped();
    // Without a stop to look at, nothing cuts a wait short.
    asking.step(stop ? asking.now() + STOP_POLL : SteadyClock::time_point::max());
  }
  return std::move(**run);
}

}  // namespace dns_propagation
