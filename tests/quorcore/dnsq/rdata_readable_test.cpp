// The presentation formats that _rdata_readable gives the types ask shows as
// hexadecimal, over golden record data built field by field, malformed data
// included: it shows in RFC 3597's generic form, and never fails.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "quorcore/dnsq.h"
#include "tests/support/packet_builder.h"

namespace {

using quorcore::dnsq::_rdata;
using quorcore::dnsq::_rdata_readable;
using namespace dns_test;

// Record type numbers as IANA assigns them. CDS and CDNSKEY share the formats of DS and DNSKEY.
constexpr int DS = 43, DNSKEY = 48, CDS = 59, CDNSKEY = 60, SVCB = 64, HTTPS = 65, TLSA = 52,
              NAPTR = 35, SSHFP = 44;

// Two digits make one byte, in either case: "0045fe" gives 00 45 FE.
Bytes from_hex(std::string_view hex) {
  Bytes out;
  // The bound i + 1 < size leaves out a last odd digit instead of reading past the end.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// A separate way to the text that _rdata must give, so the test does not compare the library with
// itself. Both digits are always written: 0x0A becomes "0a".
std::string lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out += DIGITS[b >> 4];
    out += DIGITS[b & 0x0F];
  }
  return out;
}

// A character-string: its length byte, then its bytes (RFC 1035 3.3).
Bytes cs(std::string_view text) {
  // One length byte allows at most 255 bytes of text; a longer one would wrap in the cast and
  // announce the wrong length. cs("h2") gives 02 68 32, and cs("") a single 00.
  return u8(static_cast<std::uint8_t>(text.size())) + raw(text);
}

// One SvcParam: key, value length, value (RFC 9460 2.2).
Bytes param(std::uint16_t key, const Bytes& value) {
  // The length is taken from the value, so param(3, u16(53)) gives 0003 0002 0035. Rows that need
  // a length that lies write key, length and value by hand, as ValueLengthPastTheRecord does.
  return u16(key) + u16(static_cast<std::uint16_t>(value.size())) + value;
}

// 32 bytes, the size of a SHA-256 digest, which DS digest type 2 and TLSA matching type 1 both
// stand for. The rows repeat these digits in upper case as expected output.
const Bytes DIGEST = from_hex("1F987CC6583E92DF0890718C42B5D1E02F0D9AE3A11B0D5B0C2B6C9A8C11B5D4");
// An ECDSA P-256 key (algorithm 13), 64 bytes.
const Bytes KEY = from_hex(
    "99DB2CC14CABDC33D6D77DA63A2F15F71112584F234E8D1DC428E39E8A4A97E1AA271A555DC90701E17E2A4C4B6F12"
    "0B7C32D44F4AC02BD894CF2D4BE7778A19");
// Two addresses of 16 bytes that differ in their last groups. Joined, they make a hint of 32
// bytes, which has to be split again into 2001:db8::1 and 2001:db8::53:1.
const Bytes V6_ONE = from_hex("20010db8000000000000000000000001");
const Bytes V6_TWO = from_hex("20010db8000000000000000000530001");

struct Case {
  const char* label;
  // The datagram as far as it was received. It may hold bytes before the record data for a
  // compression pointer to reach, or bytes after it that must not be read as part of it.
  Bytes buf;
  std::size_t pos;
  // The length the record claims, which can be more than buf holds: DsCutByTheDatagram claims 36
  // bytes and has 8.
  std::size_t length;
  int rtype;
  // The exact text. In the generic form the number counts the bytes held and not those claimed, so
  // the row with 8 of 36 expects "\# 8".
  std::string readable;
};
// GoogleTest finds this overload by the type of its argument and uses it when it prints a
// parameter. Without it a row would show as a dump of its bytes.
void PrintTo(const Case& row, std::ostream* os) {
  *os << row.label;
}

// The data starts at offset 0, so compression pointers in it count from its own first byte. Rows
// with bytes around the record, or with a claimed length that differs from the size, spell out a
// Case instead.
Case whole(const char* label, int rtype, const Bytes& data, std::string readable) {
  return {label, data, 0, data.size(), rtype, std::move(readable)};
}

// One fixture for the three tables below; a row added to any of them goes through the same two
// checks.
class Presentation : public testing::TestWithParam<Case> {};

