// The per-server rate limit and the scheduler in front of the engine, on a
// clock moved by hand (tests/support/virtual_engine.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/virtual_engine.h"
#include "tools/dns_propagation/asking.h"
#include "tools/dns_propagation/rate_limit.h"

namespace {

using dns_propagation::Asked;
using dns_propagation::Asking;
using dns_propagation::Limits;
using dns_propagation::Purpose;
using dns_propagation::RateLimiter;
using dns_propagation::SteadyClock;
using test_support::VirtualEngine;
using namespace std::chrono_literals;

const SteadyClock::time_point T0 = VirtualEngine::START;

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

TEST(Asking, KeepsToTheRatePerServerAndTheOrderAsked) {
  VirtualEngine engine(2ms);
  Limits limits;
  limits.rate = 10;
  Asking asking(engine, limits);
  int answered = 0;
  for (int i = 0; i < 20; ++i)
    for (const char* server : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
      asking.ask(Purpose::lookup, server, "n" + std::to_string(i), "A", {},
                 [&](Asked&&) { ++answered; });
  asking.run();
  EXPECT_EQ(answered, 60);
  EXPECT_EQ(asking.sent(), 60u);
  // 20 questions per server at 10 a second: the last goes 1.9 s in.
  EXPECT_EQ(engine.clock, T0 + 1900ms + 2ms);
  std::map<std::string, std::vector<const VirtualEngine::Sent*>> by_server;
  for (const VirtualEngine::Sent& s : engine.sent) by_server[s.server].push_back(&s);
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
  VirtualEngine engine(10ms);
  Limits limits;
  limits.concurrency = 3;
  Asking asking(engine, limits);
  for (int i = 0; i < 12; ++i)
    asking.ask(Purpose::lookup, "10.0.1." + std::to_string(i), "n", "A", {}, [](Asked&&) {});
  asking.run();
  EXPECT_EQ(engine.most_in_flight, 3u);
  EXPECT_EQ(engine.clock, T0 + 40ms);
}

TEST(Asking, AContinuationCanAskAgain) {
  VirtualEngine engine(5ms);
  Asking asking(engine);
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
  EXPECT_EQ(engine.clock, T0 + 10ms);
}

}  // namespace
