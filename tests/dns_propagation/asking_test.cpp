// The per-server rate limit and the scheduler in front of the engine, on a
// clock moved by hand: a fake engine answers each question a fixed time
// after it went, and waiting moves the clock instead of sleeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tools/dns_propagation/asking.h"
#include "tools/dns_propagation/rate_limit.h"

namespace {

using dns_propagation::Asked;
using dns_propagation::Asking;
using dns_propagation::Engine;
using dns_propagation::Limits;
using dns_propagation::Purpose;
using dns_propagation::RateLimiter;
using dns_propagation::SteadyClock;
using namespace std::chrono_literals;

const SteadyClock::time_point T0 = SteadyClock::time_point(1h);

TEST(RateLimiter, SpacesEachServersQuestionsAndCatchesUpALittleLateness) {
  RateLimiter limiter(10);  // 100 ms apart
  EXPECT_EQ(limiter.next_slot("a", T0), T0);
  limiter.take("a", T0);
  EXPECT_EQ(limiter.next_slot("a", T0), T0 + 100ms);
  EXPECT_EQ(limiter.next_slot("a", T0 + 250ms), T0 + 250ms);
  // Another server has a schedule of its own.
  EXPECT_EQ(limiter.next_slot("b", T0 + 1ms), T0 + 1ms);

  // 30 ms late, within half an interval: the next slot stays on the grid.
  limiter.take("a", T0 + 130ms);
  EXPECT_EQ(limiter.next_slot("a", T0 + 130ms), T0 + 200ms);
  // 80 ms late: the schedule starts afresh from the late question.
  limiter.take("a", T0 + 280ms);
  EXPECT_EQ(limiter.next_slot("a", T0 + 280ms), T0 + 380ms);

  RateLimiter unlimited(0);
  unlimited.take("a", T0);
  EXPECT_EQ(unlimited.next_slot("a", T0), T0);
  EXPECT_EQ(unlimited.servers(), 0u);
}

// The sends of a loop that asks whenever a slot has come, waking late by up
// to `most_late`, for a minute.
std::vector<SteadyClock::time_point> sends_waking_late(std::chrono::microseconds most_late) {
  RateLimiter limiter(20);  // 50 ms apart
  std::mt19937 random(7);
  std::uniform_int_distribution<long long> late_us(0, most_late.count());
  std::vector<SteadyClock::time_point> sent;
  SteadyClock::time_point now = T0;
  while (now < T0 + 60s) {
    now = std::max(now, limiter.next_slot("a", now)) + std::chrono::microseconds(late_us(random));
    limiter.take("a", now);
    sent.push_back(now);
  }
  return sent;
}

TEST(RateLimiter, KeepsTheRateOverTimeAndNeverMoreThanOneExtraInASecond) {
  // Late by less than half an interval: made up, so the rate holds.
  const auto punctual = sends_waking_late(20ms);
  EXPECT_GE(punctual.size(), 60u * 20u);
  EXPECT_LE(punctual.size(), 60u * 20u + 1u);
  // However late the loop wakes, no second holds more than 21.
  for (const auto& sent : {punctual, sends_waking_late(120ms)}) {
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const auto from = sent.begin() + static_cast<std::ptrdiff_t>(i);
      const auto end = std::upper_bound(from, sent.end(), sent[i] + 999999us);
      EXPECT_LE(end - from, 21) << "from question " << i;
    }
  }
}

TEST(RateLimiter, ForgetsServersWhoseTurnIsLongPast) {
  RateLimiter limiter(10);
  for (int i = 0; i < 1000; ++i) limiter.take("server" + std::to_string(i), T0);
  for (int i = 0; i < 100; ++i) limiter.take("late" + std::to_string(i), T0 + 10s);
  EXPECT_LE(limiter.servers(), 100u);
  EXPECT_EQ(limiter.next_slot("server1", T0 + 10s), T0 + 10s);
}

// Answers every question `latency` after it was sent, on the hand-moved
// clock; records when each went and how many were in flight at once.
class FakeEngine : public Engine {
 public:
  struct Sent {
    SteadyClock::time_point at;
    std::string server, name;
  };

