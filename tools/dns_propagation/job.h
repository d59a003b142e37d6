// The lookup job, written once for every front end.
//
// Why generic: the window needs only each resolver's answer texts, while
// dnsprop wants what the client measured besides (TTLs, the response time,
// and with richer client operations the header bits and the authority
// section). So the job is a template over `Reply`, whatever one question to
// one resolver returns, and `ReplyTraits<Reply>` says how a reply becomes
// what the verdict judges: its answer texts, or a failure message (a reply
// can itself be a failure, such as NXDOMAIN returned as a value so that its
// SOA is still there to read), and the client's own measure of the time it
// took, where it has one.
//
// What an outcome carries: for each resolver of the roster, the
// ResolverResult the verdict judges, the reply itself when the client gave
// one (also one whose projection is a failure), and the time until the reply
// or the failure. Outcomes come back in roster order, whatever the order in
// which the questions finished, so no caller ever pairs results up by
// counting calls.
//
// What pace means: `sequential` asks strictly one after another on the
// calling thread (the window's way: no two questions overlap, so each
// resolver's time limit is its own and the machine sends one small datagram
// at a time). `parallel` asks every resolver at once, up to a bound of
// threads that are all joined before the job returns; each question still
// has its own time limit. Under either pace a DnsError is that resolver's
// outcome, and any other failure ends the job without results: at once when
// sequential, after the questions already under way have finished when
// parallel. Hooks (progress, stop requests) are always called on the calling
// thread; under parallel pace the ask itself is called from several threads
// at once, so it must share nothing mutable (the client's operations don't).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/discovery/discovery.h"
#include "tools/dns_propagation/result.h"
#include "tools/dns_propagation/roster/resolvers.h"

