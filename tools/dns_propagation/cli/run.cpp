/*
 * Asks each resolver of a roster the same question through a shared scheduler, stores the outcomes
 * by roster position and judges them once they are complete. start_lookup makes a Lookup that its
 * own callbacks keep alive; run_lookup uses the same path and steps the scheduler until the result
 * arrives. The authoritative view, when wanted, runs beside the questions, and whichever comes in
 * last sets off the judging.
 */
#include "tools/dns_propagation/cli/run.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace dns_propagation::cli {

std::optional<std::uint32_t> min_ttl(const LookupOutcome& outcome) {
  std::optional<std::uint32_t> smallest;
  if (!outcome.reply) return smallest;
  for (const quorcore::dnsq::ResourceRecord& record : outcome.reply->answers) {
    const std::uint32_t ttl = ttl_seconds(record.ttl);
    // The first record is compared with itself: TTLs counted as 300, 60 and 120 give 300, then 60,
    // then 60.
    smallest = std::min(smallest.value_or(ttl), ttl);
  }
  return smallest;
}

// Needs the outcomes, expected and authority already in place; it overwrites verdict and
// freshness.
void judge_run(Run& run) {
  std::vector<ResolverResult> results = results_of(run.outcomes);
  run.verdict = judge(results);
  std::vector<std::optional<std::uint32_t>> time_left;
  time_left.reserve(run.outcomes.size());
  // A failed outcome still gets an entry, so that time_left, results and outcomes keep the same
  // positions.
  for (const LookupOutcome& outcome : run.outcomes)
    time_left.push_back(outcome.reply ? cache_time_left(*outcome.reply) : std::nullopt);
  // What the user expects wins over the authoritative answer; with neither, target stays empty.
  std::optional<Target> target = run.expected;
  if (!target && run.authority) target = run.authority->answer;
  run.freshness = judge_freshness(run.verdict, results, time_left, target);
}

namespace {

// How often a lookup that waits looks at its stop request.
constexpr std::chrono::milliseconds STOP_POLL{50};

// One lookup in the making. The continuations of its questions hold it, so
// it lives until the last of them has come back.
class Lookup : public std::enable_shared_from_this<Lookup> {
 public:
  Lookup(Asking& asking, const Query& query, const std::vector<RosterEntry>& roster,
         const AskChoice& choice, const LookupHooks& hooks, const Currency& currency,
         std::function<void(Run)> done)
      : asking_(asking),
        pace_(choice.pace),
        question_(question_options(choice)),
        hooks_(hooks),
        now_(currency.now),
        done_(std::move(done)) {
    run_.query = query;
    run_.expected = currency.expected;
    resolvers_.reserve(roster.size());
    run_.sources.reserve(roster.size());
    for (const RosterEntry& entry : roster) {
      resolvers_.push_back(entry.resolver);
      run_.sources.push_back(entry.source);
    }
    // Sized before any question goes out, since replies may arrive in any order and each is stored
    // by its index.
    run_.outcomes.resize(roster.size());
    viewing_ = !currency.expected && currency.authority;
  }

  // Apart from the constructor because shared_from_this needs a shared_ptr that already owns the
  // object.
  void start(const Currency& currency) {
    if (viewing_) {
      std::vector<std::string> addresses;
      addresses.reserve(resolvers_.size());
      for (const Resolver& r : resolvers_) addresses.push_back(r.ip);
      start_view(
          asking_, run_.query.domain, run_.query.type, addresses, currency.options,
          [self = shared_from_this()](AuthorityView view) {
            self->run_.authority = std::move(view);
            self->viewing_ = false;
            self->finish_when_complete();
          },
          currency.cache);
    }
    if (pace_ == Pace::parallel) {
      for (std::size_t i = 0; i < resolvers_.size(); ++i) ask(i);
    } else if (!resolvers_.empty() && !stop_asked()) {
      ask_next(0);
    }
    // With an empty roster and no view there is no callback to finish the lookup, so done is
    // called here, before start_lookup returns.
    finish_when_complete();
  }

 private:
  bool stop_asked() const { return hooks_.interrupted && hooks_.interrupted(); }

  void ask_next(std::size_t i) {
    if (hooks_.on_ask) hooks_.on_ask(i + 1, resolvers_.size(), resolvers_[i].name);
    ask(i);
  }

  void ask(std::size_t i) {
    asking_.ask(
        Purpose::lookup, resolvers_[i].ip, run_.query.domain, run_.query.type, question_,
        [self = shared_from_this(), i](Asked&& asked) { self->answered(i, std::move(asked)); });
  }

  void answered(std::size_t i, Asked&& asked) {
    // Stored before answered_ is raised, so a full count means that every slot is filled.
    run_.outcomes[i] = outcome_of<Reply>(resolvers_[i], std::move(asked.reply),
                                         std::move(asked.error), asked.elapsed);
    ++answered_;
    // At the sequential pace answered_ is also the next index: once resolver 0 has answered it is
    // 1, and resolver 1 is asked.
    if (pace_ == Pace::parallel) {
      if (hooks_.on_outcome) hooks_.on_outcome(answered_, resolvers_.size());
    } else if (answered_ < resolvers_.size() && !stop_asked()) {
      // One after another: the next only once this one has its outcome, and
      // none once a stop is asked for.
      ask_next(answered_);
    }
    finish_when_complete();
  }

  void finish_when_complete() {
    // Runs after each arrival and passes once: done_ is empty after delivery, viewing_ holds back
    // until the view is in. A sequential lookup that was stopped early stays short of the full
    // count and never calls done.
    if (!done_ || viewing_ || answered_ < resolvers_.size()) return;
    run_.finished = now_ ? now_() : std::chrono::system_clock::now();
    judge_run(run_);
    // done_ is emptied before the call, so a nested call finds nothing to deliver and run_ is
    // moved out once.
    std::exchange(done_, nullptr)(std::move(run_));
  }

  // Held by reference, so the scheduler must outlive the lookup; the hooks and the clock below are
  // copies.
  Asking& asking_;
  const Pace pace_;
  const quorcore::dnsq::QueryOptions question_;
  const LookupHooks hooks_;
  const std::function<std::chrono::system_clock::time_point()> now_;
  std::function<void(Run)> done_;  // empty once called
  std::vector<Resolver> resolvers_;
  std::size_t answered_ = 0;
  bool viewing_ = false;
  Run run_;
};

}  // namespace

void start_lookup(Asking& asking, const Query& query, const std::vector<RosterEntry>& roster,
                  const AskChoice& choice, const LookupHooks& hooks, const Currency& currency,
                  std::function<void(Run)> done) {
  std::make_shared<Lookup>(asking, query, roster, choice, hooks, currency, std::move(done))
      ->start(currency);
}

Run run_lookup(Asking& asking, const Query& query, const std::vector<RosterEntry>& roster,
               const AskChoice& choice, const LookupHooks& hooks, const Currency& currency) {
  // Shared with the continuation, which a stopped lookup leaves behind.
  const auto run = std::make_shared<std::optional<Run>>();
  start_lookup(asking, query, roster, choice, hooks, currency,
               [run](Run finished) { *run = std::move(finished); });
  while (!*run) {
    // Looked at only while the run is incomplete: a finished run is returned even if a stop was
    // asked for meanwhile.
    if (hooks.interrupted && hooks.interrupted()) throw Interrupted();
    asking.step(asking.now() + STOP_POLL);
  }
  return std::move(**run);
}

}  // namespace dns_propagation::cli
