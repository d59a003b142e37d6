// EDNS(0) on the wire: the OPT record a question carries (RFC 6891 6.1.2,
// with DO, NSID and client subnet), and what the client reads of a reply's:
// the extended RCODE, DO, extended errors, NSID and the subnet's scope. Golden
// packets come from the test-side builder, never from the client's encoder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "quorcore/dnsq.h"
#include "quorcore/dnsq/edns.h"
#include "quorcore/dnsq/message.h"
#include "tests/support/packet_builder.h"

namespace {

namespace dnsq = quorcore::dnsq;
using dnsq::detail::build_query;
using dnsq::detail::parse_whole;
using dnsq::detail::Reading;
using namespace dns_test;

constexpr std::uint16_t OK = 0x8180;  // QR, RD, RA, rcode 0
constexpr std::uint16_t RD = 0x0100;
constexpr std::uint16_t AD = 0x0020;
// Unlike the three above, this bit is not in the message header: it belongs to the flags inside
// the OPT record, so the rows hand it to opt_record.
constexpr std::uint16_t DO = EDNS_DO;

// The defaults give a question whose OPT record has no options, only the UDP size. Setting nsid
// asks for the server's identifier, which goes out as option 3 with no data.
dnsq::EdnsQuestion edns(bool dnssec_ok = false, bool nsid = false,
                        std::optional<dnsq::ClientSubnet> subnet = std::nullopt) {
  dnsq::EdnsQuestion e;
  e.dnssec_ok = dnssec_ok;
  e.nsid = nsid;
  e.subnet = std::move(subnet);
  return e;
}

// The address is stored as given, even when it is longer than the prefix needs. Cutting it and
// clearing the spare bits is left to build_query, which is what the subnet rows test.
dnsq::ClientSubnet subnet(std::uint16_t family, std::uint8_t prefix, dnsq::Bytes address) {
  dnsq::ClientSubnet s;
  s.family = family;
  s.source_prefix = prefix;
  s.address = std::move(address);
  return s;
}

struct QueryCase {
  // Also serves as the test's name, so it must be unique in its table and hold only letters,
  // digits and underscores, as GoogleTest requires.
  const char* label;
  dnsq::QueryOptions options;
  Bytes expected;  // after the question
  // The default has AD clear, while with() sets AD unless told otherwise; a row that uses with()
  // as it is must therefore state RD | AD.
  std::uint16_t flags = RD;
  std::uint16_t qclass = 1;
  // Counts the OPT record, so it is 0 in the rows that send none.
  std::uint16_t arcount = 1;
};
// GoogleTest finds this by argument-dependent lookup and prints the label when a row fails;
// without it the message would be a dump of the struct's bytes.
void PrintTo(const QueryCase& row, std::ostream* os) {
  *os << row.label;
}

// AD is a header bit and independent of EDNS: passing nullopt for e with ad left true gives a
// query with AD set and no OPT record.
dnsq::QueryOptions with(std::optional<dnsq::EdnsQuestion> e, bool ad = true) {
  dnsq::QueryOptions o;
  o.edns = std::move(e);
  o.authentic_data = ad;
  return o;
}

class BuildEdnsQuery : public testing::TestWithParam<QueryCase> {};

TEST_P(BuildEdnsQuery, AppendsOneOptRecord) {
  const QueryCase& c = GetParam();
  // The whole packet is compared, so a stray byte, a wrong count or a changed order of options
  // fails the row. Only the part after the question comes from the row itself.
  const Bytes expected = header(0x1234, c.flags, 1, 0, 0, c.arcount) +
                         question("example.test", 1, c.qclass) + c.expected;
  EXPECT_EQ(build_query("example.test", 1, 0x1234, c.options), expected);
}

// The class changes the question alone. An OPT record uses its class field for the UDP size, so
// the row expects the same 1232 record as a question of class IN.
dnsq::QueryOptions chaos() {
  dnsq::QueryOptions o = with(edns(), false);
  o.qclass = 3;
  return o;
}

// A subnet's address takes as many bytes as its prefix needs, rounded up: 24 bits give 3 bytes, 56
// give 7, 32 give 4 and 0 give none. For 20 bits, 3 bytes go out and the last keeps its upper 4
// bits, so 255 becomes 0xF0. With both options present, NSID comes before the subnet.
INSTANTIATE_TEST_SUITE_P(
    Table, BuildEdnsQuery,
    testing::Values(
        // The 31 bytes of ask's query: no OPT, AD clear, class IN.
        QueryCase{"Plain", with(std::nullopt, false), {}, RD, 1, 0},
        QueryCase{"AdAloneNeedsNoOpt", with(std::nullopt, true), {}, RD | AD, 1, 0},
        QueryCase{"SizeAndAd", with(edns()), opt_record(1232), RD | AD},
        QueryCase{"DnssecOk", with(edns(true)), opt_record(1232, {}, 0, 0, DO), RD | AD},
        QueryCase{"EmptyNsid", with(edns(false, true)), opt_record(1232, option(3, {})), RD | AD},
        QueryCase{"SubnetV4Slash24", with(edns(false, false, subnet(1, 24, {203, 0, 113, 77}))),
                  opt_record(1232, client_subnet(1, 24, 0, {203, 0, 113})), RD | AD},
        // RFC 7871 6: the bits beyond the prefix go out as zero.
        QueryCase{"SubnetV4Slash20ZeroesTheRest",
                  with(edns(false, false, subnet(1, 20, {198, 51, 255, 1}))),
                  opt_record(1232, client_subnet(1, 20, 0, {198, 51, 0xF0})), RD | AD},
        QueryCase{
            "SubnetV6Slash56",
            with(edns(false, false,
                      subnet(2, 56,
                             {0x20, 0x01, 0x0d, 0xb8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))),
            opt_record(1232, client_subnet(2, 56, 0, {0x20, 0x01, 0x0d, 0xb8, 1, 2, 3})), RD | AD},
        // RFC 7871 7.1.2: a prefix of 0 asks that no address be used.
        QueryCase{"SubnetSlash0", with(edns(false, false, subnet(1, 0, {192, 0, 2, 1}))),
                  opt_record(1232, client_subnet(1, 0, 0, {})), RD | AD},
        QueryCase{
            "NsidThenSubnetWithDo", with(edns(true, true, subnet(1, 32, {192, 0, 2, 1}))),
            opt_record(1232, option(3, {}) + client_subnet(1, 32, 0, {192, 0, 2, 1}), 0, 0, DO),
            RD | AD},
        QueryCase{"ChaosClass", chaos(), opt_record(1232), RD, 3}),
    [](const testing::TestParamInfo<QueryCase>& row) { return std::string(row.param.label); });

TEST(BuildEdnsQuery, PlainOptionsGiveTheOldBytes) {
  EXPECT_EQ(build_query("Example.com.", 28, 0xBEEF, dnsq::QueryOptions{}),
            build_query("Example.com.", 28, 0xBEEF));
  // 12 bytes of header, 13 of name (1+7, 1+3 and the closing zero) and 4 of type and class; the
  // trailing dot adds nothing. The fixed size is needed because the comparison above would still
  // pass if both calls grew alike.
  EXPECT_EQ(build_query("Example.com.", 28, 0xBEEF, dnsq::QueryOptions{}).size(), 29u);
}

// ---- Reading a reply's OPT record

struct OptCase {
  const char* label;
  // A whole packet, header included, since the counts and the header's rcode are part of what the
  // rows vary.
  Bytes reply;
  // What the reply's `edns` holds: the fields, or no OPT at all.
  bool has_opt = true;
  // The joined code: the OPT record's upper bits times 16 plus the header's lower four. Upper 1
  // with header 0 gives 16; upper 2 with header 3 gives 35.
  int rcode = 0;
  std::uint16_t udp_size = 1232;
  bool dnssec_ok = false;
  std::vector<dnsq::ExtendedError> errors = {};
  // Kept as text so that rows can write a literal; the test converts the reply's bytes. No value
  // means no NSID option, which differs from an empty one.
  std::optional<std::string> nsid = std::nullopt;
  std::optional<dnsq::ClientSubnet> subnet = std::nullopt;
  // Counts each option kept from the record, decoded or not. An extended error with one byte of
  // data is too short for its code, so it leaves errors empty but still counts as 1.
  std::size_t options = 0;
};
void PrintTo(const OptCase& row, std::ostream* os) {
  *os << row.label;
}

const Bytes Q = question("example.test", 1);
// The owner name is a compression pointer to offset 12, the first byte after the header, where Q's
// name begins. A1 is therefore valid only in a packet that puts Q straight after the header.
const Bytes A1 = record(pointer(12), 1, a("192.0.2.1"), 60);

// The additional count is fixed at 1, so opt must be exactly one record; rows with more, or with a
// count that is wrong on purpose, build their own header. The low four bits of flags are the
// header's rcode, as in OK | 2.
Bytes with_opt(std::uint16_t flags, const Bytes& opt) {
  return header(7, flags, 1, 1, 0, 1) + Q + A1 + opt;
}

// A subnet as a reply carries it: the scope says how many bits of the address the answer holds
// for. With source 24 and scope 16, three address bytes are still expected, since their number
// follows the source prefix.
dnsq::ClientSubnet echoed(std::uint16_t family, std::uint8_t source, std::uint8_t scope,
                          dnsq::Bytes address) {
  dnsq::ClientSubnet s = subnet(family, source, std::move(address));
  s.scope_prefix = scope;
  return s;
}

class ReadOpt : public testing::TestWithParam<OptCase> {};

TEST_P(ReadOpt, KeepsWhatTheOptRecordSays) {
  const OptCase& c = GetParam();
  dnsq::Reply reply;
  Reading reading;
  reading.edns = true;
  // Damage in an option or in the additional section must not spoil the answer, so even those rows
  // expect no fault.
  ASSERT_EQ(parse_whole(c.reply, reply, reading), dnsq::detail::Fault::none);
  EXPECT_EQ(reply.rcode, c.rcode);
  ASSERT_EQ(reply.edns.has_value(), c.has_opt);
  // Leaves before the lines below, which dereference edns.
  if (!c.has_opt) return;
  EXPECT_EQ(reply.edns->udp_size, c.udp_size);
  EXPECT_EQ(reply.edns->dnssec_ok, c.dnssec_ok);
  EXPECT_EQ(reply.edns->errors, c.errors);
  std::optional<std::string> nsid;
  if (reply.edns->nsid) nsid = std::string(reply.edns->nsid->begin(), reply.edns->nsid->end());
  EXPECT_EQ(nsid, c.nsid);
  EXPECT_EQ(reply.edns->subnet, c.subnet);
  EXPECT_EQ(reply.edns->options.size(), c.options);
}

// Malformed subnets stay undecoded: family 1 allows at most 32 bits, so 33 is refused, and a
// prefix of 8 needs one byte, so two are too many. In OptionPastTheRecordEndsTheList the last
// option claims 9 bytes where 2 remain, so only the NSID counts. SecondOptIgnored gives its second
// OPT an upper rcode of 1, which would turn the expected 0 into 16. The NUL row passes a length of
// 4 because a plain literal would end before the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadOpt,
    testing::Values(
        OptCase{"NoOpt", header(7, OK, 1, 1) + Q + A1, false},
        OptCase{"BareOpt", with_opt(OK, opt_record(1232)), true},
        OptCase{"ServerSizeAndDo", with_opt(OK, opt_record(4096, {}, 0, 0, DO)), true, 0, 4096,
                true},
        // RFC 6891 6.1.3: BADVERS is 16, the upper bits in the OPT record.
        OptCase{"ExtendedRcodeBadvers", with_opt(OK, opt_record(1232, {}, 1)), true, 16},
        OptCase{"ExtendedBitsJoinTheHeaders", with_opt(OK | 3, opt_record(1232, {}, 2)), true, 35},
        OptCase{"ExtendedErrorWithText",
                with_opt(OK | 2, opt_record(1232, extended_error(6, "validation failure"))),
                true,
                2,
                1232,
                false,
                {{6, "validation failure"}},
                std::nullopt,
                std::nullopt,
                1},
        OptCase{"ExtendedErrorWithoutText",
                with_opt(OK | 2, opt_record(1232, extended_error(9))),
                true,
                2,
                1232,
                false,
                {{9, ""}},
                std::nullopt,
                std::nullopt,
                1},
        OptCase{"TwoExtendedErrorsInOrder",
                with_opt(OK | 2, opt_record(1232, extended_error(9, "a") + extended_error(6, "b"))),
                true,
                2,
                1232,
                false,
                {{9, "a"}, {6, "b"}},
                std::nullopt,
                std::nullopt,
                2},
        OptCase{"ExtendedErrorTrailingNulDropped",
                with_opt(OK, opt_record(1232, extended_error(3, std::string_view("old\0", 4)))),
                true,
                0,
                1232,
                false,
                {{3, "old"}},
                std::nullopt,
                std::nullopt,
                1},
        OptCase{"ExtendedErrorTextRepaired",
                with_opt(OK, opt_record(1232, extended_error(0, "a\xFF"))),
                true,
                0,
                1232,
                false,
                {{0, "a\xEF\xBF\xBD"}},
                std::nullopt,
                std::nullopt,
                1},
        OptCase{"ExtendedErrorTooShortKeptUndecoded",
                with_opt(OK, opt_record(1232, option(15, {0}))),
                true,
                0,
                1232,
                false,
                {},
                std::nullopt,
                std::nullopt,
                1},
        OptCase{"UnknownCodeBeyondTheTable",
                with_opt(OK | 2, opt_record(1232, extended_error(4000, "x"))),
                true,
                2,
                1232,
                false,
                {{4000, "x"}},
                std::nullopt,
                std::nullopt,
                1},
        OptCase{"Nsid",
                with_opt(OK, opt_record(1232, nsid_option("ns1.prop"))),
                true,
                0,
                1232,
                false,
                {},
                "ns1.prop",
                std::nullopt,
                1},
        OptCase{"SubnetWithScope",
                with_opt(OK, opt_record(1232, client_subnet(1, 24, 16, {203, 0, 113}))),
                true,
                0,
                1232,
                false,
                {},
                std::nullopt,
                echoed(1, 24, 16, {203, 0, 113}),
                1},
        OptCase{"SubnetOfUnknownFamilyUndecoded",
                with_opt(OK, opt_record(1232, client_subnet(3, 24, 16, {203, 0, 113}))),
                true,
                0,
                1232,
                false,
                {},
                std::nullopt,
                std::nullopt,
                1},
        OptCase{"SubnetAddressLongerThanPrefixUndecoded",
                with_opt(OK, opt_record(1232, client_subnet(1, 8, 8, {203, 0}))),
                true,
                0,
                1232,
                false,
                {},
                std::nullopt,
                std::nullopt,
                1},
        OptCase{"SubnetPrefixBeyondFamilyUndecoded",
                with_opt(OK, opt_record(1232, client_subnet(1, 33, 0, {1, 2, 3, 4, 5}))),
                true,
                0,
                1232,
                false,
                {},
                std::nullopt,
                std::nullopt,
                1},
        // The option list ends where an option runs past the record; what
        // came before stands.
        OptCase{"OptionPastTheRecordEndsTheList",
                with_opt(OK, opt_record(1232, nsid_option("a") + u16(15) + u16(9) + u16(6))),
                true,
                0,
                1232,
                false,
                {},
                "a",
                std::nullopt,
                1},
        OptCase{"OptAfterGlue",
                header(7, OK, 1, 1, 0, 2) + Q + A1 +
                    record(name("ns.example"), 1, a("192.0.2.53")) +
                    opt_record(1232, extended_error(3)),
                true,
                0,
                1232,
                false,
                {{3, ""}},
                std::nullopt,
                std::nullopt,
                1},
        // Only the first OPT counts (RFC 6891 6.1.1 allows one).
        OptCase{"SecondOptIgnored",
                header(7, OK, 1, 1, 0, 2) + Q + A1 + opt_record(1232, nsid_option("first")) +
                    opt_record(512, nsid_option("second"), 1),
                true,
                0,
                1232,
                false,
                {},
                "first",
                std::nullopt,
                1},
        // A fault in the additional section only leaves the OPT out.
        OptCase{"ArcountPastTheDatagram", header(7, OK, 1, 1, 0, 3) + Q + A1 + opt_record(1232),
                true},
        OptCase{
            "OptCutShort",
            header(7, OK, 1, 1, 0, 1) + Q + A1 + record_header(name(""), 41, 20, 0, 1232) + u16(3),
            false}),
    [](const testing::TestParamInfo<OptCase>& row) { return std::string(row.param.label); });

// The same packet read with edns set would give rcode 16 and one extended error. With the default
// Reading the OPT record is passed over and the answer is still read.
TEST(ReadOpt, ReadOnlyForAQuestionThatCarriedOne) {
  const Bytes reply = with_opt(OK, opt_record(1232, extended_error(6), 1));
  dnsq::Reply plain;
  ASSERT_EQ(parse_whole(reply, plain), dnsq::detail::Fault::none);
  EXPECT_FALSE(plain.edns);
  EXPECT_EQ(plain.rcode, 0);  // the OPT's upper bits are not the header's
  ASSERT_EQ(plain.answers.size(), 1u);
}

TEST(ReadOpt, AuthenticDataAndRecordDataRead) {
  // The second record sits in the authority section, so the test covers data kept outside the
  // answers as well.
  const Bytes reply = header(7, OK | AD, 1, 1, 1) + Q + A1 +
                      record(name("example.test"), 46, u16(1) + u8(13) + name("example.test"));
  dnsq::Reply out;
  Reading reading;
  // Only the record data is asked for; AD comes from the header and needs no option.
  reading.record_data = true;
  ASSERT_EQ(parse_whole(reply, out, reading), dnsq::detail::Fault::none);
  EXPECT_TRUE(out.authentic_data);
  ASSERT_EQ(out.answers.size(), 1u);
  EXPECT_EQ(out.answers[0].data, (dnsq::Bytes{192, 0, 2, 1}));
  ASSERT_EQ(out.authority.size(), 1u);
  EXPECT_EQ(out.authority[0].data, dnsq::Bytes(u16(1) + u8(13) + name("example.test")));
  // Without being asked, no bytes are kept.
  ASSERT_EQ(parse_whole(reply, out), dnsq::detail::Fault::none);
  // The same Reply is parsed into twice, so this also shows that the second call replaces the
  // first one's answers instead of adding to them.
  EXPECT_TRUE(out.answers[0].data.empty());
}

TEST(ExtendedErrors, TableNamesEveryCodeOfTheRegistry) {
  // Asserted, not just expected, because the next lines dereference the pointer.
  ASSERT_NE(dnsq::extended_error_code(6), nullptr);
  EXPECT_EQ(dnsq::extended_error_code(6)->name, "DNSSEC Bogus");
  EXPECT_EQ(dnsq::extended_error_code(6)->phrase, "DNSSEC bogus");
  EXPECT_EQ(dnsq::extended_error_code(29)->name, "Synthesized");
  // 29 is the last code in the table; a code beyond it gives a null pointer, which callers must
  // test for. Reading a reply does not depend on the table: the row with code 4000 keeps both code
  // and text.
  EXPECT_EQ(dnsq::extended_error_code(30), nullptr);
  std::vector<std::uint16_t> dnssec;
  for (const dnsq::ExtendedErrorCode& e : dnsq::EXTENDED_ERRORS)
    if (e.dnssec) dnssec.push_back(e.code);
  // The comparison includes order, so the table has to list these codes in ascending order, and a
  // new entry marked dnssec has to be added here too.
  EXPECT_EQ(dnssec, (std::vector<std::uint16_t>{1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 25, 27}));
}

}  // namespace
