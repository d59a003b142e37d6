#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/job.h"

namespace {

using dns_propagation::ask_roster;
using dns_propagation::JobOptions;
using dns_propagation::JobStopped;
using dns_propagation::Pace;
using dns_propagation::Resolver;
using dns_propagation::ResolverResult;
using dns_propagation::roster;
using quorcore::dnsq::Answer;
using quorcore::dnsq::DnsError;
using quorcore::dnsq::Record;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Eleven resolvers with eleven different addresses.
const std::vector<Resolver> ELEVEN = roster({"10.0.0.1", "10.0.0.2", "10.0.0.3"});

std::size_t place_of(std::string_view ip) {
  for (std::size_t i = 0; i < ELEVEN.size(); ++i)
    if (ELEVEN[i].ip == ip) return i;
  throw std::logic_error("not on the roster: " + std::string(ip));
}

TEST(Roster, PublicResolversThenTheGivenOnesUnderLocalNames) {
  const std::vector<Resolver> r = roster({"2001:db8::53", "10.0.0.1", "8.8.8.8", "10.0.0.9"});
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(r[0], (Resolver{"Cloudflare", "1.1.1.1"}));
  EXPECT_EQ(r[7], (Resolver{"Comodo", "8.26.56.26"}));
  EXPECT_EQ(r[8], (Resolver{"Your resolver", "2001:db8::53"}));
  EXPECT_EQ(r[10], (Resolver{"Your resolver 3", "8.8.8.8"}));
  // Only discovery is capped; a roster given as a value is asked whole.
  EXPECT_EQ(r[11], (Resolver{"Your resolver 4", "10.0.0.9"}));
}

TEST(Job, OutcomesCarryTheRecordsTtlsAndTheClientsOwnTiming) {
  const dns_propagation::AskFor<Answer> ask = [](std::string_view server, std::string_view,
                                                 std::string_view, double) -> Answer {
    if (server == "9.9.9.9") {
      std::this_thread::sleep_for(20ms);
      throw DnsError("no answer within 4s");
    }
    if (server == "4.2.2.2") return Answer{{}, 700us};
    return Answer{{{"192.0.2.9", 60}, {"192.0.2.1", 30}}, 1500us};
  };
  const auto outcomes = ask_roster<Answer>(ELEVEN, "example.com", "A", ask);
  ASSERT_EQ(outcomes.size(), 11u);

  const auto& cloudflare = outcomes[0];
  EXPECT_EQ(
      cloudflare.result,
      (ResolverResult{"Cloudflare", "1.1.1.1", true, {"192.0.2.1", "192.0.2.9"}, std::nullopt}));
  ASSERT_TRUE(cloudflare.reply);
  EXPECT_THAT(cloudflare.reply->records,
              ElementsAre(Record{"192.0.2.9", 60}, Record{"192.0.2.1", 30}));
  EXPECT_EQ(cloudflare.elapsed, 1500us);

  const auto& level3 = outcomes[5];
  EXPECT_EQ(level3.result, (ResolverResult{"Level3", "4.2.2.2", true, {}, std::nullopt}));
  ASSERT_TRUE(level3.reply);
  EXPECT_TRUE(level3.reply->records.empty());
  EXPECT_EQ(level3.elapsed, 700us);

  // A failure has no reply; its time is the job's own, up to the failure.
  const auto& quad9 = outcomes[2];
  EXPECT_EQ(quad9.result, (ResolverResult{"Quad9", "9.9.9.9", false, {}, "no answer within 4s"}));
  EXPECT_FALSE(quad9.reply);
  EXPECT_GE(quad9.elapsed, 20ms);
}

TEST(Job, TimesTheCallWhenTheReplyCarriesNoMeasure) {
  const dns_propagation::AskFor<std::vector<std::string>> ask =
      [](std::string_view, std::string_view, std::string_view, double) {
        std::this_thread::sleep_for(5ms);
        return std::vector<std::string>{"b", "a"};
      };
  const std::vector<Resolver> two(ELEVEN.begin(), ELEVEN.begin() + 2);
  const auto outcomes = ask_roster<std::vector<std::string>>(two, "example.com", "TXT", ask);
  ASSERT_EQ(outcomes.size(), 2u);
  for (const auto& outcome : outcomes) {
    EXPECT_THAT(outcome.result.answers, ElementsAre("a", "b"));
    EXPECT_THAT(*outcome.reply, ElementsAre("b", "a"));
    EXPECT_GE(outcome.elapsed, 5ms);
  }
}

// A reply that can itself be a failure, as an NXDOMAIN with its SOA is.
struct Negative {
  int rcode = 0;
  std::vector<std::string> texts;
  std::uint32_t soa_ttl = 0;
};
struct NegativeTraits {
  static std::optional<std::string> failure(const Negative& reply) {
    if (reply.rcode == 3) return "no such domain";
    return {};
  }
  static std::vector<std::string> answers(const Negative& reply) { return reply.texts; }
  static std::optional<std::chrono::microseconds> elapsed(const Negative&) { return 250us; }
};

TEST(Job, AReplyCanFailItsResolverAndStillBeKept) {
  const dns_propagation::AskFor<Negative> ask = [](std::string_view server, std::string_view,
                                                   std::string_view, double) {
    return server == "8.8.8.8" ? Negative{3, {"ignored"}, 900} : Negative{0, {"192.0.2.1"}, 0};
  };
  const std::vector<Resolver> two(ELEVEN.begin(), ELEVEN.begin() + 2);
  const auto outcomes = ask_roster<Negative, NegativeTraits>(two, "gone.example", "A", ask);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].result,
            (ResolverResult{"Cloudflare", "1.1.1.1", true, {"192.0.2.1"}, std::nullopt}));
  EXPECT_EQ(outcomes[1].result, (ResolverResult{"Google", "8.8.8.8", false, {}, "no such domain"}));
  ASSERT_TRUE(outcomes[1].reply);
  EXPECT_EQ(outcomes[1].reply->soa_ttl, 900u);
  EXPECT_EQ(outcomes[1].elapsed, 250us);
}

