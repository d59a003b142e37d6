// The engine that sleeps on time with nothing under way: it counts what it
// started and what came back, and hands every other wait to the engine
// inside.
#include "tools/dns_propagation/precise_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace dns_propagation;
using namespace std::chrono_literals;

// Finishes at each collect what it was told to, and counts the collects.
class Scripted : public Engine {
 public:
  std::uint64_t start(Purpose, std::string_view, std::string_view, std::string_view,
                      const quorcore::dnsq::QueryOptions&) override {
    return next_++;
  }
  void collect(SteadyClock::time_point, std::vector<Finished>& out) override {
    ++collects;
    for (std::uint64_t id : finish_next) out.emplace_back(id, Asked{});
    finish_next.clear();
  }
  int collects = 0;
  std::vector<std::uint64_t> finish_next;

 private:
  std::uint64_t next_ = 1;
};

TEST(PreciseEngine, SleepsItselfOnlyWhenNothingIsUnderWay) {
  auto owned = std::make_unique<Scripted>();
  Scripted& inner = *owned;
  const std::unique_ptr<Engine> engine = with_precise_waits(std::move(owned));
  std::vector<Engine::Finished> out;

  // Nothing under way: the wait ends at `until`, and the inner engine is
  // not asked.
  const SteadyClock::time_point before = SteadyClock::now();
  engine->collect(before + 20ms, out);
  EXPECT_GE(SteadyClock::now(), before + 20ms);
  EXPECT_EQ(inner.collects, 0);

  // Two under way: the inner engine waits, until both are back.
  const std::uint64_t a = engine->start(Purpose::lookup, "192.0.2.1", "example.com", "A", {});
  const std::uint64_t b = engine->start(Purpose::authority, "192.0.2.2", "example.com", "A", {});
  inner.finish_next = {a};
  engine->collect(SteadyClock::now() + 1s, out);
  EXPECT_EQ(inner.collects, 1);
  inner.finish_next = {b};
  engine->collect(SteadyClock::now() + 1s, out);
  EXPECT_EQ(inner.collects, 2);
  ASSERT_EQ(out.size(), 2u);

  engine->collect(SteadyClock::now() + 1ms, out);
  EXPECT_EQ(inner.collects, 2);
}

}  // namespace
