// Questions with EDNS against fake servers: what goes out, what comes back,
// and the one retry without EDNS that RFC 6891 7 asks of a client whose
// server does not know it, within the question's own deadline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "quorcore/dnsq.h"
#include "tests/quorcore/dnsq/expect_dns_error.h"
#include "tests/support/fake_dns_server.h"

namespace {

namespace dnsq = quorcore::dnsq;
using namespace dns_test;
using namespace std::chrono_literals;

constexpr int FORMERR = 1;
constexpr int SERVFAIL = 2;
constexpr int NOTIMP = 4;
constexpr std::uint16_t AD = 0x0020;

dnsq::QueryOptions with_edns(const FakeDnsServer& server, double timeout = 2.0) {
  dnsq::QueryOptions o;
  o.port = server.port();
  o.timeout = timeout;
  o.connected = true;
  o.authentic_data = true;
  o.edns.emplace();
  o.edns->nsid = true;
  return o;
}

dnsq::Reply ask(const FakeDnsServer& server, const dnsq::QueryOptions& options) {
  return dnsq::query(server.address(), "example.test", "A", options);
}

Bytes answer(const Query& q) {
  return Reply::to(q).answer(q.qname, 1, a("192.0.2.1"), 60).bytes();
}

// A server from before EDNS: `rcode` without OPT to a question with one,
// the answer to one without.
Handler pre_edns(int rcode) {
  return [rcode](const Query& q) {
    if (q.opt) return reply(Reply::to(q).rcode(rcode));
    return reply(answer(q));
  };
}

TEST(EdnsQuery, SendsTheOptRecordAndReadsTheReplys) {
  FakeDnsServer server([](const Query& q) {
    return reply(Reply::to(q)
                     .flags(Reply::QR_RD_RA | AD)
                     .answer(q.qname, 1, a("192.0.2.1"), 60)
                     .edns(4096, nsid_option("ns1") + extended_error(3, "stale")));
  });
  const dnsq::Reply reply = ask(server, with_edns(server));
  const std::vector<Query> seen = server.queries();
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_TRUE(seen[0].opt);
  EXPECT_EQ(seen[0].opt->udp_size, 1232);
  EXPECT_EQ(seen[0].opt->options, option(3, {}));
  EXPECT_NE(seen[0].flags & AD, 0);
  EXPECT_TRUE(reply.authentic_data);
  ASSERT_TRUE(reply.edns);
  EXPECT_EQ(reply.edns->udp_size, 4096);
  EXPECT_EQ(reply.edns->nsid, (dnsq::Bytes{'n', 's', '1'}));
  EXPECT_EQ(reply.edns->errors, (std::vector<dnsq::ExtendedError>{{3, "stale"}}));
  EXPECT_FALSE(reply.edns_fallback);
  ASSERT_EQ(reply.answers.size(), 1u);
}

// RFC 6891 7: FORMERR or NOTIMP without an OPT record is asked again once
// without EDNS, with a fresh ID and none of the later header bits.
TEST(EdnsQuery, FormerrOrNotimpWithoutOptIsAskedAgainPlain) {
  for (const int rcode : {FORMERR, NOTIMP}) {
    SCOPED_TRACE(rcode);
    FakeDnsServer server(pre_edns(rcode));
    const dnsq::Reply reply = ask(server, with_edns(server));
    const std::vector<Query> seen = server.queries();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].opt);
    EXPECT_FALSE(seen[1].opt);
    EXPECT_EQ(seen[1].arcount, 0);
    EXPECT_EQ(seen[1].flags & AD, 0);
    EXPECT_NE(seen[0].id, seen[1].id);
    EXPECT_EQ(reply.rcode, 0);
    EXPECT_TRUE(reply.edns_fallback);
    EXPECT_FALSE(reply.edns);
    ASSERT_EQ(reply.answers.size(), 1u);
    EXPECT_EQ(reply.answers[0].text, "192.0.2.1");
  }
}