TEST(Job, SequentialPaceAsksInTurnOnTheCallingThreadWithItsHooks) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::string> events;
  const dns_propagation::AskFor<Answer> ask = [&](std::string_view server, std::string_view,
                                                  std::string_view, double timeout) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_EQ(timeout, 1.5);
    events.push_back("ask " + std::string(server));
    return Answer{};
  };
  const std::vector<Resolver> custom = {{"Lab", "192.0.2.53"}, {"Lab v6", "2001:db8::53"}};
  JobOptions options;
  options.timeout = 1.5;
  options.on_ask = [&](const Resolver& r, std::size_t place, std::size_t total) {
    events.push_back("on_ask " + r.name + " " + std::to_string(place) + "/" +
                     std::to_string(total));
  };
  options.on_outcome = [&](std::size_t done, std::size_t total) {
    events.push_back("done " + std::to_string(done) + "/" + std::to_string(total));
  };
  const auto outcomes = ask_roster<Answer>(custom, "example.com", "A", ask, options);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[1].result.name, "Lab v6");
  EXPECT_THAT(events, ElementsAre("on_ask Lab 1/2", "ask 192.0.2.53", "done 1/2",
                                  "on_ask Lab v6 2/2", "ask 2001:db8::53", "done 2/2"));
}

// Each resolver answers only after the one below it in the roster has, so the
// questions finish in reverse order; this needs every question under way at once.
struct ReverseOrder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> answered = std::vector<bool>(ELEVEN.size());
  std::vector<std::size_t> finished;
  std::vector<std::thread::id> threads;

  dns_propagation::AskFor<Answer> ask() {
    return [this](std::string_view server, std::string_view, std::string_view, double) {
      const std::size_t i = place_of(server);
      std::unique_lock<std::mutex> lock(mutex);
      threads.push_back(std::this_thread::get_id());
      if (!changed.wait_for(lock, 10s, [&] { return i + 1 == answered.size() || answered[i + 1]; }))
        throw std::runtime_error("resolver " + std::to_string(i) + " waited in vain");
      answered[i] = true;
      finished.push_back(i);
      changed.notify_all();
      if (i == 4) throw DnsError("refused");
      return Answer{{{"192.0.2." + std::to_string(i), static_cast<std::uint32_t>(100 + i)}},
                    std::chrono::microseconds(1000 + i)};
    };
  }
};

