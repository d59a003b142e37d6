// The one lookup job over an engine on a clock moved by hand: what an
// outcome carries, roster order whatever order the answers come in, the two
// paces, hooks and stop requests, and the authoritative view beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorcore/dnsq.h"
#include "tests/support/virtual_engine.h"
#include "tools/dns_propagation/job.h"

namespace {

using dns_propagation::Asked;
using dns_propagation::Asking;
using dns_propagation::JobStopped;
using dns_propagation::LookupPlan;
using dns_propagation::Pace;
using dns_propagation::Resolver;
using dns_propagation::ResolverResult;
using dns_propagation::roster;
using dns_propagation::RosterEntry;
using LookupRun = dns_propagation::Run;
using quorcore::dnsq::Reply;
using test_support::VirtualEngine;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Eleven resolvers with eleven different addresses.
const std::vector<Resolver> ELEVEN = roster({"10.0.0.1", "10.0.0.2", "10.0.0.3"});

LookupPlan plan_over(const std::vector<Resolver>& resolvers, Pace pace) {
  LookupPlan plan;
  plan.query = {"example.com", "A"};
  for (const Resolver& r : resolvers) plan.roster.push_back(RosterEntry{r});
  plan.pace = pace;
  plan.question.timeout = 1.5;
  return plan;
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

TEST(Job, OutcomesKeepWhatTheClientGaveInRosterOrderWhateverOrderItCameIn) {
  // The later a resolver stands in the roster, the sooner it answers.
  VirtualEngine engine;
  for (std::size_t i = 0; i < ELEVEN.size(); ++i)
    engine.latency_of[ELEVEN[i].ip] = std::chrono::milliseconds(20 - i);
  engine.answer = [](const VirtualEngine::Sent& s) {
    Asked a;
    a.elapsed = 700us;
    if (s.server == "9.9.9.9") {
      a.error = "no answer within 1.5s";
      return a;
    }
    a.reply.emplace();
    a.reply->elapsed = 1500us;
    if (s.server == "8.8.8.8") {
      // A denial fails its resolver and stays for the SOA it carries.
      a.reply->rcode = 3;
      a.reply->authority = {{"example.com", 6, 900, "ns. host. 1"}};
      return a;
    }
    a.reply->answers = {{s.name, 1, 60, "192.0.2.9"}, {s.name, 1, 30, "192.0.2.1"}};
    return a;
  };
  Asking asking(engine);
  LookupPlan plan = plan_over(ELEVEN, Pace::parallel);
  std::vector<std::size_t> progress;
  plan.hooks.on_outcome = [&](std::size_t done, std::size_t total) {
    EXPECT_EQ(total, 11u);
    progress.push_back(done);
  };
  plan.hooks.on_ask = [](std::size_t, std::size_t, std::string_view) {
    ADD_FAILURE() << "on_ask under parallel pace";
  };
  const LookupRun run = run_lookup(asking, plan);

  ASSERT_EQ(run.outcomes.size(), 11u);
  for (std::size_t i = 0; i < ELEVEN.size(); ++i) {
    EXPECT_EQ(run.outcomes[i].result.name, ELEVEN[i].name);
    EXPECT_EQ(run.outcomes[i].result.ip, ELEVEN[i].ip);
  }
  EXPECT_EQ(
      run.outcomes[0].result,
      (ResolverResult{"Cloudflare", "1.1.1.1", true, {"192.0.2.1", "192.0.2.9"}, std::nullopt}));
  ASSERT_TRUE(run.outcomes[0].asked.reply);
  EXPECT_EQ(run.outcomes[0].asked.reply->answers.at(1).ttl, 30u);
  EXPECT_EQ(run.outcomes[0].asked.elapsed, 700us);
  EXPECT_EQ(dns_propagation::min_ttl(run.outcomes[0]), 30u);

  EXPECT_EQ(run.outcomes[1].result,
            (ResolverResult{"Google", "8.8.8.8", false, {}, "no such domain"}));
  ASSERT_TRUE(run.outcomes[1].asked.reply);
  EXPECT_EQ(run.outcomes[1].asked.reply->authority.at(0).ttl, 900u);

  EXPECT_EQ(run.outcomes[2].result,
            (ResolverResult{"Quad9", "9.9.9.9", false, {}, "no answer within 1.5s"}));
  EXPECT_FALSE(run.outcomes[2].asked.reply);

  // Every question at once, each with the plan's own options.
  EXPECT_EQ(engine.most_in_flight, 11u);
  for (const VirtualEngine::Sent& s : engine.sent) EXPECT_EQ(s.options.timeout, 1.5);
  EXPECT_EQ(progress.back(), 11u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(run.verdict.rows.size(), 11u);
}

TEST(Job, SequentialPaceAsksInTurnWithItsHooks) {
  VirtualEngine engine(3ms);
  Asking asking(engine);
  const std::vector<Resolver> custom = {{"Lab", "192.0.2.53"}, {"Lab v6", "2001:db8::53"}};
  LookupPlan plan = plan_over(custom, Pace::sequential);
  std::vector<std::string> events;
  plan.hooks.on_ask = [&](std::size_t place, std::size_t total, std::string_view name) {
    events.push_back("on_ask " + std::string(name) + " " + std::to_string(place) + "/" +
                     std::to_string(total) + " after " + std::to_string(engine.sent.size()));
  };
  plan.hooks.on_outcome = [](std::size_t, std::size_t) {
    ADD_FAILURE() << "on_outcome under sequential pace";
  };
  const LookupRun run = run_lookup(asking, plan);
  ASSERT_EQ(run.outcomes.size(), 2u);
  EXPECT_EQ(run.outcomes[1].result.name, "Lab v6");
  EXPECT_THAT(events, ElementsAre("on_ask Lab 1/2 after 0", "on_ask Lab v6 2/2 after 1"));
  // No two questions overlap: the second goes when the first has its answer.
  EXPECT_EQ(engine.most_in_flight, 1u);
  ASSERT_EQ(engine.sent.size(), 2u);
  EXPECT_EQ(engine.sent[1].at - engine.sent[0].at, 3ms);
}

TEST(Job, StopRequestEndsTheJobWithNoFurtherQuestions) {
  for (const Pace pace : {Pace::sequential, Pace::parallel}) {
    SCOPED_TRACE(pace == Pace::sequential ? "sequential" : "parallel");
    VirtualEngine engine(10ms);
    // In parallel, a bound of three in flight: the stop comes while they are
    // out, and nothing more is sent.
    dns_propagation::Limits limits;
    limits.concurrency = pace == Pace::parallel ? 3 : 0;
    Asking asking(engine, limits);
    LookupPlan plan = plan_over(ELEVEN, pace);
    plan.hooks.stop_requested = [&] { return engine.sent.size() >= 3; };
    EXPECT_THROW(run_lookup(asking, plan), JobStopped);
    EXPECT_EQ(engine.sent.size(), 3u);
  }
}

TEST(Job, AFailureThatIsNoDnsErrorLeavesTheJob) {
  VirtualEngine engine;
  engine.answer = [](const VirtualEngine::Sent& s) -> Asked {
    if (s.server == "9.9.9.9") throw std::logic_error("broken invariant");
    Asked a;
    a.reply.emplace();
    return a;
  };
  Asking asking(engine);
  EXPECT_THROW(run_lookup(asking, plan_over(ELEVEN, Pace::sequential)), std::logic_error);
  EXPECT_EQ(engine.sent.size(), 3u);
}

// With DO set, signatures come beside the answer; the answer that resolvers
// are compared by is the records alone, unless RRSIG itself was asked. A
// SERVFAIL that says validation failed is marked.
TEST(Job, OutcomesLeaveSignaturesOutAndMarkDnssecFailures) {
  const Resolver r{"Validating", "10.53.0.4"};
  Asked signed_answer;
  signed_answer.reply.emplace();
  signed_answer.reply->answers = {{"a.test", 1, 60, "192.0.2.1"},
                                  {"a.test", 46, 60, "\\# 3 010203"}};
  EXPECT_EQ(dns_propagation::outcome_of(r, signed_answer, 1).result.answers,
            std::vector<std::string>{"192.0.2.1"});
  EXPECT_EQ(dns_propagation::outcome_of(r, signed_answer, 46).result.answers.size(), 2u);

  Asked bogus;
  bogus.reply.emplace();
  bogus.reply->rcode = 2;
  bogus.reply->edns.emplace();
  bogus.reply->edns->errors = {{6, "validation failure"}};
  const ResolverResult failed = dns_propagation::outcome_of(r, bogus, 1).result;
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.dnssec_failure);
  EXPECT_EQ(failed.error, "server failure \u2014 DNSSEC bogus (EDE 6): validation failure");
}

// --identify asks each resolver CHAOS TXT id.server, then hostname.bind
// when that gives nothing, and its outcome waits for them; one after
// another, the identity questions too come after the answer.
TEST(Job, IdentifyAsksChaosTxtAndFallsBackToHostnameBind) {
  for (const Pace pace : {Pace::parallel, Pace::sequential}) {
    SCOPED_TRACE(pace == Pace::parallel ? "parallel" : "sequential");
    VirtualEngine engine;
    engine.answer = [](const VirtualEngine::Sent& s) {
      Asked a;
      a.reply.emplace();
      if (s.options.qclass != 3) {
        a.reply->answers = {{s.name, 1, 60, "192.0.2.1"}};
      } else if (s.server == "10.0.0.1" && s.name == "id.server") {
        a.reply->answers = {{s.name, 16, 0, "cache-7.ams"}};
      } else if (s.server == "10.0.0.2" && s.name == "hostname.bind") {
        a.reply->answers = {{s.name, 16, 0, "resolver-2"}};
      } else {
        a.reply->rcode = 5;
      }
      return a;
    };
    Asking asking(engine);
    LookupPlan plan =
        plan_over({{"One", "10.0.0.1"}, {"Two", "10.0.0.2"}, {"Three", "10.0.0.3"}}, pace);
    plan.identify = true;
    plan.question.edns.emplace();
    plan.question.edns->dnssec_ok = true;
    plan.question.authentic_data = true;
    const LookupRun run = run_lookup(asking, plan);
    EXPECT_EQ(run.outcomes[0].identity, "cache-7.ams");
    EXPECT_EQ(run.outcomes[1].identity, "resolver-2");
    EXPECT_EQ(run.outcomes[2].identity, std::nullopt);
    EXPECT_TRUE(run.outcomes[2].result.ok);
    std::vector<std::string> chaos;
    for (const VirtualEngine::Sent& s : engine.sent) {
      if (s.options.qclass != 3) continue;
      chaos.push_back(s.server + " " + s.name + " " + s.type);
      // Who the server is, with nothing of the question's own.
      EXPECT_FALSE(s.options.authentic_data);
      ASSERT_TRUE(s.options.edns);
      EXPECT_FALSE(s.options.edns->dnssec_ok);
    }
    EXPECT_THAT(
        chaos, ::testing::UnorderedElementsAre(
                   "10.0.0.1 id.server TXT", "10.0.0.2 id.server TXT", "10.0.0.2 hostname.bind TXT",
                   "10.0.0.3 id.server TXT", "10.0.0.3 hostname.bind TXT"));
    if (pace == Pace::sequential) {
      EXPECT_EQ(engine.most_in_flight, 1u);
    }
  }
}

// Resolvers 1 and 2 still give the old address; the zone's server gives
// the new one.
void answer_with_a_change(VirtualEngine& engine) {
  engine.answer = [](const VirtualEngine::Sent& s) {
    Asked a;
    a.reply.emplace();
    Reply& r = *a.reply;
    if (s.type == "SOA" && s.purpose == dns_propagation::Purpose::authority) {
      r.authoritative = s.server == "192.0.2.53";
      r.answers = {{"example.com", 6, 60, "ns1.example.com. host. 7"}};
    } else if (s.type == "NS") {
      r.answers = {{"example.com", 2, 60, "ns1.example.com"}};
    } else if (s.type == "A" && s.name == "ns1.example.com") {
      r.answers = {{"ns1.example.com", 1, 60, "192.0.2.53"}};
    } else if (s.server == "192.0.2.53") {
      r.authoritative = true;
      r.answers = {{s.name, 1, 60, "192.0.2.9"}};
    } else {
      const bool old = s.server == "1.1.1.1" || s.server == "8.8.8.8";
      r.answers = {{s.name, 1, old ? 40u : 60u, old ? "192.0.2.1" : "192.0.2.9"}};
    }
    return a;
  };
}

TEST(Job, TheViewGoesAlongAndTellsWhatIsCurrent) {
  VirtualEngine engine;
  answer_with_a_change(engine);
  Asking asking(engine);
  LookupPlan plan = plan_over(ELEVEN, Pace::parallel);
  plan.currency.authority = true;
  const LookupRun run = run_lookup(asking, plan);
  ASSERT_TRUE(run.authority);
  ASSERT_TRUE(run.authority->answer);
  EXPECT_EQ(run.authority->answer->answers, std::vector<std::string>{"192.0.2.9"});
  EXPECT_TRUE(run.freshness.any_stale());
  EXPECT_EQ(run.freshness.all_current_in, 40u);
  EXPECT_TRUE(run.freshness.stale[0]);
  EXPECT_FALSE(run.freshness.stale[2]);
}

// One after another, the view asks only once every resolver has its
// outcome, and then one question at a time too.
TEST(Job, AtTheSequentialPaceTheViewFollowsTheResolvers) {
  VirtualEngine engine;
  answer_with_a_change(engine);
  Asking asking(engine, dns_propagation::Limits{1, 0});
  LookupPlan plan = plan_over(ELEVEN, Pace::sequential);
  plan.currency.authority = true;
  plan.currency.options.walk_at_once = 1;
  std::size_t asked_before_view = 0;
  int views = 0;
  plan.hooks.on_ask = [&](std::size_t, std::size_t, std::string_view) { ++asked_before_view; };
  plan.hooks.on_view = [&] {
    ++views;
    EXPECT_EQ(engine.sent.size(), ELEVEN.size());
  };
  const LookupRun run = run_lookup(asking, plan);
  EXPECT_EQ(views, 1);
  EXPECT_EQ(asked_before_view, ELEVEN.size());
  ASSERT_TRUE(run.authority);
  EXPECT_TRUE(run.authority->answer);
  EXPECT_EQ(run.freshness.all_current_in, 40u);
  ASSERT_GT(engine.sent.size(), ELEVEN.size());
  for (std::size_t i = 0; i < engine.sent.size(); ++i)
    EXPECT_EQ(engine.sent[i].purpose, i < ELEVEN.size() ? dns_propagation::Purpose::lookup
                                                        : dns_propagation::Purpose::authority)
        << i;
  EXPECT_EQ(engine.most_in_flight, 1u);
}

}  // namespace