namespace dns_propagation {

// Seconds each resolver has to answer.
inline constexpr double ASK_TIMEOUT = 4.0;

// The resolvers a lookup asks: the public resolvers in table order, then
// `local` in the order given, named "Your resolver", "Your resolver 2", ...
// An address that is also public is asked again under its local name.
std::vector<Resolver> roster(const std::vector<std::string>& local);
// The window's roster: `discover` called afresh and quietly (a failure finds
// nothing), at most MAX_LOCAL_RESOLVERS of what it finds.
std::vector<Resolver> discovered_roster(const Discover& discover);

// How one question to one resolver is put: throws quorcore::dnsq::DnsError
// for what the client recognises.
template <class Reply>
using AskFor = std::function<Reply(std::string_view server, std::string_view name,
                                   std::string_view rtype, double timeout)>;

// How a reply becomes a ResolverResult. A specialisation gives:
//   static std::optional<std::string> failure(const Reply&);
//       the message when this reply fails the resolver, else no value
//   static std::vector<std::string> answers(const Reply&);
//       the answer texts (in any order: the job sorts them)
//   static std::optional<std::chrono::microseconds> elapsed(const Reply&);
//       the client's own measure of the exchange, or no value to have the
//       job time the call
template <class Reply>
struct ReplyTraits;

// The texts of quorcore::dnsq::ask: every reply is a success.
template <>
struct ReplyTraits<std::vector<std::string>> {
  static std::optional<std::string> failure(const std::vector<std::string>&) { return {}; }
  static std::vector<std::string> answers(const std::vector<std::string>& texts) { return texts; }
  static std::optional<std::chrono::microseconds> elapsed(const std::vector<std::string>&) {
    return {};
  }
};

// The records of quorcore::dnsq::ask_records, which throws for every failing
// reply, and the time the client measured from its send.
template <>
struct ReplyTraits<quorcore::dnsq::Answer> {
  static std::optional<std::string> failure(const quorcore::dnsq::Answer&) { return {}; }
  static std::vector<std::string> answers(const quorcore::dnsq::Answer& answer) {
    std::vector<std::string> texts;
    texts.reserve(answer.records.size());
    for (const quorcore::dnsq::Record& record : answer.records) texts.push_back(record.text);
    return texts;
  }
  static std::optional<std::chrono::microseconds> elapsed(const quorcore::dnsq::Answer& answer) {
    return answer.elapsed;
  }
};

// The whole reply of quorcore::dnsq::query, returned whatever its RCODE or TC
// bit say: a reply that ask would fail by them fails the resolver with ask's
// message, and stays in the outcome for what else it tells (the SOA of a
// denial, say).
template <>
struct ReplyTraits<quorcore::dnsq::Reply> {
  static std::optional<std::string> failure(const quorcore::dnsq::Reply& reply) {
    return quorcore::dnsq::failure_of(reply);
  }
  static std::vector<std::string> answers(const quorcore::dnsq::Reply& reply) {
    std::vector<std::string> texts;
    texts.reserve(reply.answers.size());
    for (const quorcore::dnsq::ResourceRecord& record : reply.answers) texts.push_back(record.text);
    return texts;
  }
  static std::optional<std::chrono::microseconds> elapsed(const quorcore::dnsq::Reply& reply) {
    return reply.elapsed;
  }
};

// One resolver's outcome: what the verdict judges, and what the client gave.
template <class Reply>
struct Outcome {
  ResolverResult result;
  std::optional<Reply> reply;  // no value when the question failed with DnsError
  // Until the reply was accepted, or until the question failed.
  std::chrono::microseconds elapsed{0};
};

enum class Pace { sequential, parallel };

// Threads a parallel job runs at most; a longer roster waits for a free one.
inline constexpr std::size_t MAX_AT_ONCE = 16;

struct JobOptions {
  Pace pace = Pace::sequential;
  double timeout = ASK_TIMEOUT;       // each question's own limit, in seconds
  std::size_t at_once = MAX_AT_ONCE;  // parallel pace only; 0 counts as 1
  // Just before a resolver is asked, with its place in the roster (from 1)
  // and the roster's size. Sequential pace only: under parallel pace every
  // question is under way at once, and on_outcome tells the progress.
  std::function<void(const Resolver& resolver, std::size_t place, std::size_t total)> on_ask;
  // After outcomes arrive: how many have one, out of how many.
  std::function<void(std::size_t done, std::size_t total)> on_outcome;
  // Polled before and after every question (parallel pace: also every few
  // hundredths of a second while waiting, with the job's threads held back,
  // so it should do no more than read a flag); once it says yes no further
  // question is put and the job throws JobStopped, after the questions
  // under way have finished.
  std::function<bool()> stop_requested;
};

// Thrown by the job when its stop_requested said yes.
struct JobStopped : std::exception {
  const char* what() const noexcept override { return "lookup stopped"; }
};

namespace detail {

// Calls `question(i)` once for each place i of `roster`, at the options'
// pace, with their hooks and stop rule. Anything `question` throws ends the
// job as the comment at the top says.
void run_questions(const std::vector<Resolver>& roster, const JobOptions& options,
                   const std::function<void(std::size_t)>& question);

template <class Reply, class Traits>
Outcome<Reply> ask_resolver(const Resolver& resolver, std::string_view domain,
                            std::string_view rtype, const AskFor<Reply>& ask, double timeout);

}  // namespace detail

// One resolver's outcome from what its question came to: `reply`, judged as
// `Traits` says, or when there is none the DnsError message `error`.
// `elapsed` is the caller's own measure, used unless the reply carries one.
template <class Reply, class Traits = ReplyTraits<Reply>>
Outcome<Reply> outcome_of(const Resolver& resolver, std::optional<Reply> reply, std::string error,
                          std::chrono::microseconds elapsed) {
  Outcome<Reply> outcome;
  outcome.elapsed = elapsed;
  if (reply) {
    if (const std::optional<std::chrono::microseconds> measured = Traits::elapsed(*reply))
      outcome.elapsed = *measured;
    if (std::optional<std::string> failure = Traits::failure(*reply)) {
      outcome.result.error = std::move(failure);
    } else {
      outcome.result.answers = Traits::answers(*reply);
      std::sort(outcome.result.answers.begin(), outcome.result.answers.end());
      outcome.result.ok = true;
    }
    outcome.reply = std::move(reply);
  } else {
    outcome.result.error.emplace(std::move(error));
  }
  outcome.result.name = resolver.name;
  outcome.result.ip = resolver.ip;
  return outcome;
}

namespace detail {

template <class Reply, class Traits>
Outcome<Reply> ask_resolver(const Resolver& resolver, std::string_view domain,
                            std::string_view rtype, const AskFor<Reply>& ask, double timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto since = [&] {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  };
  try {
    Reply reply = ask(resolver.ip, domain, rtype, timeout);
    const std::chrono::microseconds elapsed = since();
    return outcome_of<Reply, Traits>(resolver, std::move(reply), {}, elapsed);
  } catch (const quorcore::dnsq::DnsError& e) {
    return outcome_of<Reply, Traits>(resolver, std::nullopt, e.what(), since());
  }
}

}  // namespace detail

// Asks every resolver of `roster` for `domain` and `rtype` with `ask`, and
// gives one outcome per resolver in roster order. A resolver's DnsError is
// its outcome; any other failure leaves the job and drops every outcome.
template <class Reply, class Traits = ReplyTraits<Reply>>
std::vector<Outcome<Reply>> ask_roster(const std::vector<Resolver>& roster, std::string_view domain,
                                       std::string_view rtype, const AskFor<Reply>& ask,
                                       const JobOptions& options = {}) {
  std::vector<Outcome<Reply>> outcomes(roster.size());
  detail::run_questions(roster, options, [&](std::size_t i) {
    outcomes[i] =
        detail::ask_resolver<Reply, Traits>(roster[i], domain, rtype, ask, options.timeout);
  });
  return outcomes;
}

// The results alone, for the verdict.
template <class Reply>
std::vector<ResolverResult> results_of(const std::vector<Outcome<Reply>>& outcomes) {
  std::vector<ResolverResult> results;
  results.reserve(outcomes.size());
  for (const Outcome<Reply>& outcome : outcomes) results.push_back(outcome.result);
  return results;
}
template <class Reply>
std::vector<ResolverResult> results_of(std::vector<Outcome<Reply>>&& outcomes) {
  std::vector<ResolverResult> results;
  results.reserve(outcomes.size());
  for (Outcome<Reply>& outcome : outcomes) results.push_back(std::move(outcome.result));
  return results;
}

}  // namespace dns_propagation