TEST(Job, ParallelPaceGivesRosterOrderWhateverOrderTheRepliesCameIn) {
  ReverseOrder world;
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::size_t> progress;
  JobOptions options;
  options.pace = Pace::parallel;
  options.on_ask = [](const Resolver&, std::size_t, std::size_t) {
    ADD_FAILURE() << "on_ask under parallel pace";
  };
  options.on_outcome = [&](std::size_t done, std::size_t total) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_EQ(total, 11u);
    progress.push_back(done);
  };
  const auto outcomes = ask_roster<Answer>(ELEVEN, "example.com", "A", world.ask(), options);

  EXPECT_THAT(world.finished, ElementsAre(10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
  for (const std::thread::id id : world.threads) EXPECT_NE(id, caller);
  ASSERT_EQ(outcomes.size(), 11u);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes[i].result.name, ELEVEN[i].name);
    EXPECT_EQ(outcomes[i].result.ip, ELEVEN[i].ip);
    if (i == 4) {
      EXPECT_EQ(outcomes[i].result.error, "refused");
      EXPECT_FALSE(outcomes[i].reply);
      continue;
    }
    EXPECT_THAT(outcomes[i].result.answers, ElementsAre("192.0.2." + std::to_string(i)));
    ASSERT_TRUE(outcomes[i].reply);
    EXPECT_EQ(outcomes[i].reply->records.at(0).ttl, 100 + i);
    EXPECT_EQ(outcomes[i].elapsed, std::chrono::microseconds(1000 + i));
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 11u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

// Counts the questions under way, for the bound and the failure rule.
struct Counted {
  std::atomic<int> started{0}, in_flight{0}, most{0}, finished{0};

  void enter() {
    ++started;
    const int now = ++in_flight;
    for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
    }
  }
  void leave() {
    --in_flight;
    ++finished;
  }
};

TEST(Job, ParallelPaceKeepsToItsBoundAndAsksEachResolverOnce) {
  Counted count;
  std::mutex mutex;
  std::vector<std::string> asked;
  const dns_propagation::AskFor<Answer> ask = [&](std::string_view server, std::string_view,
                                                  std::string_view, double) {
    count.enter();
    std::this_thread::sleep_for(2ms);
    {
      const std::lock_guard<std::mutex> lock(mutex);
      asked.emplace_back(server);
    }
    count.leave();
    return Answer{};
  };
  for (const std::size_t bound : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(bound);
    count.most = 0;
    asked.clear();
    JobOptions options;
    options.pace = Pace::parallel;
    options.at_once = bound;
    EXPECT_EQ(ask_roster<Answer>(ELEVEN, "example.com", "A", ask, options).size(), 11u);
    EXPECT_LE(count.most.load(), static_cast<int>(std::max<std::size_t>(bound, 1)));
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(std::adjacent_find(asked.begin(), asked.end()), asked.end());
    EXPECT_EQ(asked.size(), 11u);
  }
}

TEST(Job, ParallelFailureIsRethrownOnlyAfterEveryQuestionUnderWayHasFinished) {
  Counted count;
  const dns_propagation::AskFor<Answer> ask = [&](std::string_view server, std::string_view,
                                                  std::string_view, double) {
    count.enter();
    struct Leave {
      Counted& c;
      ~Leave() { c.leave(); }
    } leave{count};
    if (server == "9.9.9.9") throw std::logic_error("broken invariant");
    std::this_thread::sleep_for(30ms);
    return Answer{};
  };
  JobOptions options;
  options.pace = Pace::parallel;
  try {
    ask_roster<Answer>(ELEVEN, "example.com", "A", ask, options);
    ADD_FAILURE() << "no failure";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "broken invariant");
    EXPECT_EQ(count.in_flight.load(), 0);
    EXPECT_EQ(count.finished.load(), count.started.load());
  }
}

TEST(Job, StopRequestEndsTheJobWithNoFurtherQuestions) {
  // Sequential: the question under way is the last one.
  {
    int asked = 0;
    bool stop = false;
    const dns_propagation::AskFor<Answer> ask = [&](std::string_view, std::string_view,
                                                    std::string_view, double) {
      if (++asked == 3) stop = true;
      return Answer{};
    };
    JobOptions options;
    options.stop_requested = [&] { return stop; };
    EXPECT_THROW(ask_roster<Answer>(ELEVEN, "example.com", "A", ask, options), JobStopped);
    EXPECT_EQ(asked, 3);
  }
  // Parallel, two at a time: both questions under way ask for the stop and
  // wait until the job has seen it, so no third question may start.
  {
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false, seen = false;
    int asked = 0;
    const dns_propagation::AskFor<Answer> ask = [&](std::string_view, std::string_view,
                                                    std::string_view, double) {
      std::unique_lock<std::mutex> lock(mutex);
      ++asked;
      stop = true;
      if (!changed.wait_for(lock, 10s, [&] { return seen; }))
        throw std::runtime_error("the stop was never seen");
      return Answer{};
    };
    JobOptions options;
    options.pace = Pace::parallel;
    options.at_once = 2;
    options.stop_requested = [&] {
      const std::lock_guard<std::mutex> lock(mutex);
      if (stop) seen = true;
      changed.notify_all();
      return stop;
    };
    EXPECT_THROW(ask_roster<Answer>(ELEVEN, "example.com", "A", ask, options), JobStopped);
    EXPECT_EQ(asked, 2);
  }
}

}  // namespace
