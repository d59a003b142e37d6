#include <gtest/gtest.h>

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
  asked.reply.emplace();
  asked.reply->rcode = rcode;
  asked.reply->truncated = truncated;
  return asked;
}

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
  const std::vector<Row> rows = {
      {"an answer", replied(0), std::nullopt},
      {"FORMERR", replied(1), FailureCode::formerr},
      {"SERVFAIL", replied(2), FailureCode::servfail},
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

TEST(FailureCode, SpellsEveryCodeAsTheDocumentDoes) {
  EXPECT_EQ(code_name(FailureCode::nxdomain), "nxdomain");
  EXPECT_EQ(code_name(FailureCode::bad_reply), "bad_reply");
  EXPECT_EQ(code_name(FailureCode::dnssec_failure), "dnssec_failure");
}

}  // namespace
