/*
 * Checks how the result of one DNS question is reduced to a failure code, or to none for an
 * answer. Small builders make an Asked that holds either a reply or an error with its cause, and a
 * table pairs each with the code expected.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/failure_code.h"

namespace {

using dns_propagation::Asked;
using dns_propagation::failure_code;
using dns_propagation::FailureCode;
using Cause = quorcore::dnsq::Exchanges::Cause;

Asked replied(int rcode, bool truncated = false) {
  Asked asked;
  // The reply is optional and has to be created before its fields can be set.
  asked.reply.emplace();
  asked.reply->rcode = rcode;
  asked.reply->truncated = truncated;
  return asked;
}

// A reply of `rcode` with an OPT record carrying one extended error.
Asked with_ede(int rcode, std::uint16_t info_code) {
  Asked asked = replied(rcode);
  asked.reply->edns.emplace();
  asked.reply->edns->errors.push_back({info_code, ""});
  return asked;
}

// Leaves the reply unset, which is what makes the cause count. The text is deliberately
// meaningless, so a code derived from it would fail the table.
Asked failed(Cause cause) {
  Asked asked;
  asked.error = "whatever the message says";
  asked.cause = cause;
  return asked;
}

// The code comes from the reply's bits and the client's cause alone; the
// message never counts.
TEST(FailureCode, ComesFromTheReplyOrWhyThereWasNone) {
  struct Row {
    const char* name;
    Asked asked;
    std::optional<FailureCode> code;
  };
  // The extended error refines SERVFAIL alone: 6 and 27 turn RCODE 2 into dnssec_failure, 22
  // leaves it servfail, and 6 beside RCODE 5 stays refused. RCODEs 9 and 12 share the general code
  // rcode. An error without a cause counts as network.
  const std::vector<Row> rows = {
      {"an answer", replied(0), std::nullopt},
      {"FORMERR", replied(1), FailureCode::formerr},
      {"SERVFAIL", replied(2), FailureCode::servfail},
      // RFC 8914: a validating resolver that says why.
      {"SERVFAIL, DNSSEC bogus", with_ede(2, 6), FailureCode::dnssec_failure},
      {"SERVFAIL, NSEC3 iterations", with_ede(2, 27), FailureCode::dnssec_failure},
      {"SERVFAIL, no reachable authority", with_ede(2, 22), FailureCode::servfail},
      {"REFUSED, DNSSEC bogus", with_ede(5, 6), FailureCode::refused},
      {"NXDOMAIN", replied(3), FailureCode::nxdomain},
      {"NOTIMP", replied(4), FailureCode::notimp},
      {"REFUSED", replied(5), FailureCode::refused},
      {"NOTAUTH", replied(9), FailureCode::rcode},
      {"a code without a name", replied(12), FailureCode::rcode},
      // As the message is decided: TC first, whatever the RCODE says.
      {"truncated", replied(0, true), FailureCode::truncated},
      {"truncated NXDOMAIN", replied(3, true), FailureCode::truncated},
      {"time-out", failed(Cause::timeout), FailureCode::timeout},
      {"socket", failed(Cause::network), FailureCode::network},
      {"unreadable", failed(Cause::bad_reply), FailureCode::bad_reply},
      {"never sent", failed(Cause::bad_question), FailureCode::not_asked},
      {"a blocking QueryFn's DnsError", failed(Cause::none), FailureCode::network},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(failure_code(row.asked), row.code);
  }
}

// code_name needs no using declaration, as it is found through the namespace of its FailureCode
// argument.
TEST(FailureCode, SpellsEveryCodeAsTheDocumentDoes) {
  EXPECT_EQ(code_name(FailureCode::nxdomain), "nxdomain");
  EXPECT_EQ(code_name(FailureCode::bad_reply), "bad_reply");
  EXPECT_EQ(code_name(FailureCode::dnssec_failure), "dnssec_failure");
}

}  // namespace
