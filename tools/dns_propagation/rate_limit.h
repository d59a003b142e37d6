// At most so many questions a second to any one server, so that a list of
// thousands of names never floods a resolver. Time is passed in and never
// read here, so the limiter is tested by moving a clock by hand.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace dns_propagation {

class RateLimiter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  // `rate` questions a second to each server; 0 for no limit.
  explicit RateLimiter(double rate);

  // The moment a question to `server` may go: `now` when it may go at once.
  TimePoint next_slot(const std::string& server, TimePoint now) const;

  // Takes the slot of one question that goes to `server` at `now` (at or
  // after next_slot). Questions to one server are spaced 1/rate apart. A
  // question that goes a little late (by up to half an interval, as a loop
  // that wakes late sends it) keeps the next one on its original schedule,
  // so that the rate holds over time; one that goes later starts the
  // schedule afresh. Either way no server gets more than rate + 1 questions
  // in any one second.
  void take(const std::string& server, TimePoint now);

  // The servers it keeps a schedule for; those whose schedule has passed are
  // forgotten from time to time, so this follows the servers in use, not
  // every server ever asked.
  std::size_t servers() const { return due_.size(); }

 private:
  void forget_passed(TimePoint now);

  Duration interval_{0};                            // zero: no limit
  Duration slack_{0};                               // half an interval
  std::unordered_map<std::string, TimePoint> due_;  // each server's next slot
  std::size_t forget_at_ = 64;                      // the size that triggers forgetting
};

}  // namespace dns_propagation