// Every row is also a record that ask shows as the hexadecimal of the bytes
// the datagram holds.
TEST_P(Presentation, ShowsTheTypesOwnFormOrTheGenericOne) {
  const Case& c = GetParam();
  // Malformed data has to give the generic text here. An exception would fail the row, as no case
  // expects an error.
  EXPECT_EQ(_rdata_readable(c.buf, c.pos, c.length, c.rtype), c.readable);
  // The number of bytes really there. Comparing pos with the size first keeps the unsigned
  // subtraction from wrapping. For CutByTheDatagram this is min(10, 3 - 0) = 3.
  const std::size_t held = c.pos >= c.buf.size() ? 0 : std::min(c.length, c.buf.size() - c.pos);
  // _rdata shows the plain hexadecimal whether or not the fields make sense, so this check needs
  // no expected value in the row. The inner min keeps the offset within the span, since subspan
  // must not start past its end.
  EXPECT_EQ(_rdata(c.buf, c.pos, c.length, c.rtype),
            lower_hex(std::span(c.buf).subspan(std::min(c.pos, c.buf.size()), held)));
}

// The label becomes part of the test's name, so it has to be unique within its table and made of
// letters, digits and underscores.
std::string name_of(const testing::TestParamInfo<Case>& row) {
  return row.param.label;
}

// RFC 4034 5.3 and 2.2, RFC 7344 and RFC 8078 4 for the C- twins.
INSTANTIATE_TEST_SUITE_P(
    Keys, Presentation,
    testing::Values(
        whole("Ds", DS, u16(2371) + u8(13) + u8(2) + DIGEST,
              "2371 13 2 1F987CC6583E92DF0890718C42B5D1E02F0D9AE3A11B0D5B0C2B6C9A8C11B5D4"),
        whole("CdsDelete", CDS, u16(0) + u8(0) + u8(0) + u8(0), "0 0 0 00"),
        whole("DsWithoutDigest", DS, u16(2371) + u8(13) + u8(2), "\\# 4 09430D02"),
        whole("DsThreeBytes", DS, u16(2371) + u8(13), "\\# 3 09430D"),
        Case{"DsCutByTheDatagram", u16(2371) + u8(13) + u8(2) + Bytes(4, 0xEE), 0, 36, DS,
             "\\# 8 09430D02EEEEEEEE"},
        whole("Dnskey", DNSKEY, u16(257) + u8(3) + u8(13) + KEY,
              "257 3 13 mdsswUyr3DPW132mOi8V9xESWE8jTo0dxCjjnopKl+GqJxpVXckHAeF+"
              "KkxLbxILfDLUT0rAK9iUzy1L53eKGQ=="),
        // RFC 4648 10's vectors as keys: every amount of padding.
        whole("DnskeyBase64OneByte", DNSKEY, u16(256) + u8(3) + u8(8) + raw("f"), "256 3 8 Zg=="),
        whole("DnskeyBase64TwoBytes", DNSKEY, u16(256) + u8(3) + u8(8) + raw("fo"), "256 3 8 Zm8="),
        whole("DnskeyBase64ThreeBytes", DNSKEY, u16(256) + u8(3) + u8(8) + raw("foo"),
              "256 3 8 Zm9v"),
        whole("DnskeyBase64SixBytes", DNSKEY, u16(256) + u8(3) + u8(8) + raw("foobar"),
              "256 3 8 Zm9vYmFy"),
        whole("DnskeyBase64HighBits", DNSKEY, u16(256) + u8(3) + u8(8) + Bytes{0xFB, 0xFF, 0xBF},
              "256 3 8 +/+/"),
        whole("CdnskeyDelete", CDNSKEY, u16(0) + u8(3) + u8(0) + u8(0), "0 3 0 AA=="),
        whole("DnskeyWithoutKey", DNSKEY, u16(257) + u8(3) + u8(13), "\\# 4 0101030D"),
        whole("Tlsa", TLSA, u8(3) + u8(1) + u8(1) + DIGEST,
              "3 1 1 1F987CC6583E92DF0890718C42B5D1E02F0D9AE3A11B0D5B0C2B6C9A8C11B5D4"),
        whole("TlsaWithoutData", TLSA, u8(3) + u8(1) + u8(1), "\\# 3 030101"),
        whole("TlsaEmpty", TLSA, {}, "\\# 0"),
        whole("Sshfp", SSHFP, u8(4) + u8(2) + Bytes{0xC4, 0x7F, 0x0A}, "4 2 C47F0A"),
        whole("SshfpWithoutFingerprint", SSHFP, u8(4) + u8(2), "\\# 2 0402"),
        whole("SshfpOneByte", SSHFP, u8(4), "\\# 1 04")),
    name_of);

// Written out label by label with the closing null, 17 bytes in total. A target must not be
// compressed, and CompressedTarget shows that a pointer in its place leads to the generic form. As
// a global, it serves both the AliasMode rows, whose priority is 0, and those with parameters.
const Bytes FOO = name("foo.example.com");

