#include "tools/dns_propagation/rate_limit.h"

#include <algorithm>

namespace dns_propagation {

RateLimiter::RateLimiter(double rate) {
  if (rate > 0) {
    interval_ = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / rate));
    slack_ = interval_ / 2;
  }
}

RateLimiter::TimePoint RateLimiter::next_slot(const std::string& server, TimePoint now) const {
  if (interval_ == Duration::zero()) return now;
  const auto it = due_.find(server);
  if (it == due_.end()) return now;
  return std::max(it->second, now);
}

void RateLimiter::take(const std::string& server, TimePoint now) {
  if (interval_ == Duration::zero()) return;
  const auto [it, fresh] = due_.try_emplace(server, now);
  TimePoint& due = it->second;
  // Late by at most the slack: the schedule goes on from where it was.
  // Otherwise (a first question, or one after a pause) it starts from now.
  const TimePoint from = !fresh && now - due <= slack_ ? due : now;
  due = from + interval_;
  if (due_.size() >= forget_at_) forget_passed(now);
}

void RateLimiter::forget_passed(TimePoint now) {
  // A schedule that has passed by more than the slack allows nothing that a
  // fresh one would not.
  for (auto it = due_.begin(); it != due_.end();) {
    if (now - it->second > slack_)
      it = due_.erase(it);
    else
      ++it;
  }
  forget_at_ = std::max<std::size_t>(64, 2 * due_.size());
}

}  // namespace dns_propagation
