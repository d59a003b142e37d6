/*
 * Checks how a watch compares one lookup with the next, prints what moved and decides that it may
 * stop. The lookups are built by hand with make_run, so no resolver is asked and no time passes.
 * changes() turns two lookups into a list of moves, change_lines() lays such a list out under a
 * given time, and settled() looks at a single lookup.
 */
#include <gtest/gtest.h>

#include "tests/dns_propagation/cli/fixtures.h"
#include "tools/dns_propagation/cli/watch.h"

namespace {

using namespace dnsprop_test;
using dns_propagation::cli::Change;
using dns_propagation::cli::change_lines;
using dns_propagation::cli::changes;
using dns_propagation::cli::settled;

TEST(Changes, NamesEachResolverWhoseRowTextMoved) {
  const Lookup before = make_run({answered("Cloudflare", "1.1.1.1", {"192.0.2.1"}),
                                  answered("Google", "8.8.8.8", {"192.0.2.1"}),
                                  failed("Quad9", "9.9.9.9", "no answer within 4s"),
                                  answered("Your resolver", "10.0.0.1", {"x"})},
                                 {});
  // Google's TTL or answer order changing is no change; Quad9 recovering and
  // Cloudflare moving are; the machine's own resolver is gone, a new one came.
  const Lookup after =
      make_run({answered("Cloudflare", "1.1.1.1", {"192.0.2.9", "192.0.2.10"}),
                answered("Google", "8.8.8.8", {"192.0.2.1"}), answered("Quad9", "9.9.9.9", {}),
                answered("Your resolver 2", "10.0.0.2", {"x"})},
               {});
  const std::vector<Change> expected = {
      {"Cloudflare", "192.0.2.1", "192.0.2.10 | 192.0.2.9"},
      {"Quad9", "no answer within 4s", "no records of this type"},
      {"Your resolver 2", "(not asked)", "x"},
      {"Your resolver", "x", "(not asked)"},
  };
  EXPECT_EQ(changes(before, after), expected);
  EXPECT_TRUE(changes(after, after).empty());
}

TEST(Changes, ShowsAnswersPrintable) {
  const Lookup before = make_run({answered("A", "1.1.1.1", {"old"})}, {});
  // The escape byte would colour a terminal if printed raw, so it must come out as the four
  // characters \x1B.
  const Lookup after = make_run({answered("A", "1.1.1.1", {"new\x1b[31m"})}, {});
  EXPECT_EQ(changes(before, after), (std::vector<Change>{{"A", "old", "new\\x1B[31m"}}));
}

TEST(ChangeLines, GiveTimeAlignedNamesAndBothSides) {
  const std::vector<Change> moved = {{"Quad9", "192.0.2.1", "192.0.2.10 | 192.0.2.9"},
                                     {"Your resolver 2", "refused", "192.0.2.9"}};
  // Names are padded to the longest, here 15 characters, plus two spaces.
  const std::vector<std::string> expected = {
      "12:00:05  Quad9            192.0.2.1 \u2192 192.0.2.10 | 192.0.2.9",
      "12:00:05  Your resolver 2  refused \u2192 192.0.2.9",
  };
  EXPECT_EQ(change_lines("12:00:05", moved), expected);
  EXPECT_TRUE(change_lines("12:00:05", {}).empty());
}

// Failed resolvers are passed over, and empty answers that match count as agreement. With failures
// alone there is nothing to agree on.
TEST(Settled, NeedsAgreementAndAnAnswer) {
  EXPECT_TRUE(settled(make_run({answered("A", "1", {"x"}), failed("B", "2", "refused")}, {})));
  EXPECT_TRUE(settled(make_run({answered("A", "1", {}), answered("B", "2", {})}, {})));
  EXPECT_FALSE(settled(make_run({answered("A", "1", {"x"}), answered("B", "2", {"y"})}, {})));
  EXPECT_FALSE(settled(make_run({failed("A", "1", "refused")}, {})));
}

}  // namespace