// RFC 9460 appendix D's test vectors, then the rules of 2.1, 2.2 and 7.
INSTANTIATE_TEST_SUITE_P(
    ServiceBindings, Presentation,
    testing::Values(
        whole("AliasMode", HTTPS, u16(0) + FOO, "0 foo.example.com"),
        whole("RootTarget", SVCB, u16(1) + name(""), "1 ."),
        whole("Port", SVCB, u16(16) + FOO + param(3, u16(53)), "16 foo.example.com port=53"),
        whole("UnknownKey", SVCB, u16(1) + FOO + param(667, raw("hello")),
              "1 foo.example.com key667=\"hello\""),
        whole("UnknownKeyWithAHighByte", SVCB,
              u16(1) + FOO + param(667, raw("hello") + u8(0xD2) + raw("qoo")),
              "1 foo.example.com key667=\"hello\\210qoo\""),
        whole("Ipv6Hints", SVCB, u16(1) + FOO + param(6, V6_ONE + V6_TWO),
              "1 foo.example.com ipv6hint=2001:db8::1,2001:db8::53:1"),
        whole("Ipv6HintEmbeddingIpv4", SVCB,
              u16(1) + name("example.com") + param(6, from_hex("20010db80122034400000000c0000221")),
              "1 example.com ipv6hint=2001:db8:122:344::c000:221"),
        whole("MandatoryAlpnAndIpv4Hint", SVCB,
              u16(16) + name("foo.example.org") + param(0, u16(1) + u16(4)) +
                  param(1, cs("h2") + cs("h3-19")) + param(4, Bytes{192, 0, 2, 1}),
              "16 foo.example.org mandatory=alpn,ipv4hint alpn=h2,h3-19 ipv4hint=192.0.2.1"),
        whole("AlpnEscapedForTheListAndTheString", SVCB,
              u16(16) + name("foo.example.org") + param(1, cs("f\\oo,bar") + cs("h2")),
              "16 foo.example.org alpn=\"f\\\\\\\\oo\\\\,bar,h2\""),
        whole("EveryKnownKey", HTTPS,
              u16(1) + name("") + param(0, u16(3)) + param(1, cs("h2") + cs("h3")) + param(2, {}) +
                  param(3, u16(8443)) + param(4, Bytes{192, 0, 2, 1, 192, 0, 2, 2}) +
                  param(5, from_hex("0045fe0d0041")) +
                  param(6, V6_ONE + from_hex("00000000000000000000ffffc0000201")) +
                  param(7, raw("/q{?dns}")) + param(65280, {}),
              "1 . mandatory=port alpn=h2,h3 no-default-alpn port=8443 "
              "ipv4hint=192.0.2.1,192.0.2.2 ech=AEX+DQBB ipv6hint=2001:db8::1,::ffff:192.0.2.1 "
              "key7=\"/q{?dns}\" key65280"),
        whole("AlpnWithBlankQuoteAndHighByte", HTTPS,
              u16(1) + name("") + param(1, cs("a b") + cs("c\"d") + Bytes{2, 0xE9, 'x'}),
              "1 . alpn=\"a b,c\\\"d,\\233x\""),
        whole("TargetLabelWithAHighByte", SVCB, u16(1) + Bytes{2, 'a', 0xE9, 0}, "1 a\uFFFD"),
        // RFC 9460 2.4.2: an AliasMode record's SvcParams are ignored, even
        // ones that would not fit.
        whole("AliasModeIgnoresParams", HTTPS, u16(0) + FOO + param(3, u16(443)) + Bytes{9},
              "0 foo.example.com"),
        // Malformed: the generic form.
        whole("KeysOutOfOrder", SVCB, u16(1) + name("") + param(3, u16(443)) + param(1, cs("h2")),
              "\\# 16 0001000003000201BB00010003026832"),
        whole("KeyTwice", SVCB, u16(1) + name("") + param(3, u16(443)) + param(3, u16(80)),
              "\\# 15 0001000003000201BB000300020050"),
        whole("PortOfThreeBytes", SVCB, u16(1) + name("") + param(3, Bytes{0, 1, 2}),
              "\\# 10 00010000030003000102"),
        whole("AlpnEmpty", SVCB, u16(1) + name("") + param(1, {}), "\\# 7 00010000010000"),
        whole("AlpnEmptyId", SVCB, u16(1) + name("") + param(1, cs("h2") + u8(0)),
              "\\# 11 0001000001000402683200"),
        whole("AlpnIdPastTheValue", SVCB, u16(1) + name("") + param(1, u8(5) + raw("h2")),
              "\\# 10 00010000010003056832"),
        whole("NoDefaultAlpnWithAValue", SVCB, u16(1) + name("") + param(2, u8(0)),
              "\\# 8 0001000002000100"),
        whole("Ipv4HintOfFiveBytes", SVCB, u16(1) + name("") + param(4, Bytes(5, 1)),
              "\\# 12 000100000400050101010101"),
        whole("Ipv6HintEmpty", SVCB, u16(1) + name("") + param(6, {}), "\\# 7 00010000060000"),
        whole("MandatoryOutOfOrder", SVCB, u16(1) + name("") + param(0, u16(4) + u16(1)),
              "\\# 11 0001000000000400040001"),
        whole("MandatoryOddLength", SVCB, u16(1) + name("") + param(0, u8(1)),
              "\\# 8 0001000000000101"),
        whole("EchEmpty", SVCB, u16(1) + name("") + param(5, {}), "\\# 7 00010000050000"),
        whole("ValueLengthPastTheRecord", SVCB, u16(1) + name("") + u16(3) + u16(4) + u16(443),
              "\\# 9 0001000003000401BB"),
        whole("KeyWithoutLength", SVCB, u16(1) + name("") + u16(3), "\\# 5 0001000003"),
        whole("CompressedTarget", SVCB, u16(1) + pointer(0), "\\# 4 0001C000"),
        whole("TargetRunsPastTheRecord", SVCB, u16(1) + Bytes{3, 'f', 'o'}, "\\# 5 000103666F"),
        whole("PriorityOnly", SVCB, u16(1), "\\# 2 0001"),
        Case{"CutByTheDatagram", u16(1) + name(""), 0, 10, HTTPS, "\\# 3 000100"}),
    name_of);

