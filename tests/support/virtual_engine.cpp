/*
 * Plays out questions without a network or sleeping: starting one files it under the clock time at
 * which it ends, and collecting moves the clock to the earliest such time and turns what is due
 * into outcomes. Due entries index into `sent`, so it must not be shortened while questions are
 * under way.
 */
#include "tests/support/virtual_engine.h"

#include <algorithm>
#include <cstdio>

namespace test_support {

std::size_t VirtualEngine::start(Purpose purpose, std::string_view server, std::string_view name,
                                 std::string_view rtype,
                                 const quorcore::dnsq::QueryOptions& options) {
  const std::size_t id = next_id_++;
  // A refused question uses up an id but enters neither `sent` nor the in-flight counts.
  if (descriptors && due_.size() >= descriptors()) {
    Asked asked;
    asked.id = id;
    asked.error = "Too many open files";
    asked.cause = quorcore::dnsq::Exchanges::Cause::no_descriptor;
    refused_now_.push_back(std::move(asked));
    ++refused;
    return id;
  }
  auto it = latency_of.find(std::string(name));
  if (it == latency_of.end()) it = latency_of.find(std::string(server));
  const SteadyClock::duration latency = it == latency_of.end() ? latency_ : it->second;
  const auto limit = std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::duration<double>(options.timeout));
  const bool timed_out = latency > limit;
  // `sent.size()` is the index the next push_back fills, so this comes first. Latency 10s with
  // timeout 5s falls due at clock + 5s as timed out; equal values still answer.
  due_.emplace(clock + (timed_out ? limit : latency), Due{id, sent.size(), timed_out});
  sent.push_back(
      {clock, purpose, std::string(server), std::string(name), std::string(rtype), options});
  ++out_[std::string(name)];
  ++asked_of[std::string(server)];
  most_in_flight = std::max(most_in_flight, due_.size());
  most_names = std::max(most_names, out_.size());
  return id;
}

void VirtualEngine::collect(SteadyClock::time_point until, std::vector<Asked>& out) {
  // Refusals go back alone, with the clock unmoved; questions already due wait for the next call.
  if (!refused_now_.empty()) {
    for (Asked& a : refused_now_) out.push_back(std::move(a));
    refused_now_.clear();
    return;
  }
  if (due_.empty() || due_.begin()->first > until) {
    clock = std::max(clock, until);
    return;
  }
  clock = std::max(clock, due_.begin()->first);
  while (!due_.empty() && due_.begin()->first <= clock) {
    const Due due = due_.begin()->second;
    const Sent& s = sent[due.sent];
    // Names at zero are erased because `most_names` is taken from the map's size.
    if (--out_[s.name] == 0) out_.erase(s.name);
    Asked asked;
    if (due.timed_out) {
      char text[64];
      std::snprintf(text, sizeof text, "no answer within %gs", s.options.timeout);
      asked.error = text;
      asked.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(clock - s.at);
    } else if (answer) {
      asked = answer(s);
    } else {
      asked.reply.emplace();
      asked.reply->answers = {{s.name, 1, 60, "192.0.2.1"}};
    }
    asked.id = due.id;
    out.push_back(std::move(asked));
    due_.erase(due_.begin());
  }
}

}  // namespace test_support
