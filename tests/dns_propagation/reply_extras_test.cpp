// What a reply says beside its records: the failure with its extended
// errors, which failures are DNSSEC ones, signatures, and identities.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/dns_propagation/reply_extras.h"

namespace {

namespace dnsq = quorcore::dnsq;
using dns_propagation::dnssec_failure;
using dns_propagation::identity_text;
using dns_propagation::reply_failure;

constexpr int SERVFAIL = 2;
constexpr int NXDOMAIN = 3;

// With `opt` false the reply has no EDNS part at all and `errors` is ignored, which differs from
// an EDNS part with an empty error list.
dnsq::Reply reply(int rcode, std::vector<dnsq::ExtendedError> errors, bool opt = true) {
  dnsq::Reply r;
  r.rcode = rcode;
  if (opt) {
    r.edns.emplace();
    r.edns->errors = std::move(errors);
  }
  return r;
}

TEST(ReplyFailure, NamesTheExtendedErrorsAfterTheFailure) {
  struct Row {
    const char* name;
    dnsq::Reply reply;
    std::optional<std::string> failure;
  };
  // Carries a SERVFAIL, an extended error and the truncation flag together, so its row shows that
  // truncation wins and that the extended error is not appended.
  dnsq::Reply truncated = reply(SERVFAIL, {{6, ""}});
  truncated.truncated = true;
  // The wording for SERVFAIL depends on the errors: "resolver failed" when there are none, "server
  // failure" followed by the reasons when there are some. Extra text follows a colon, and several
  // errors are joined by semicolons in the order they came.
  const Row rows[] = {
      {"servfail without an error", reply(SERVFAIL, {}), "resolver failed"},
      {"servfail without an OPT record", reply(SERVFAIL, {}, false), "resolver failed"},
      {"servfail that says why", reply(SERVFAIL, {{6, ""}}),
       "server failure \u2014 DNSSEC bogus (EDE 6)"},
      {"with the extra text", reply(SERVFAIL, {{9, "no DNSKEY for broken.test"}}),
       "server failure \u2014 DNSKEY missing (EDE 9): no DNSKEY for broken.test"},
      {"two errors in order", reply(SERVFAIL, {{22, ""}, {23, "192.0.2.1 port 53"}}),
       "server failure \u2014 no reachable authority (EDE 22); network error (EDE 23): 192.0.2.1 "
       "port 53"},
      {"a denial that says why", reply(NXDOMAIN, {{15, ""}}),
       "no such domain \u2014 blocked (EDE 15)"},
      {"a code the registry does not name", reply(SERVFAIL, {{4000, "vendor"}}),
       "server failure \u2014 EDE 4000: vendor"},
      {"BADVERS", reply(16, {}), "rcode 16 (BADVERS)"},
      {"truncation comes first", truncated, "reply truncated (needs TCP)"},
      // A stale answer served with its reason is still an answer.
      {"an answer with an error", reply(0, {{3, ""}}), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(reply_failure(row.reply), row.failure);
  }
}

TEST(DnssecFailure, IsASERVFAILWithAValidationError) {
  struct Row {
    const char* name;
    dnsq::Reply reply;
    bool failure;
  };
  // Both conditions must hold. Codes 6, 9, 25 and 27 count under SERVFAIL, while 22 and 3 do not,
  // and code 6 under NXDOMAIN does not either. The row with 23 before 9 shows that the whole list
  // is searched, not just its first entry.
  const Row rows[] = {
      {"bogus", reply(SERVFAIL, {{6, ""}}), true},
      {"DNSKEY missing after another", reply(SERVFAIL, {{23, ""}, {9, ""}}), true},
      {"expired before valid", reply(SERVFAIL, {{25, ""}}), true},
      {"NSEC3 iterations", reply(SERVFAIL, {{27, ""}}), true},
      {"no reachable authority", reply(SERVFAIL, {{22, ""}}), false},
      {"stale answer", reply(SERVFAIL, {{3, ""}}), false},
      {"a denial with a DNSSEC code", reply(NXDOMAIN, {{6, ""}}), false},
      {"no error at all", reply(SERVFAIL, {}), false},
      {"no OPT record", reply(SERVFAIL, {}, false), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(dnssec_failure(row.reply), row.failure);
  }
}

TEST(SignaturesCameBack, LooksInTheAnswerAndAuthoritySections) {
  dnsq::Reply r;
  r.answers = {{"a.test", 1, 60, "192.0.2.1"}};
  EXPECT_FALSE(dns_propagation::signatures_came_back(r));
  // Type 46 is RRSIG. The unsigned address record stays in the answer section, so the result turns
  // true through the authority section alone.
  r.authority = {{"a.test", 46, 60, "\\# 4 00010203"}};
  EXPECT_TRUE(dns_propagation::signatures_came_back(r));
}

TEST(IdentityText, IsTheTextWhenPrintableElseHex) {
  const std::vector<std::uint8_t> name = {'n', 's', '1', '.', 'a', 'm', 's'};
  EXPECT_EQ(identity_text(name), "ns1.ams");
  // One unprintable byte turns the whole value into hex, two digits a byte, so the printable 'a'
  // becomes 61 as well.
  const std::vector<std::uint8_t> binary = {0x00, 0x1f, 0xab, 'a'};
  EXPECT_EQ(identity_text(binary), "001fab61");
  // 0x7f is the edge of the printable range: it is ASCII but a control character, so it forces
  // hex.
  const std::vector<std::uint8_t> del = {'a', 0x7f};
  EXPECT_EQ(identity_text(del), "617f");
  EXPECT_EQ(identity_text({}), "");
}

}  // namespace
