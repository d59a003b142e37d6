// Hand-made lookups for the formatting and watch tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/dns_propagation/job.h"
#include "tools/dns_propagation/verdict.h"

namespace dnsprop_test {

// A moment as its time of day in UTC, "HH:MM:SS": the tests' local time.
inline std::string utc_time_of_day(std::chrono::system_clock::time_point when) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when).time_since_epoch().count();
  const long long day = ((seconds % 86400) + 86400) % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", day / 3600, day / 60 % 60, day % 60);
  return text;
}

// A moment as its date and time in UTC, "YYYY-MM-DD HH:MM:SS": the tests'
// local date and time.
inline std::string utc_date_time(std::chrono::system_clock::time_point when) {
  std::string text = dns_propagation::rfc3339_utc(when);  // 2024-05-01T14:32:05Z
  text[10] = ' ';
  text.pop_back();
  return text;
}

using dns_propagation::ResolverResult;
using Lookup = dns_propagation::Run;

inline ResolverResult answered(std::string name, std::string ip, std::vector<std::string> answers) {
  return {std::move(name), std::move(ip), true, std::move(answers), std::nullopt};
}

inline ResolverResult failed(std::string name, std::string ip, std::string error) {
  return {std::move(name), std::move(ip), false, {}, std::move(error)};
}

// What the client measured for one resolver: the smallest TTL of its
// records (none without records) and the response time.
// For a failed resolver, `cause` says why the client gave no reply.
struct Timing {
  std::optional<std::uint32_t> min_ttl;
  std::chrono::microseconds elapsed{0};
  quorcore::dnsq::Transport transport = quorcore::dnsq::Transport::udp;
  quorcore::dnsq::Exchanges::Cause cause = quorcore::dnsq::Exchanges::Cause::network;
};

inline Timing timing(std::optional<std::uint32_t> ttl, long long microseconds,
                     quorcore::dnsq::Transport transport = quorcore::dnsq::Transport::udp) {
  return {ttl, std::chrono::microseconds(microseconds), transport};
}

inline Timing timed_out(long long microseconds) {
  Timing t{std::nullopt, std::chrono::microseconds(microseconds)};
  t.cause = quorcore::dnsq::Exchanges::Cause::timeout;
  return t;
}

// A run whose i-th outcome has results[i] and, when given, timings[i]: a
// reply whose records are the answers, each with the timing's TTL, over the
// timing's transport. Every resolver counts as a public one.
inline Lookup make_run(std::vector<ResolverResult> results, std::vector<Timing> timings,
                       std::string domain = "propagation.test", std::string type = "A") {
  Lookup run;
  run.query = {std::move(domain), std::move(type)};
  run.verdict = dns_propagation::judge(results);
  for (std::size_t i = 0; i < results.size(); ++i) {
    dns_propagation::Outcome outcome;
    const Timing t = i < timings.size() ? timings[i] : Timing{};
    if (results[i].ok) {
      quorcore::dnsq::Reply reply;
      reply.elapsed = t.elapsed;
      reply.transport = t.transport;
      if (t.min_ttl)
        for (const std::string& text : results[i].answers)
          reply.answers.push_back({run.query.domain, 1, *t.min_ttl, text});
      outcome.asked.reply = std::move(reply);
    } else {
      outcome.asked.error = results[i].error.value_or("");
      outcome.asked.cause = t.cause;
    }
    outcome.asked.elapsed = t.elapsed;
    outcome.result = std::move(results[i]);
    run.outcomes.push_back(std::move(outcome));
    run.sources.push_back(dns_propagation::Source::public_resolver);
  }
  return run;
}

// The same run judged against `target`, as the authoritative servers or
// --expect would set it.
inline Lookup with_target(Lookup run, dns_propagation::Target target) {
  run.expected = std::move(target);
  dns_propagation::judge_run(run);
  return run;
}

}  // namespace dnsprop_test
