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

// Five descriptors for twenty questions in flight: the fifteen that find
// none go again, in their order, as descriptors free up; none of them is
// its asker's failure.
TEST(Asking, AQuestionWithoutADescriptorWaitsForOneAndNeverFails) {
  VirtualEngine engine(10ms);
  engine.descriptors = [] { return std::size_t{5}; };
  Limits limits;
  limits.concurrency = 20;
  Asking asking(engine, limits);
  int answered = 0, failed = 0;
  for (int i = 0; i < 40; ++i)
    asking.ask(Purpose::lookup, "10.0.0." + std::to_string(i % 4), "n" + std::to_string(i), "A", {},
               [&](Asked&& a) { ++(a.reply ? answered : failed); });
  asking.run();
  EXPECT_EQ(answered, 40);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(asking.sent(), 40u);
  EXPECT_EQ(engine.sent.size(), 40u);
  EXPECT_EQ(engine.refused, 15u);  // once, at the start: the bound holds after it
  EXPECT_EQ(engine.most_in_flight, 5u);
  EXPECT_EQ(asking.descriptor_bound(), std::size_t{5});
  // Five at a time, 10 ms each.
  EXPECT_EQ(engine.clock, T0 + 80ms);
  std::map<std::string, std::vector<std::string>> by_server;
  for (const VirtualEngine::Sent& s : engine.sent) by_server[s.server].push_back(s.name);
  for (int server = 0; server < 4; ++server) {
    std::vector<std::string> asked;
    for (int i = server; i < 40; i += 4) asked.push_back("n" + std::to_string(i));
    EXPECT_EQ(by_server["10.0.0." + std::to_string(server)], asked) << server;
  }
}

TEST(Asking, WithNoDescriptorAtAllItTriesAgainAfterAWaitAndLiftsTheBoundLater) {
  VirtualEngine engine(10ms);
  // None free for the first quarter second, then two, then eight from 1.5 s.
  engine.descriptors = [&engine] {
    if (engine.clock < T0 + 250ms) return std::size_t{0};
    return engine.clock < T0 + 1500ms ? std::size_t{2} : std::size_t{8};
  };
  Asking asking(engine);
  int answered = 0;
  for (int i = 0; i < 400; ++i)
    asking.ask(Purpose::lookup, "10.0.0.1", "n" + std::to_string(i), "A", {},
               [&](Asked&& a) { answered += a.reply ? 1 : 0; });
  // Every question tried at once and refused; then one tried at 100 and
  // 200 ms, and a descriptor found at 300 ms.
  while (engine.sent.empty()) asking.step(asking.now() + dns_propagation::STOP_POLL);
  EXPECT_EQ(engine.sent.front().at, T0 + 300ms);
  EXPECT_EQ(engine.refused, 402u);
  asking.run();
  EXPECT_EQ(answered, 400);
  // One at a time from 300 ms (the bound the last refusal, at 200 ms,
  // left) until it was lifted 1 s after it was set: two at a time from
  // 1.2 s, the bound found then, until that was lifted at 2.2 s, and eight
  // from there.
  const auto sent_before = [&](SteadyClock::duration t) {
    return std::count_if(engine.sent.begin(), engine.sent.end(),
                         [&](const VirtualEngine::Sent& s) { return s.at < T0 + t; });
  };
  EXPECT_EQ(sent_before(1200ms), 90);
  EXPECT_EQ(sent_before(2200ms) - sent_before(1200ms), 200);
  EXPECT_EQ(engine.most_in_flight, 8u);
  EXPECT_EQ(engine.clock, T0 + 2200ms + 110 / 8 * 10ms + 10ms);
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
