/*
 * Checks how record data turns into text, or into an error, with tables of small datagrams built
 * by hand. One table runs through two tests: the first compares _rdata with the expected result,
 * and the second compares _rdata_readable with the same result unless the row gives a text of its
 * own. A second table holds SRV records, whose expected values are for _rdata_readable alone.
 * Unlike a string, an Error in a row means that the call must throw a DnsError with that message.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>

#include "quorcore/dnsq.h"
#include "tests/quorcore/dnsq/expect_dns_error.h"
#include "tests/support/packet_builder.h"

namespace {

using quorcore::dnsq::_rdata;
using quorcore::dnsq::_rdata_readable;
using namespace dns_test;

// A type of its own, so that the variant in a row tells a message that must be thrown from a text
// that must be returned.
struct Error {
  const char* message;
};

struct RdataCase {
  const char* label;
  // Stands for the datagram. Compression pointers are offsets into it, so a row with a pointer may
  // put the name it refers to in front of the record.
  Bytes buf;
  std::size_t pos;
  // What the record claims, not what buf holds. HexTakesOnlyHeldBytes claims 300 bytes, has 2, and
  // shows those 2.
  std::size_t length;
  int rtype;
  // The result of _rdata; in the rows of ReadableSrv it is that of _rdata_readable.
  std::variant<std::string, Error> expected;
  // What _rdata_readable gives where it differs from _rdata.
  const char* readable = nullptr;
};
// CTest lists each row by its name rather than by its bytes.
void PrintTo(const RdataCase& row, std::ostream* os) {
  *os << row.label;
}

// Record data at offset 0 whose length is exactly `data`'s size.
RdataCase whole(const char* label, int rtype, const Bytes& data,
                std::variant<std::string, Error> expected, const char* readable = nullptr) {
  // Pointers in data count from its first byte, as it starts at offset 0: pointer(2) behind the
  // two bytes of an MX preference points to itself, which gives the compression loop.
  return {label, data, 0, data.size(), rtype, std::move(expected), readable};
}

class Rdata : public testing::TestWithParam<RdataCase> {};

TEST_P(Rdata, RendersOrFails) {
  const RdataCase& c = GetParam();
  // get_if returns null when the row holds an Error, and the else branch then expects the
  // exception.
  if (const auto* text = std::get_if<std::string>(&c.expected)) {
    EXPECT_EQ(_rdata(c.buf, c.pos, c.length, c.rtype), *text);
  } else {
    EXPECT_DNS_ERROR(_rdata(c.buf, c.pos, c.length, c.rtype), std::get<Error>(c.expected).message);
  }
}

// 4 bytes of prefix, 8 of zeros and 4 at the end make the 16. The expected text drops the leading
// zeros of a group, 000f becoming f, but keeps the four zero groups instead of writing "::".
const Bytes V6 = u16(0x2001) + u16(0x0db8) + Bytes(8, 0) + u16(0x0100) + u16(0x000f);
// An SOA: MNAME at 0, RNAME compressed against it, then the five numbers.
const Bytes SOA = name("ns.example") + labels("hostmaster") + pointer(3) + u32(2024010101) +
                  u32(7200) + u32(3600) + u32(1209600) + u32(300);

// The readable form differs only where _rdata shows hexadecimal: every
// other row renders, or fails, exactly as _rdata does.
TEST_P(Rdata, ReadableFormDiffersOnlyFromHexadecimal) {
  const RdataCase& c = GetParam();
  // The row's own readable text comes first, because expected then holds the hexadecimal that only
  // _rdata gives.
  if (c.readable != nullptr) {
    EXPECT_EQ(_rdata_readable(c.buf, c.pos, c.length, c.rtype), c.readable);
  } else if (const auto* text = std::get_if<std::string>(&c.expected)) {
    EXPECT_EQ(_rdata_readable(c.buf, c.pos, c.length, c.rtype), *text);
  } else {
    // For these types a failure stays a failure in the readable form too; it does not fall back to
    // the generic form.
    EXPECT_DNS_ERROR(_rdata_readable(c.buf, c.pos, c.length, c.rtype),
                     std::get<Error>(c.expected).message);
  }
}

// Lengths matter here. TXT strings stop at the end of the record or of the datagram, whichever
// comes first: a string that claims 5 bytes in a record of 3 gives "ab". Names don't stop at the
// record, so PtrReadsPastLength claims 1 byte and still gives host.example. In
// CnameFollowsCompression the name in front fills 13 bytes, and the record's 6 are the label www
// and a pointer to 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Rdata,
    testing::Values(
        whole("A", 1, {192, 0, 2, 1}, "192.0.2.1"),
        whole("AFiveBytesIsHex", 1, {1, 2, 3, 4, 5}, "0102030405", "\\# 5 0102030405"),
        RdataCase{"ACutAfterTwoBytes", {10, 20}, 0, 4, 1, "10.20"},
        RdataCase{"ACutBeforeFirstByte", {9, 9}, 2, 4, 1, ""},
        whole("AaaaGroupsNotShortened", 28, V6, "2001:db8:0:0:0:0:100:f"),
        whole("AaaaFifteenBytesIsHex", 28, Bytes(15, 0xAB), "ababababababababababababababab",
              "\\# 15 ABABABABABABABABABABABABABABAB"),
        RdataCase{"AaaaCutShort", Bytes(10, 1), 0, 16, 28, Error{"truncated record"}},
        whole("TxtTwoStrings", 16, txt({"v=spf1 ", "-all"}), "v=spf1 -all"),
        whole("TxtEmptyData", 16, {}, ""), whole("TxtEmptyString", 16, {0}, ""),
        whole("TxtUtf8SplitAcrossStrings", 16, {1, 0xC3, 1, 0xBC}, "\uFFFD\uFFFD"),
        whole("TxtUtf8WholeInOneString", 16, {2, 0xC3, 0xBC}, "\u00fc"),
        whole("TxtIllFormedSubparts", 16, {3, 0xE2, 0x82, 0x41}, "\uFFFDA"),
        whole("TxtByteOrderMarkKept", 16, {3, 0xEF, 0xBB, 0xBF}, "\uFEFF"),
        RdataCase{"TxtStringStopsAtRecordEnd", {5, 'a', 'b', 'c', 'd', 'e'}, 0, 3, 16, "ab"},
        RdataCase{"TxtStringStopsAtDatagramEnd", {5, 'a', 'b'}, 0, 40, 16, "ab"},
        whole("Mx", 15, mx(10, "mail.example"), "10 mail.example"),
        whole("NullMx", 15, mx(0, ""), "0 "),
        RdataCase{"MxPreferenceCut", {0}, 0, 3, 15, Error{"truncated record"}},
        whole("MxNameLoop", 15, u16(5) + pointer(2), Error{"compression loop"}),
        RdataCase{"CnameFollowsCompression", name("example.com") + labels("www") + pointer(0), 13,
                  6, 5, "www.example.com"},
        whole("NsNameCut", 2, {3, 'n', 's'}, Error{"truncated name"}),
        RdataCase{"PtrReadsPastLength", name("host.example"), 0, 1, 12, "host.example"},
        whole("Soa", 6, SOA, "ns.example hostmaster.example 2024010101"),
        RdataCase{"SoaSerialCut", name("a") + name("b") + Bytes{1, 2}, 0, 10, 6,
                  Error{"truncated record"}},
        whole("CaaIssue", 257, Bytes{0, 5} + raw("issue") + raw("letsencrypt.org"),
              "0 issue \"letsencrypt.org\""),
        whole("CaaCriticalFlag", 257, Bytes{128, 3} + raw("iodef"), "128 iod \"ef\""),
        whole("CaaQuoteAndHighByte", 257, Bytes{0, 3} + raw("tag") + Bytes{'a', '"', 0xE9},
              "0 tag \"a\"\uFFFD\""),
        RdataCase{"CaaTagStopsAtRecordEnd", Bytes{0, 9} + raw("issuer-beyond"), 0, 5, 257,
                  "0 iss \"\""},
        whole("CaaNoTagLength", 257, {0}, Error{"truncated record"}),
        whole("SrvIsHex", 33, u16(10) + u16(5) + u16(443) + name("a"), "000a000501bb016100",
              "10 5 443 a"),
        // The types after CAA, as ask shows them; their readable forms have
        // tables of their own.
        whole("DsIsHex", 43, u16(2371) + u8(13) + u8(2) + Bytes{0xAB}, "09430d02ab",
              "2371 13 2 AB"),
        whole("HttpsIsHex", 65, u16(1) + name(""), "000100", "1 ."),
        whole("UnknownTypeIsHex", 99, {0x00, 0xFF, 0x10}, "00ff10", "\\# 3 00FF10"),
        whole("UnknownTypeWithoutData", 65280, {}, "", "\\# 0"),
        RdataCase{"HexTakesOnlyHeldBytes", {0xDE, 0xAD}, 0, 300, 99, "dead", "\\# 2 DEAD"}),
    [](const testing::TestParamInfo<RdataCase>& row) { return std::string(row.param.label); });

// Kept apart from Rdata because these rows expect the readable text, while _rdata shows SRV as
// hexadecimal and would fail them.
class ReadableSrv : public testing::TestWithParam<RdataCase> {};

TEST_P(ReadableSrv, ShowsPriorityWeightPortAndTarget) {
  const RdataCase& c = GetParam();
  if (const auto* text = std::get_if<std::string>(&c.expected)) {
    EXPECT_EQ(_rdata_readable(c.buf, c.pos, c.length, c.rtype), *text);
  } else {
    // A broken SRV record throws, whether its port is cut or its target loops.
    EXPECT_DNS_ERROR(_rdata_readable(c.buf, c.pos, c.length, c.rtype),
                     std::get<Error>(c.expected).message);
  }
}

// A root target shows as nothing after the last blank, as in "0 0 0 ". SrvPortCut holds 5 of the 6
// bytes that the three numbers need. In SrvTargetLoop the pointer stands at offset 6, right after
// them, and points to itself.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadableSrv,
    testing::Values(
        whole("Srv", 33, u16(10) + u16(5) + u16(5060) + name("sip.example"),
              "10 5 5060 sip.example"),
        whole("SrvRootTargetMeansNoService", 33, u16(0) + u16(0) + u16(0) + name(""), "0 0 0 "),
        RdataCase{
            "SrvTargetCompressed",
            name("example.com") + u16(1) + u16(2) + u16(443) + labels("_https._tcp") + pointer(0),
            13, 17, 33, "1 2 443 _https._tcp.example.com"},
        whole("SrvMaxima", 33, u16(65535) + u16(65535) + u16(65535) + name("a"),
              "65535 65535 65535 a"),
        RdataCase{"SrvPortCut", u16(1) + u16(2) + u8(1), 0, 5, 33, Error{"truncated record"}},
        whole("SrvTargetLoop", 33, u16(1) + u16(2) + u16(3) + pointer(6),
              Error{"compression loop"})),
    [](const testing::TestParamInfo<RdataCase>& row) { return std::string(row.param.label); });

}  // namespace
