/*
 * Checks how judge() turns a list of resolver results into a verdict: headline, colours, groups of
 * equal answers, a breakdown by size, a summary and one display row per result. A table made by
 * cases() pairs each input, built with ok(), failed() and names(), with the verdict expected for
 * it, and one test runs judge() over the table and compares the fields. The later tests call
 * judge() directly for what the table leaves out: the exact answer behind each group, DNSSEC
 * failures, the rows, and the cutting of long keys. Groups are expected in order of first
 * appearance but the breakdown by size, so a case has to spell out both lists.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quorcore/theme.h"
#include "tools/dns_propagation/verdict.h"

namespace {

namespace theme = quorcore::theme;
using dns_propagation::judge;
using dns_propagation::ResolverResult;
using dns_propagation::VerdictRow;
using Groups = std::vector<std::pair<std::string, std::vector<std::string>>>;
using Lines = std::vector<std::pair<std::string, std::string>>;

// These three texts are compared in full with the verdict's detail, so a change of wording in
// judge() has to be made here as well.
constexpr const char* AGREED =
    "Everything that answered gave the same result. If you have just made a change, it has "
    "propagated.";
constexpr const char* DISAGREED =
    "Resolvers are returning different results, which normally means a recent change is still "
    "propagating. "
    "Wait for the record's TTL and check again.";
constexpr const char* NONE = "Every resolver failed. Check the domain, or your own connection.";

// With no second argument this is a resolver that replied but had no records, which judge() counts
// as an answer and not as a failure.
ResolverResult ok(std::string name, std::vector<std::string> answers = {}) {
  return {std::move(name), "192.0.2.53", true, std::move(answers), std::nullopt};
}
// The message matters: judge() puts some failures in groups of their own by what they say. The
// default, "timed out", is not one of those, so such a result counts in the total and nowhere
// else.
ResolverResult failed(std::string name, std::string message = "timed out") {
  return {std::move(name), "192.0.2.53", false, {}, std::move(message)};
}

// Both ends are included: names("r", 1, 8) gives r1 to r8, and a range whose end lies below its
// start gives an empty list.
std::vector<std::string> names(const char* prefix, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// One input and the whole verdict expected for it. Resolver names must differ within a case,
// because the test finds the answering resolvers by name.
struct Case {
  const char* name;
  std::vector<ResolverResult> results;
  std::string headline, detail;
  std::string_view headline_colour, frame_colour;
  // Pairs in a vector and not a map, because two different answers may share one printed key and
  // because the order, that of first appearance, is part of what is checked.
  Groups groups;
  // The same groups as count line and member line, largest first. It stays empty when there are
  // fewer than two groups.
  Lines disagreement;
  std::string summary;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  {
    // The three time-outs enlarge the total, 8 + 3 = 11, but do not spoil the agreement among the
    // eight that answered.
    Case c{"eight of eleven agree",
           {},
           "Agreed \u2014 8 of 11 resolvers",
           AGREED,
           theme::GOOD,
           theme::GOOD,
           {{"93.184.216.34", names("r", 1, 8)}},
           {},
           "8 of 11 resolvers answered."};
    for (const auto& n : names("r", 1, 8)) c.results.push_back(ok(n, {"93.184.216.34"}));
    for (const auto& n : names("f", 1, 3)) c.results.push_back(failed(n));
    out.push_back(c);
  }
  {
    // Having no records is an answer like any other, so eight empty replies agree and are shown as
    // good.
    Case c{"every resolver has no records",
           {},
           "Agreed \u2014 8 of 8 resolvers",
           AGREED,
           theme::GOOD,
           theme::GOOD,
           {{"(no records)", names("r", 1, 8)}},
           {},
           "8 of 8 resolvers answered."};
    for (const auto& n : names("r", 1, 8)) c.results.push_back(ok(n));
    out.push_back(c);
  }
  out.push_back({"opposite orders agree",
                 {ok("a", {"10.0.0.2", "10.0.0.1"}), ok("b", {"10.0.0.1", "10.0.0.2"})},
                 "Agreed \u2014 2 of 2 resolvers",
                 AGREED,
                 theme::GOOD,
                 theme::GOOD,
                 {{"10.0.0.1 | 10.0.0.2", {"a", "b"}}},
                 {},
                 "2 of 2 resolvers answered."});
  // A single empty record and an empty list print the same key, yet they must stay two groups.
  // Grouping by the printed key would turn this into an agreement.
  out.push_back({"one empty record and none at all: one key, two answers",
                 {ok("a", {""}), ok("b"), failed("c")},
                 "Disagreement \u2014 2 different answers",
                 DISAGREED,
                 theme::WARN,
                 theme::WARN,
                 {{"(no records)", {"a"}}, {"(no records)", {"b"}}},
                 {{"1\u00D7  (no records)", "        a"}, {"1\u00D7  (no records)", "        b"}},
                 "2 of 3 resolvers answered."});
  // B appears first and so leads the groups, though A has five members against its three. In the
  // breakdown A moves to the front, and B stays ahead of the empty replies, which also number
  // three, because it was seen earlier. The failed f1 makes it 11 of 12.
  out.push_back(
      {"five, three and three: size first, then first appearance",
       {ok("b1", {"B"}), ok("a1", {"A"}), ok("n1"), ok("a2", {"A"}), ok("b2", {"B"}), ok("n2"),
        ok("a3", {"A"}), failed("f1"), ok("n3"), ok("a4", {"A"}), ok("b3", {"B"}), ok("a5", {"A"})},
       "Disagreement \u2014 3 different answers",
       DISAGREED,
       theme::WARN,
       theme::WARN,
       {{"B", {"b1", "b2", "b3"}}, {"A", names("a", 1, 5)}, {"(no records)", {"n1", "n2", "n3"}}},
       {{"5\u00D7  A", "        a1, a2, a3, a4, a5"},
        {"3\u00D7  B", "        b1, b2, b3"},
        {"3\u00D7  (no records)", "        n1, n2, n3"}},
       "11 of 12 resolvers answered."});
  out.push_back({"no records against records",
                 {ok("a", {"10.0.0.1"}), ok("b")},
                 "Disagreement \u2014 2 different answers",
                 DISAGREED,
                 theme::WARN,
                 theme::WARN,
                 {{"10.0.0.1", {"a"}}, {"(no records)", {"b"}}},
                 {{"1\u00D7  10.0.0.1", "        a"}, {"1\u00D7  (no records)", "        b"}},
                 "2 of 2 resolvers answered."});
  {
    // The headline and the frame part company here: with no answer at all the headline is BAD
    // while the frame is only WARN.
    Case c{"every resolver fails",
           {},
           "No resolver answered",
           NONE,
           theme::BAD,
           theme::WARN,
           {},
           {},
           "0 of 8 resolvers answered."};
    for (const auto& n : names("f", 1, 8)) c.results.push_back(failed(n));
    out.push_back(c);
  }
  {
    // One answer is enough for an agreement; there is no quorum. The seven failures show only in
    // the count, 1 of 8.
    Case c{"a single resolver answers",
           {ok("r1", {"10.0.0.1"})},
           "Agreed \u2014 1 of 8 resolvers",
           AGREED,
           theme::GOOD,
           theme::GOOD,
           {{"10.0.0.1", {"r1"}}},
           {},
           "1 of 8 resolvers answered."};
    for (const auto& n : names("f", 1, 7)) c.results.push_back(failed(n));
    out.push_back(c);
  }
  {
    // Enough groups that a sort which is not stable would reorder the ties.
    Case c{"many ties keep their first appearance",
           {},
           "Disagreement \u2014 25 different answers",
           DISAGREED,
           theme::WARN,
           theme::WARN,
           {},
           {},
           "26 of 26 resolvers answered."};
    // Builds 24 groups of one, with the expected groups and count lines written in the same pass
    // so that they keep the input order.
    for (int i = 0; i < 24; ++i) {
      const std::string answer = "10.0.0." + std::to_string(i);
      c.results.push_back(ok("r" + std::to_string(i), {answer}));
      c.groups.push_back({answer, {"r" + std::to_string(i)}});
      c.disagreement.push_back({"1\u00D7  " + answer, "        r" + std::to_string(i)});
    }
    c.results.push_back(ok("x1", {"10.9.9.9"}));
    c.results.push_back(ok("x2", {"10.9.9.9"}));
    // The only pair comes last in the input, so it is the last group but must lead the breakdown.
    // That gives 24 + 1 = 25 groups from 24 + 2 = 26 results.
    c.groups.push_back({"10.9.9.9", {"x1", "x2"}});
    c.disagreement.insert(c.disagreement.begin(), {"2\u00D7  10.9.9.9", "        x1, x2"});
    out.push_back(c);
  }
  {
    // A name that exists only in the new version of a zone: the old side
    // denies it, and that is an answer too.
    Case c{"no such domain against an address",
           {},
           "Disagreement \u2014 2 different answers",
           DISAGREED,
           theme::WARN,
           theme::WARN,
           {{"(no such domain)", names("old", 1, 5)}, {"198.51.100.25", names("new", 1, 4)}},
           {{"5\u00D7  (no such domain)", "        old1, old2, old3, old4, old5"},
            {"4\u00D7  198.51.100.25", "        new1, new2, new3, new4"}},
           "9 of 9 resolvers answered."};
    // These results are marked as failed, yet they count as answers because the four new resolvers
    // replied normally. Hence 5 + 4 = 9 of 9 in the summary.
    for (const auto& n : names("old", 1, 5)) c.results.push_back(failed(n, "no such domain"));
    for (const auto& n : names("new", 1, 4)) c.results.push_back(ok(n, {"198.51.100.25"}));
    out.push_back(c);
  }
  // Three differently worded truncation messages must end in one group, as the details after the
  // common words do not make a different answer. The time-out stays out, which leaves 5 of 6. The
  // truncated group has three members and so passes v=old in the breakdown, although old1 came
  // first.
  out.push_back(
      {"truncated against answers that still fit, a failed TCP retry and a truncated TCP reply "
       "among them",
       {ok("old1", {"v=old"}), failed("new1", "reply truncated (needs TCP)"), ok("old2", {"v=old"}),
        failed("new2", "reply truncated (needs TCP); over TCP: connection refused"),
        failed("gone", "no answer within 4s"), failed("new3", "reply truncated even over TCP")},
       "Disagreement \u2014 2 different answers",
       DISAGREED,
       theme::WARN,
       theme::WARN,
       {{"v=old", {"old1", "old2"}}, {"(reply truncated)", {"new1", "new2", "new3"}}},
       {{"3\u00D7  (reply truncated)", "        new1, new2, new3"},
        {"2\u00D7  v=old", "        old1, old2"}},
       "5 of 6 resolvers answered."});
  {
    // Denials and truncated replies count only beside a normal reply. There is none here, so all
    // nine are left out, there are no groups, and the verdict is the same as when everything times
    // out.
    Case c{"every resolver denies the name",
           {},
           "No resolver answered",
           NONE,
           theme::BAD,
           theme::WARN,
           {},
           {},
           "0 of 9 resolvers answered."};
    for (const auto& n : names("n", 1, 8)) c.results.push_back(failed(n, "no such domain"));
    c.results.push_back(failed("t1", "reply truncated (needs TCP)"));
    out.push_back(c);
  }
  {
    Case c{"a refusal and a time-out stay out of an agreement",
           {},
           "Agreed \u2014 8 of 10 resolvers",
           AGREED,
           theme::GOOD,
           theme::GOOD,
           {{"192.0.2.1", names("r", 1, 8)}},
           {},
           "8 of 10 resolvers answered."};
    for (const auto& n : names("r", 1, 8)) c.results.push_back(ok(n, {"192.0.2.1"}));
    // Placed between r2 and r3, so that the resolvers around a failure must still come out in
    // their original order, r1 to r8.
    c.results.insert(c.results.begin() + 2, failed("Quad9", "refused"));
    c.results.push_back(failed("late", "no answer within 4s"));
    out.push_back(c);
  }
  {
    // The two denials count because six resolvers answered normally, and they turn what would be
    // an agreement into a disagreement. The three time-outs do not count: 6 + 2 = 8 of 11.
    Case c{"no such domain and time-outs beside an agreement",
           {},
           "Disagreement \u2014 2 different answers",
           DISAGREED,
           theme::WARN,
           theme::WARN,
           {{"192.0.2.1", names("r", 1, 6)}, {"(no such domain)", {"n1", "n2"}}},
           {{"6\u00D7  192.0.2.1", "        r1, r2, r3, r4, r5, r6"},
            {"2\u00D7  (no such domain)", "        n1, n2"}},
           "8 of 11 resolvers answered."};
    for (const auto& n : names("r", 1, 6)) c.results.push_back(ok(n, {"192.0.2.1"}));
    for (const auto& n : names("t", 1, 3)) c.results.push_back(failed(n, "no answer within 4s"));
    for (const auto& n : names("n", 1, 2)) c.results.push_back(failed(n, "no such domain"));
    out.push_back(c);
  }
  // Each printed key here belongs to two different answers: two records against one record holding
  // the separator, and record text that reads like a label against the real condition. Only {"a",
  // "b"} and {"b", "a"} are equal, so seven results make six groups.
  out.push_back({"answers that join alike are still different answers",
                 {ok("two", {"a", "b"}), ok("one", {"a | b"}), ok("said", {"(no records)"}),
                  ok("none"), ok("txt", {"(no such domain)"}), failed("denied", "no such domain"),
                  ok("two again", {"b", "a"})},
                 "Disagreement \u2014 6 different answers",
                 DISAGREED,
                 theme::WARN,
                 theme::WARN,
                 {{"a | b", {"two", "two again"}},
                  {"a | b", {"one"}},
                  {"(no records)", {"said"}},
                  {"(no records)", {"none"}},
                  {"(no such domain)", {"txt"}},
                  {"(no such domain)", {"denied"}}},
                 {{"2\u00D7  a | b", "        two, two again"},
                  {"1\u00D7  a | b", "        one"},
                  {"1\u00D7  (no records)", "        said"},
                  {"1\u00D7  (no records)", "        none"},
                  {"1\u00D7  (no such domain)", "        txt"},
                  {"1\u00D7  (no such domain)", "        denied"}},
                 "7 of 7 resolvers answered."});
  // An empty list is valid input and gets the same verdict as a list in which everything failed.
  out.push_back({"no results at all",
                 {},
                 "No resolver answered",
                 NONE,
                 theme::BAD,
                 theme::WARN,
                 {},
                 {},
                 "0 of 0 resolvers answered."});
  return out;
}

// Runs every case even after one has failed, since all checks are EXPECTs; the trace gives the
// name of the case at fault.
TEST(Judge, GroupsAnswersAndWritesTheVerdict) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto v = judge(c.results);
    EXPECT_EQ(v.headline, c.headline);
    EXPECT_EQ(v.detail, c.detail);
    EXPECT_EQ(v.headline_colour, c.headline_colour);
    EXPECT_EQ(v.frame_colour, c.frame_colour);
    EXPECT_EQ(v.groups, c.groups);
    // Zero groups count as consistent too, so this flag alone does not tell an agreement from a
    // lookup that nobody answered.
    EXPECT_EQ(v.consistent, c.groups.size() <= 1);
    EXPECT_EQ(v.disagreement, c.disagreement);
    EXPECT_EQ(v.summary, c.summary);
    // Every result in a group, and no other, answered; in list order.
    std::set<std::string> grouped;
    // The expected list is derived from the groups and then read off in input order, so a case
    // need not state it. This works only while resolver names are unique within the case.
    for (const auto& [key, members] : c.groups) grouped.insert(members.begin(), members.end());
    std::vector<std::string> answered;
    for (const auto& r : v.answered) answered.push_back(r.name);
    std::vector<std::string> expected_answered;
    for (const auto& r : c.results) {
      if (grouped.count(r.name) != 0) expected_answered.push_back(r.name);
    }
    EXPECT_EQ(answered, expected_answered);
    // The two lists run in parallel: entry i of group_answers belongs to entry i of groups.
    EXPECT_EQ(v.group_answers.size(), v.groups.size());
  }
}

// Each group carries the exact answer it stands for, so that a caller can
// compare it with another source without parsing the key.
TEST(Judge, GroupsCarryTheirExactAnswers) {
  using dns_propagation::GroupAnswer;
  using Kind = GroupAnswer::Kind;
  // Six results give five groups, because the refusal belongs to none. The records of a come back
  // sorted, and the single record "a | b" of e stays one string, which its printed key could not
  // show.
  const auto v = judge({ok("a", {"10.0.0.2", "10.0.0.1"}), failed("b", "no such domain"), ok("c"),
                        failed("d", "reply truncated (needs TCP)"), ok("e", {"a | b"}),
                        failed("f", "refused")});
  EXPECT_THAT(v.group_answers,
              ::testing::ElementsAre(
                  GroupAnswer{Kind::records, {"10.0.0.1", "10.0.0.2"}},
                  GroupAnswer{Kind::no_such_domain, {}}, GroupAnswer{Kind::records, {}},
                  GroupAnswer{Kind::truncated, {}}, GroupAnswer{Kind::records, {"a | b"}}));
}

// A validating resolver's SERVFAIL that says validation failed is an answer
// of its own: its users cannot resolve the name, while other resolvers
// answer. A denial that says why is still a denial.
TEST(Judge, ADnssecFailureIsAGroupOfItsOwn) {
  using dns_propagation::GroupAnswer;
  using Kind = GroupAnswer::Kind;
  ResolverResult bogus = failed("Validating", "server failure \u2014 DNSSEC bogus (EDE 6)");
  // failed() leaves this flag at its default, so it is set by hand. It marks the SERVFAIL as a
  // validation failure, in contrast to the plain one from Broken below.
  bogus.dnssec_failure = true;
  // Plain gives the normal reply without which the failures would not count at all. Broken is also
  // a server failure, but not one of validation, and must appear in no group.
  const auto v = judge({ok("Plain", {"198.51.100.62"}), bogus,
                        failed("Filtering", "no such domain \u2014 blocked (EDE 15)"),
                        failed("Broken", "server failure \u2014 no reachable authority (EDE 22)")});
  // The extra parentheses keep the macro from splitting its argument at the commas inside the
  // braces.
  EXPECT_EQ(v.groups, (Groups{{"198.51.100.62", {"Plain"}},
                              {"(DNSSEC failure)", {"Validating"}},
                              {"(no such domain)", {"Filtering"}}}));
  EXPECT_THAT(v.group_answers, ::testing::ElementsAre(GroupAnswer{Kind::records, {"198.51.100.62"}},
                                                      GroupAnswer{Kind::dnssec_failure, {}},
                                                      GroupAnswer{Kind::no_such_domain, {}}));
  EXPECT_FALSE(v.consistent);
  // The row keeps the failure's own words.
  EXPECT_EQ(v.rows[1].body, std::vector<std::string>{"server failure \u2014 DNSSEC bogus (EDE 6)"});
  // Like every definite failure, it counts only beside a normal reply.
  EXPECT_TRUE(judge({bogus}).answered.empty());
  EXPECT_TRUE(dns_propagation::says_no_such_domain("no such domain"));
  // The words must stand alone or be followed by a reason set off as in the Filtering result
  // above. A bare prefix match would wrongly accept this text.
  EXPECT_FALSE(dns_propagation::says_no_such_domain("no such domain here"));
}

// Failures get a row as well, in input order. An empty reply is amber with a fixed text, while one
// empty record is a real record and stays good with an empty body. A failure without a message,
// whether empty or absent, shows that same fixed text but in the colour of a failure.
TEST(Judge, WritesOneRowPerResult) {
  const std::vector<ResolverResult> results = {
      {"Cloudflare", "1.1.1.1", true, {"b.example.", "a.example."}, std::nullopt},
      {"Google", "8.8.8.8", true, {}, std::nullopt},
      {"Quad9", "9.9.9.9", true, {""}, std::nullopt},
      {"OpenDNS", "208.67.222.222", false, {}, "no such domain"},
      {"AdGuard", "94.140.14.14", false, {}, ""},
      {"Your resolver", "10.0.0.1", false, {}, std::nullopt},
  };
  const auto v = judge(results);
  EXPECT_THAT(
      v.rows,
      ::testing::ElementsAre(
          VerdictRow{theme::GOOD, "Cloudflare", "1.1.1.1", {"a.example.", "b.example."}},
          VerdictRow{theme::AMBER, "Google", "8.8.8.8", {"no records of this type"}},
          VerdictRow{theme::GOOD, "Quad9", "9.9.9.9", {""}},
          VerdictRow{theme::BAD, "OpenDNS", "208.67.222.222", {"no such domain"}},
          VerdictRow{theme::BAD, "AdGuard", "94.140.14.14", {"no records of this type"}},
          VerdictRow{theme::BAD, "Your resolver", "10.0.0.1", {"no records of this type"}}));
}

// A count line holds at most 110 characters of the key. The characters take two and four bytes
// here, so a cut made by bytes would give a different length or split a character.
TEST(Judge, CutsLongKeysByCharactersOnlyInTheCountLine) {
  std::string long_answer;
  for (int i = 0; i < 120; ++i) long_answer += "\u00E9";  // two bytes each
  std::string emoji;
  for (int i = 0; i < 60; ++i) emoji += "\U0001F600";  // four bytes each
  const auto v = judge({ok("a", {long_answer}), ok("b", {long_answer}), ok("c", {emoji, emoji})});

  std::string cut;
  for (int i = 0; i < 110; ++i) cut += "\u00E9";
  // The key has 60 + 3 + 60 = 123 characters, the 3 being the separator. The first 63 fit whole,
  // which leaves 110 - 63 = 47 emoji of four bytes each from the second record. The two equal
  // records also show that duplicates within a reply are kept.
  std::string emoji_key = emoji + " | " + emoji.substr(0, 4 * 47);
  // An ASSERT, because the lines below index into this list.
  ASSERT_EQ(v.disagreement.size(), 2u);
  EXPECT_EQ(v.disagreement[0].first, "2\u00D7  " + cut);
  EXPECT_EQ(v.disagreement[1].first, "1\u00D7  " + emoji_key);
  // The group key and the row keep all 120 characters; only the count line is shortened.
  EXPECT_EQ(v.groups[0].first, long_answer);
  EXPECT_EQ(v.rows[0].body, std::vector<std::string>{long_answer});
}

}  // namespace