// Some servers from before EDNS answer FORMERR with no question section. On
// a socket that questions share, such a reply is still its ID's question's,
// and the plain query goes out on the same socket.
TEST(EdnsQuery, AFormerrWithoutItsQuestionFallsBackOnTheSameSocket) {
  FakeDnsServer server([](const Query& q) {
    if (q.opt) return reply(header(q.id, 0x8181, 0, 0, 0, 0));
    return reply(answer(q));
  });
  const dnsq::Reply reply = ask(server, with_edns(server));
  EXPECT_EQ(reply.rcode, 0);
  EXPECT_TRUE(reply.edns_fallback);
  const std::vector<Query> seen = server.queries();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].source_port, seen[1].source_port);
}

TEST(EdnsQuery, NoFallbackWhereTheReplySpeaksEdnsOrAnswers) {
  struct Row {
    const char* name;
    Handler handler;
    int rcode;
    bool opt;
  };
  const Row rows[] = {
      // A server that knows EDNS and finds the question malformed says so
      // with an OPT record: that is its answer.
      {"FORMERR with OPT",
       [](const Query& q) { return reply(Reply::to(q).rcode(FORMERR).edns(1232)); }, FORMERR, true},
      {"SERVFAIL without OPT", [](const Query& q) { return reply(Reply::to(q).rcode(SERVFAIL)); },
       SERVFAIL, false},
      // A reply without OPT to a question with one is kept as it is.
      {"answer without OPT", [](const Query& q) { return reply(answer(q)); }, 0, false},
      {"BADVERS", [](const Query& q) { return reply(Reply::to(q).edns(1232, {}, 1)); }, 16, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeDnsServer server(row.handler);
    const dnsq::Reply reply = ask(server, with_edns(server));
    EXPECT_EQ(server.query_count(), 1u);
    EXPECT_EQ(reply.rcode, row.rcode);
    EXPECT_EQ(reply.edns.has_value(), row.opt);
    EXPECT_FALSE(reply.edns_fallback);
  }
}

// A second FORMERR after the plain query is the answer: one retry only.
TEST(EdnsQuery, FallsBackOnceOnly) {
  FakeDnsServer server([](const Query& q) { return reply(Reply::to(q).rcode(FORMERR)); });
  const dnsq::Reply reply = ask(server, with_edns(server));
  EXPECT_EQ(server.query_count(), 2u);
  EXPECT_EQ(reply.rcode, FORMERR);
  EXPECT_TRUE(reply.edns_fallback);
  EXPECT_EQ(dnsq::failure_of(reply), "malformed query");
}

// A lost datagram says nothing about EDNS (the 2019 flag day): silence is a
// time-out, with no second question.
TEST(EdnsQuery, ATimeOutNeverFallsBack) {
  FakeDnsServer server([](const Query&) { return std::vector<Send>{}; });
  EXPECT_DNS_ERROR(ask(server, with_edns(server, 0.3)), "no answer within 0.3s");
  EXPECT_EQ(server.query_count(), 1u);
}

// The retry draws on the deadline of the first send: a fallback that would
// end after it times out.
TEST(EdnsQuery, TheRetryKeepsTheFirstDeadline) {
  FakeDnsServer server([](const Query& q) {
    if (q.opt) return std::vector<Send>{{Reply::to(q).rcode(FORMERR).bytes(), 150ms}};
    return std::vector<Send>{{answer(q), 300ms}};
  });
  EXPECT_DNS_ERROR(ask(server, with_edns(server, 0.35)), "no answer within 0.35s");
  EXPECT_EQ(server.query_count(), 2u);
}

TEST(EdnsQuery, ThePlainQueryIsAskWithoutAnyOptRecord) {
  FakeDnsServer server([](const Query& q) { return reply(answer(q)); });
  dnsq::QueryOptions plain;
  plain.port = server.port();
  plain.timeout = 2.0;
  ask(server, plain);
  const std::vector<Query> seen = server.queries();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].opt);
  EXPECT_EQ(seen[0].bytes.size(), 12u + 14u + 4u);  // header, "example.test", type and class
}

}  // namespace
