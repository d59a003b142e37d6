/*
 * Checks through a table of typed and expected names that `normalise_domain` trims white space,
 * drops trailing dots and lower-cases beyond ASCII.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/dns_propagation/roster.h"

namespace {

using dns_propagation::normalise_domain;

TEST(NormaliseDomain, TrimsLowerCasesAndDropsTrailingDots) {
  struct Case {
    const char* name;
    std::string typed;
    std::string expected;
  };
  const Case cases[] = {
      {"blanks only", "   \t ", ""},
      {"dots only", "...", ""},
      {"blanks around dots only", "  ..  ", ""},
      {"empty", "", ""},
      {"capitals, two dots, blanks", "  Example.COM..  ", "example.com"},
      {"blanks before the trailing dots stay", "example.com  ..", "example.com  "},
      {"inner dots stay", "..a..b..", "..a..b"},
      {"unicode white space at both ends",
       "\u3000\u00A0\u2028\u0085Example.org\u202F\u205F\u1680\u001C", "example.org"},
      {"zero width space is not white space", "\u200Bexample.org", "\u200Bexample.org"},
      {"full case mapping: dotted capital I", "\u0130stanbul.example", "i\u0307stanbul.example"},
      {"final sigma", "Example.\u039F\u0394\u039F\u03A3", "example.\u03BF\u03B4\u03BF\u03C2"},
      {"non-latin capitals", "B\u00DCCHER.\u0414\u041E\u041C", "b\u00FCcher.\u0434\u043E\u043C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalise_domain(c.typed), c.expected);
  }
}

}  // namespace
