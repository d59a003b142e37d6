/*
 * Checks how queries are built, how record types and response codes map to numbers and text, and
 * how whole replies are turned into records or errors. Packets are put together from small
 * byte-building helpers, so each expected layout can be read from its expression. The reply cases
 * form one table that drives a single parameterised test: a row holds either the records to be
 * returned or the message of the DnsError. The rows share a question and two address records,
 * whose sizes fix the offsets that compression pointers use.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "quorcore/dnsq/message.h"
#include "tests/quorcore/dnsq/expect_dns_error.h"
#include "tests/support/packet_builder.h"

namespace {

using quorcore::dnsq::Record;
using quorcore::dnsq::detail::build_query;
using quorcore::dnsq::detail::parse_reply;
using quorcore::dnsq::detail::timeout_message;
using quorcore::dnsq::detail::type_number;
using namespace dns_test;

constexpr std::uint16_t OK = 0x8180;  // QR, RD, RA, rcode 0

TEST(BuildQuery, IsHeaderNameTypeAndClassOnly) {
  // The final dot is dropped while the capital E is kept. Flags 0x0100 set only RD, and the counts
  // say one question and no answers; 28 is AAAA and class 1 is IN.
  const Bytes expected = header(0xBEEF, 0x0100, 1, 0) + name("Example.com") + u16(28) + u16(1);
  EXPECT_EQ(build_query("Example.com.", 28, 0xBEEF), expected);
}

TEST(BuildQuery, BadLabelPassesThrough) {
  // The empty label between the two dots is refused by name encoding, and the error reaches the
  // caller of build_query unchanged.
  EXPECT_DNS_ERROR(build_query("a..b", 1, 1), "bad label in a..b");
}

TEST(TypeNumber, MatchesAfterUpperCasingAndKeepsCallersSpellingInError) {
  EXPECT_EQ(type_number("A"), 1);
  EXPECT_EQ(type_number("aaaa"), 28);
  EXPECT_EQ(type_number("cAa"), 257);
  EXPECT_EQ(type_number("srv"), 33);
  EXPECT_EQ(type_number("cdnskey"), 60);
  EXPECT_DNS_ERROR(type_number("Spf"), "unsupported record type Spf");
  EXPECT_DNS_ERROR(type_number(""), "unsupported record type ");
  // Blanks are not trimmed, so the expected message has two spaces: its own and the one passed in.
  EXPECT_DNS_ERROR(type_number(" A"), "unsupported record type  A");
}

// RFC 3597 5: any type by its number, whether the client has a name for it
// or not.
TEST(TypeNumber, ReadsTypeAndADecimalNumber) {
  // Leading zeros are accepted, and the range is all of 16 bits, 0 to 65535. TYPE99 works although
  // type_name has no name for 99.
  const std::pair<const char*, int> numbers[] = {
      {"TYPE0", 0},
      {"TYPE1", 1},
      {"type65", 65},
      {"Type65280", 65280},
      {"TYPE65535", 65535},
      {"TYPE0065", 65},
      {"TYPE99", 99},
      // Upper-cased by the Unicode rules as names are: nothing beyond ASCII
      // turns into these letters or digits, so this is ASCII's case folding.
      {"tYpE257", 257},
  };
  for (const auto& [text, number] : numbers) {
    SCOPED_TRACE(text);
    EXPECT_EQ(type_number(text), number);
    EXPECT_EQ(quorcore::dnsq::type_number_of(text), number);
  }
  // Refused are a missing number, 65536 as the first value out of range, a number too long for any
  // built-in integer, signs, blanks, stray letters and non-ASCII digits such as U+0661. The
  // throwing and the optional-returning function must agree on each text.
  for (const char* text :
       {"TYPE", "TYPE65536", "TYPE99999999999999999999", "TYPE-1", "TYPE+1", "TYPE 1", "TYPE1 ",
        "TYPE1a", "TYPEx1", "TYP1", "\u0661TYPE1", "TYPE\u0661", "AXFR"}) {
    SCOPED_TRACE(text);
    EXPECT_DNS_ERROR(type_number(text), std::string("unsupported record type ") + text);
    EXPECT_EQ(quorcore::dnsq::type_number_of(text), std::nullopt);
  }
}

TEST(TypeText, IsTheNameOrTypeAndTheNumber) {
  EXPECT_EQ(quorcore::dnsq::type_text(1), "A");
  EXPECT_EQ(quorcore::dnsq::type_text(65), "HTTPS");
  EXPECT_EQ(quorcore::dnsq::type_text(0), "TYPE0");
  EXPECT_EQ(quorcore::dnsq::type_text(65280), "TYPE65280");
  // Text made for an unnamed type must read back as the same number, here at the top of the range.
  EXPECT_EQ(type_number(quorcore::dnsq::type_text(65535)), 65535);
}

TEST(Types, TablesFollowTheDescriptors) {
  using quorcore::dnsq::BY_NUMBER;
  using quorcore::dnsq::TYPES;
  // The comparison covers order as well as content. TYPES is not sorted by number (CAA, 257,
  // stands before DS, 43), whereas BY_NUMBER must be.
  const std::vector<std::pair<std::string_view, std::uint16_t>> expected{
      {"A", 1},     {"NS", 2},      {"CNAME", 5},  {"SOA", 6},      {"PTR", 12},
      {"MX", 15},   {"TXT", 16},    {"AAAA", 28},  {"SRV", 33},     {"CAA", 257},
      {"DS", 43},   {"DNSKEY", 48}, {"CDS", 59},   {"CDNSKEY", 60}, {"HTTPS", 65},
      {"SVCB", 64}, {"TLSA", 52},   {"NAPTR", 35}, {"SSHFP", 44}};
  EXPECT_EQ(std::vector(TYPES.begin(), TYPES.end()), expected);
  for (std::size_t i = 0; i < BY_NUMBER.size(); ++i) {
    SCOPED_TRACE(BY_NUMBER[i].second);
    if (i > 0) {
      // Strictly less, so a number listed twice fails as well as one out of order.
      EXPECT_LT(BY_NUMBER[i - 1].first, BY_NUMBER[i].first);
    }
    EXPECT_EQ(type_number(BY_NUMBER[i].second), BY_NUMBER[i].first);
    // Each known type must be reachable both by its name and by its TYPE form, for example MX and
    // TYPE15, with the same result.
    EXPECT_EQ(type_number("TYPE" + std::to_string(BY_NUMBER[i].first)), BY_NUMBER[i].first);
    EXPECT_EQ(quorcore::dnsq::type_name(BY_NUMBER[i].first), BY_NUMBER[i].second);
  }
  // 99 is a valid type number without a name, while -1 lies outside the range; both give no value
  // rather than an error.
  EXPECT_EQ(quorcore::dnsq::type_name(99), std::nullopt);
  EXPECT_EQ(quorcore::dnsq::type_name(-1), std::nullopt);
}

TEST(TimeoutMessage, UsesGeneralNumberForm) {
  // Six significant digits without trailing zeros: 4.0 prints as 4 and 1234567 rounds to
  // 1.23457e+06. 100000 still has six digits and stays in plain form, while 0.00001 is small
  // enough to switch to an exponent.
  const std::pair<double, const char*> cases[] = {
      {4, "no answer within 4s"},
      {4.0, "no answer within 4s"},
      {2.5, "no answer within 2.5s"},
      {0.3, "no answer within 0.3s"},
      {1234567, "no answer within 1.23457e+06s"},
      {0.00001, "no answer within 1e-05s"},
      {100000, "no answer within 100000s"},
  };
  for (const auto& [timeout, message] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(timeout_message(timeout), message);
  }
}

TEST(RcodeMessage, NamesKnownCodesAndNumbersTheRest) {
  EXPECT_EQ(quorcore::dnsq::rcode_message(2), "resolver failed");
  EXPECT_EQ(quorcore::dnsq::rcode_message(9), "rcode 9");
  // The failing codes with messages of their own, in order, and no other.
  const std::vector<std::pair<int, std::string_view>> failing{{1, "malformed query"},
                                                              {2, "resolver failed"},
                                                              {3, "no such domain"},
                                                              {4, "not supported"},
                                                              {5, "refused"}};
  EXPECT_EQ(std::vector(quorcore::dnsq::RCODE.begin(), quorcore::dnsq::RCODE.end()), failing);
  EXPECT_EQ(quorcore::dnsq::rcode_name(3), "NXDOMAIN");
  // Code 16 has a name although RCODE holds no message for it, so the name lookup covers more than
  // that table. A code without a name is written as RCODE and its number.
  EXPECT_EQ(quorcore::dnsq::rcode_name(16), "BADVERS");
  EXPECT_EQ(quorcore::dnsq::rcode_name(12), "RCODE12");
  // Evaluated during compilation, so both lookups must remain usable in constant expressions; a
  // wrong value stops the build instead of failing a test.
  static_assert(quorcore::dnsq::rcode_number("SERVFAIL") == 2);
  static_assert(quorcore::dnsq::type_constant("AAAA") == 28);
}

// A type of its own keeps an expected failure distinct from expected records in the variant below.
struct Error {
  const char* message;
};

struct ReplyCase {
  const char* label;
  Bytes reply;
  std::variant<std::vector<Record>, Error> expected;
};
// CTest lists each row by its name rather than by its bytes.
void PrintTo(const ReplyCase& row, std::ostream* os) {
  *os << row.label;
}

class ParseReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(ParseReply, GivesRecordsOrFails) {
  const ReplyCase& c = GetParam();
  // get_if gives null when the row holds the other alternative, which leaves Error as the one that
  // std::get can take.
  if (const auto* records = std::get_if<std::vector<Record>>(&c.expected)) {
    EXPECT_EQ(parse_reply(c.reply), *records);
  } else {
    EXPECT_DNS_ERROR(parse_reply(c.reply), std::get<Error>(c.expected).message);
  }
}

const Bytes Q = question("example.com", 1);
// Offset 12 is the first byte after the fixed DNS header, so this pointer holds only in packets
// that put the question directly there.
const Bytes OWNER = pointer(12);  // the question's name
// Takes 16 bytes: 2 for the owner pointer, 10 of fixed fields and 4 of address. Q fills offsets 12
// to 28, so A1 placed after it fills 29 to 44, and the next record starts at 45. The pointer(45)
// in the owner-loop row therefore points at itself.
const Bytes A1 = record(OWNER, 1, a("192.0.2.1"), 60);
const Bytes A2 = record(OWNER, 1, a("192.0.2.2"), 70);

// Gives a braced list the type vector<Record>, so the variant takes its records alternative; an
// empty list means a successful reply without records.
std::vector<Record> texts(std::initializer_list<Record> records) {
  return records;
}

// Truncation (0x0200) is reported ahead of any response code. Damage to a name or the fixed fields
// fails the whole reply, even after good answers, but unreadable record data loses just that
// record: the MX row points to 0x3FFF, past the end, and both addresses survive. The next record
// is found from the stated data length, so the two 0xFF bytes after the alias are skipped. A
// length of 50 with four bytes present still yields "abc". Rows that pass no TTL to record()
// expect 300.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseReply,
    testing::Values(
        ReplyCase{"TwoAnswersWithTtls", header(1, OK, 1, 2) + Q + A1 + A2,
                  texts({{"192.0.2.1", 60}, {"192.0.2.2", 70}})},
        ReplyCase{"EmptyAnswer", header(1, OK, 1, 0) + Q, texts({})},
        ReplyCase{"HeaderOnly", header(1, OK, 0, 0), texts({})},
        ReplyCase{"Malformed", header(1, OK | 1, 1, 0) + Q, Error{"malformed query"}},
        ReplyCase{"ServFail", header(1, OK | 2, 1, 0) + Q, Error{"resolver failed"}},
        ReplyCase{"NxDomain", header(1, OK | 3, 1, 0) + Q, Error{"no such domain"}},
        ReplyCase{"NotImp", header(1, OK | 4, 1, 0) + Q, Error{"not supported"}},
        ReplyCase{"Refused", header(1, OK | 5, 1, 0) + Q, Error{"refused"}},
        ReplyCase{"Rcode9", header(1, OK | 9, 1, 0) + Q, Error{"rcode 9"}},
        ReplyCase{"TruncatedWinsOverAnswers", header(1, OK | 0x0200, 1, 1) + Q + A1,
                  Error{"reply truncated (needs TCP)"}},
        ReplyCase{"TruncatedWinsOverRcode", header(1, OK | 0x0200 | 2, 1, 0) + Q,
                  Error{"reply truncated (needs TCP)"}},
        ReplyCase{"ElevenBytes", Bytes(11, 0), Error{"short reply"}},
        ReplyCase{"OtherQuestionAccepted", header(1, OK, 1, 1) + question("other.test", 16) + A1,
                  texts({{"192.0.2.1", 60}})},
        ReplyCase{"FlagsNotLookedAt", header(1, 0x7800, 1, 1) + Q + A1, texts({{"192.0.2.1", 60}})},
        ReplyCase{"AncountBeyondDatagram", header(1, OK, 1, 3) + Q + A1 + A2,
                  Error{"truncated name"}},
        ReplyCase{"AncountReadsAuthorityAsAnswers",
                  header(1, OK, 1, 2, 1) + Q + A1 + record(OWNER, 2, name("ns.example"), 80),
                  texts({{"192.0.2.1", 60}, {"ns.example", 80}})},
        ReplyCase{"AnswerCutInFixedFields",
                  header(1, OK, 1, 1) + Q + OWNER + u16(1) + u16(1) + u16(0),
                  Error{"truncated record"}},
        ReplyCase{"QuestionCutInTypeAndClass", header(1, OK, 1, 0) + name("example.com") + u16(1),
                  Error{"truncated record"}},
        ReplyCase{"QuestionNameLoops", header(1, OK, 1, 0) + pointer(12) + u32(0),
                  Error{"compression loop"}},
        ReplyCase{"OwnerNameLoopDiscardsEarlierAnswers", header(1, OK, 1, 2) + Q + A1 + pointer(45),
                  Error{"compression loop"}},
        ReplyCase{"UnreadableDataDropsOnlyThatRecord",
                  header(1, OK, 1, 3) + Q + A1 + record(OWNER, 15, u16(1) + pointer(0x3FFF)) + A2,
                  texts({{"192.0.2.1", 60}, {"192.0.2.2", 70}})},
        ReplyCase{"RdlengthMovesOnWhateverTheRenderRead",
                  header(1, OK, 1, 2) + Q +
                      record(OWNER, 5, name("alias.example") + Bytes{0xFF, 0xFF}) + A1,
                  texts({{"alias.example", 300}, {"192.0.2.1", 60}})},
        ReplyCase{"RecordDataCutByDatagram",
                  header(1, OK, 1, 1) + Q + record_header(OWNER, 16, 50) + txt({"abc"}),
                  texts({{"abc", 300}})},
        ReplyCase{"CnameThenAddress",
                  header(1, OK, 1, 2) + Q + record(OWNER, 5, name("target.example")) +
                      record(name("target.example"), 1, a("198.51.100.7")),
                  texts({{"target.example", 300}, {"198.51.100.7", 300}})}),
    [](const testing::TestParamInfo<ReplyCase>& row) { return std::string(row.param.label); });

}  // namespace