// RFC 3403 4.1, with RFC 2915's examples: a SIP service and an ENUM rewrite.
const Bytes SIP = u16(100) + u16(10) + cs("S") + cs("SIP+D2U") + cs("") + name("_sip._udp.t.test");
// NAPTR holds two numbers, three character-strings and a name. In NaptrReplacementCompressed the
// name t.test fills offsets 0 to 7, so the record starts at 8. Its 14 bytes are 4 for the numbers,
// 3 for the empty strings, 5 for the label _sip and 2 for the pointer to 0. In
// NaptrReplacementLoop the pointer stands at offset 7 and points to itself.
// NaptrPointerPastTheRecord points forward to offset 9, right behind its own record, and is
// refused although a readable name stands there.
INSTANTIATE_TEST_SUITE_P(
    NamingAuthority, Presentation,
    testing::Values(
        whole("NaptrService", NAPTR, SIP, "100 10 \"S\" \"SIP+D2U\" \"\" _sip._udp.t.test"),
        whole("NaptrRegexpAndRootReplacement", NAPTR,
              u16(102) + u16(10) + cs("u") + cs("E2U+sip") + cs("!^.*$!sip:info@example.com!") +
                  name(""),
              "102 10 \"u\" \"E2U+sip\" \"!^.*$!sip:info@example.com!\" ."),
        whole("NaptrEscapes", NAPTR,
              u16(103) + u16(10) + cs("u") + cs("E2U+x") + u8(9) + raw("a\"b\\c d") +
                  Bytes{0xFF, 0x09} + name(""),
              "103 10 \"u\" \"E2U+x\" \"a\\\"b\\\\c d\\255\\009\" ."),
        // RFC 3597 4: a pointer back into the datagram is followed.
        Case{"NaptrReplacementCompressed",
             name("t.test") + u16(1) + u16(2) + cs("") + cs("") + cs("") + labels("_sip") +
                 pointer(0),
             8, 14, NAPTR, "1 2 \"\" \"\" \"\" _sip.t.test"},
        Case{"NaptrPointerPastTheRecord",
             u16(1) + u16(2) + cs("") + cs("") + cs("") + pointer(9) + name("next.test"), 0, 9,
             NAPTR, "\\# 9 00010002000000C009"},
        Case{"NaptrNameRunsIntoTheNextRecord",
             u16(1) + u16(2) + cs("") + cs("") + cs("") + Bytes{4, 'n'} + raw("ext") + u8(0), 0, 9,
             NAPTR, "\\# 9 00010002000000046E"},
        whole("NaptrTrailingByte", NAPTR, SIP + u8(7),
              "\\# 34 0064000A0153075349502B44325500045F736970045F756470017404746573740007"),
        whole("NaptrStringPastTheRecord", NAPTR, u16(1) + u16(2) + u8(9) + raw("ab"),
              "\\# 7 00010002096162"),
        whole("NaptrNumbersOnly", NAPTR, u16(1) + u16(2), "\\# 4 00010002"),
        whole("NaptrReplacementLoop", NAPTR,
              u16(1) + u16(2) + cs("") + cs("") + cs("") + pointer(7), "\\# 9 00010002000000C007")),
    name_of);

}  // namespace