  explicit FakeEngine(SteadyClock::duration latency) : latency_(latency) {}

  SteadyClock::time_point now = T0;
  std::vector<Sent> sent;
  std::size_t most_in_flight = 0;

  std::uint64_t start(Purpose, std::string_view server, std::string_view name, std::string_view,
                      const quorcore::dnsq::QueryOptions&) override {
    sent.push_back({now, std::string(server), std::string(name)});
    due_.emplace(now + latency_, next_id_);
    most_in_flight = std::max(most_in_flight, due_.size());
    return next_id_++;
  }

  void collect(SteadyClock::time_point until, std::vector<Finished>& out) override {
    if (due_.empty() || due_.begin()->first > until) {
      now = std::max(now, until);
      return;
    }
    now = std::max(now, due_.begin()->first);
    while (!due_.empty() && due_.begin()->first <= now) {
      Asked asked;
      asked.reply.emplace();
      out.emplace_back(due_.begin()->second, std::move(asked));
      due_.erase(due_.begin());
    }
  }

 private:
  SteadyClock::duration latency_;
  std::multimap<SteadyClock::time_point, std::uint64_t> due_;
  std::uint64_t next_id_ = 1;
};

TEST(Asking, KeepsToTheRatePerServerAndTheOrderAsked) {
  FakeEngine engine(2ms);
  Limits limits;
  limits.rate = 10;
  Asking asking(engine, limits, [&] { return engine.now; });
  int answered = 0;
  for (int i = 0; i < 20; ++i)
    for (const char* server : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
      asking.ask(Purpose::lookup, server, "n" + std::to_string(i), "A", {},
                 [&](Asked&&) { ++answered; });
  asking.run();
  EXPECT_EQ(answered, 60);
  EXPECT_EQ(asking.sent(), 60u);
  // 20 questions per server at 10 a second: the last goes 1.9 s in.
  EXPECT_EQ(engine.now, T0 + 1900ms + 2ms);
  std::map<std::string, std::vector<const FakeEngine::Sent*>> by_server;
  for (const FakeEngine::Sent& s : engine.sent) by_server[s.server].push_back(&s);
  for (const auto& [server, sends] : by_server) {
    SCOPED_TRACE(server);
    ASSERT_EQ(sends.size(), 20u);
    for (std::size_t i = 0; i < sends.size(); ++i) {
      EXPECT_EQ(sends[i]->name, "n" + std::to_string(i));
      EXPECT_EQ(sends[i]->at, T0 + std::chrono::milliseconds(100 * i));
    }
  }
}

TEST(Asking, KeepsToTheBoundOnQuestionsInFlight) {
  FakeEngine engine(10ms);
  Limits limits;
  limits.concurrency = 3;
  Asking asking(engine, limits, [&] { return engine.now; });
  for (int i = 0; i < 12; ++i)
    asking.ask(Purpose::lookup, "10.0.1." + std::to_string(i), "n", "A", {}, [](Asked&&) {});
  asking.run();
  EXPECT_EQ(engine.most_in_flight, 3u);
  EXPECT_EQ(engine.now, T0 + 40ms);
}

TEST(Asking, AContinuationCanAskAgain) {
  FakeEngine engine(5ms);
  Asking asking(engine, {}, [&] { return engine.now; });
  std::vector<std::string> steps;
  asking.ask(Purpose::authority, "10.0.0.1", "first", "SOA", {}, [&](Asked&& a) {
    steps.push_back(a.reply ? "first answered" : "first failed");
    asking.ask(Purpose::authority, "10.0.0.2", "second", "NS", {},
               [&](Asked&&) { steps.emplace_back("second answered"); });
  });
  EXPECT_FALSE(asking.idle());
  asking.run();
  EXPECT_TRUE(asking.idle());
  EXPECT_EQ(steps, (std::vector<std::string>{"first answered", "second answered"}));
  EXPECT_EQ(engine.now, T0 + 10ms);
}

}  // namespace
