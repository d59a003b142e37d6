/*
 * Checks the conversion of names between text and wire form, and the comparison of names as text.
 * Encoding is driven by a table whose rows give either the wire bytes or, by having none, a
 * refusal that quotes the input. Reading runs on hand-laid buffers, because its result is both the
 * text and the offset at which the caller goes on. The last tests cover equality and zone
 * membership, where ASCII case and trailing dots must not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "quorcore/dnsq.h"
#include "tests/quorcore/dnsq/expect_dns_error.h"
#include "tests/support/packet_builder.h"

namespace {

using dns_test::Bytes;
using dns_test::labels;
using dns_test::name;
using dns_test::pointer;
using quorcore::dnsq::_encode_name;
using quorcore::dnsq::_read_name;

struct EncodeCase {
  const char* label;
  std::string input;
  std::optional<Bytes> wire;  // no value: fails with "bad label in " + input
};
// CTest lists each row by its name rather than by its bytes.
void PrintTo(const EncodeCase& row, std::ostream* os) {
  *os << row.label;
}

class EncodeName : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeName, GivesWireBytesOrBadLabel) {
  const EncodeCase& c = GetParam();
  // A row without wire bytes needs no message of its own, since the expected text is derived from
  // the input.
  if (c.wire) {
    EXPECT_EQ(_encode_name(c.input), *c.wire);
  } else {
    // what() is a C string, so a NUL in the name ends the message there.
    EXPECT_DNS_ERROR(_encode_name(c.input), std::string(("bad label in " + c.input).c_str()));
  }
}

// 63 bytes is the longest label DNS allows, so these two strings stand on either side of the
// limit.
const std::string L63(63, 'a');
const std::string L64(64, 'a');

// Trailing dots are dropped, but an empty label elsewhere is refused, and so is a name with
// nothing left, such as ".". All-ASCII names keep their case, blanks and control bytes. A
// non-ASCII character brings in mapping: capitals are lowered, the sharp s becomes ss, other full
// stops split labels, and a NUL is now refused. The length limit applies to the encoded form: 60
// letters plus the four of "xn--" already make 64, although the typed label has only 61
// characters.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeName,
    testing::Values(
        EncodeCase{"Plain", "example.com", name("example.com")},
        EncodeCase{"TrailingDot", "example.com.", name("example.com")},
        EncodeCase{"SeveralTrailingDots", "example.com...", name("example.com")},
        EncodeCase{"TrailingIdeographicStop", "example.com\u3002", name("example.com")},
        EncodeCase{"AsciiKeptAsWritten", "_Dmarc.Ex ample.COM", name("_Dmarc.Ex ample.COM")},
        EncodeCase{"AsciiControlKept", "a\x01z.com", name("a\x01z.com")},
        EncodeCase{"AsciiNulKept", std::string("a\0z", 3), Bytes{3, 'a', 0, 'z', 0}},
        EncodeCase{"Label63", L63 + ".com", name(L63 + ".com")},
        EncodeCase{"Label64", L64 + ".com", std::nullopt},
        EncodeCase{"TwoDots", "a..com", std::nullopt},
        EncodeCase{"LeadingDot", ".com", std::nullopt}, EncodeCase{"Empty", "", std::nullopt},
        EncodeCase{"RootAlone", ".", std::nullopt},
        EncodeCase{"Umlaut", "b\u00fccher.de", name("xn--bcher-kva.de")},
        EncodeCase{"UmlautCapitals", "B\u00dcCHER.de", name("xn--bcher-kva.de")},
        EncodeCase{"SharpSBecomesAscii", "\u00df.de", name("ss.de")},
        EncodeCase{"IdeographicStopSplits", "b\u00fccher\u3002de", name("xn--bcher-kva.de")},
        EncodeCase{"FullwidthStopsSplit", "a\uFF0Eb\uFF61c", name("a.b.c")},
        EncodeCase{"ProhibitedReplacementChar", "x\uFFFD.com", std::nullopt},
        EncodeCase{"ProhibitedPrivateUse", "x\uE000.com", std::nullopt},
        EncodeCase{"ProhibitedLineSeparator", "x\u2028.com", std::nullopt},
        EncodeCase{"MappedToNothing", "\u00AD.com", std::nullopt},
        EncodeCase{"AcePrefixWithNonAscii", "xn--b\u00fccher.com", std::nullopt},
        EncodeCase{"AceFormTooLong", std::string(60, 'a') + "\u00fc.com", std::nullopt},
        EncodeCase{"NulBesideNonAscii", std::string("\xC3\xBC\0x", 4), std::nullopt},
        EncodeCase{"InvalidUtf8", "\xFF.com", std::nullopt}),
    [](const testing::TestParamInfo<EncodeCase>& row) { return std::string(row.param.label); });

TEST(EncodeName, LongAceFormWithinLimitIsAccepted) {
  std::string many;
  for (int i = 0; i < 20; ++i) many += "\u00fc";
  const Bytes wire = _encode_name(many + ".de");
  // Guards the iterator range below, which reads up to the fifth byte. Byte 0 is the label's
  // length and bytes 1 to 4 are the prefix.
  ASSERT_GT(wire.size(), 5u);
  EXPECT_LE(wire[0], 63);
  EXPECT_EQ(std::string(wire.begin() + 1, wire.begin() + 5), "xn--");
}

TEST(EncodeName, RefusalNamesTheNameAsPassed) {
  // The trailing dots reappear in the message although encoding drops them, so the error must
  // quote the argument and not the trimmed or mapped name.
  EXPECT_DNS_ERROR(_encode_name("x\uFFFD.com.."), "bad label in x\uFFFD.com..");
  EXPECT_DNS_ERROR(_encode_name(L64 + "."), "bad label in " + L64 + ".");
}

// A reply-like buffer: twelve filler bytes, then names at known offsets.
Bytes with_header(const Bytes& body) {
  // Names then start at offset 12, as in a real reply, and pointer(12) refers to the first of
  // them.
  return Bytes(12, 0xEE) + body;
}

TEST(ReadName, FollowsPointerAndEndsJustAfterIt) {
  // example.com at 12, then www + pointer to 12 at 25.
  const Bytes buf = with_header(name("example.com") + labels("www") + pointer(12) + Bytes{0xAA});
  // The first name takes 13 bytes, 12 to 24. The www label fills 25 to 28 and the pointer 29 and
  // 30, so reading goes on at 31, not after the pointer's target.
  const auto [text, end] = _read_name(buf, 25);
  EXPECT_EQ(text, "www.example.com");
  EXPECT_EQ(end, 31u);
}

TEST(ReadName, EndsAfterItsZeroByteWithoutPointers) {
  const Bytes buf = with_header(name("a.b") + Bytes{0xAA});
  // Five bytes are read (two labels of length byte and letter, then the zero), which moves 12 to
  // 17. The 0xAA after them must not be touched.
  EXPECT_EQ(_read_name(buf, 12), std::make_pair(std::string("a.b"), std::size_t{17}));
}

TEST(ReadName, RootIsEmptyText) {
  EXPECT_EQ(_read_name(Bytes{0}, 0), std::make_pair(std::string(), std::size_t{1}));
}

TEST(ReadName, LabelBytesDecodeAsAsciiOrReplacement) {
  // Each byte above 0x7F becomes one replacement character, without any attempt to join bytes as
  // UTF-8.
  EXPECT_EQ(_read_name(Bytes{3, 'a', 0x80, 0xFF, 0}, 0).first, "a\uFFFD\uFFFD");
  // A dot inside a label is not escaped, so the text alone does not show where labels end.
  EXPECT_EQ(_read_name(Bytes{3, 'a', '.', ' ', 0}, 0).first, "a. ");
}

TEST(ReadName, ReservedLengthFormsAreReadAsLengths) {
  // 0x40 has just one of the two top bits that mark a pointer, so it counts as a plain length of
  // 64, even though encoding refuses such a label.
  const Bytes buf = Bytes{0x40} + Bytes(0x40, 'x') + Bytes{0};
  EXPECT_EQ(_read_name(buf, 0).first, std::string(0x40, 'x'));
}

TEST(ReadName, TwentyPointersAreFollowedAndTheTwentyFirstIsALoop) {
  // Pointer i at offset 2i points to offset 2(i+1); the root name ends the chain.
  const auto chain = [](int pointers) {
    Bytes buf;
    for (int i = 0; i < pointers; ++i) buf += pointer(static_cast<std::uint16_t>(2 * (i + 1)));
    return buf + Bytes{0};
  };
  // The end offset is 2 however long the chain is, because only the first pointer belongs to the
  // name's own bytes.
  EXPECT_EQ(_read_name(chain(20), 0), std::make_pair(std::string(), std::size_t{2}));
  EXPECT_DNS_ERROR(_read_name(chain(21), 0), "compression loop");
}

TEST(ReadName, Failures) {
  struct Case {
    const char* label;
    Bytes buf;
    std::size_t pos;
    const char* message;
  };
  // A pointer lacking its second byte has its own message, while one whose target lies beyond the
  // buffer fails as a truncated name once followed. A start position past the end is reported the
  // same way instead of being read. Labels between jumps do not hide a loop.
  const Case cases[] = {
      {"SelfPointer", with_header(pointer(12)), 12, "compression loop"},
      {"LoopWithLabelsBetween", with_header(labels("a") + pointer(12)), 12, "compression loop"},
      {"PointerAtLastByte", Bytes{1, 'a', 0xC0}, 0, "truncated pointer"},
      {"LabelPastEnd", Bytes{3, 'a', 'b'}, 0, "truncated name"},
      {"NoZeroByte", Bytes{1, 'a'}, 0, "truncated name"},
      {"EmptyBuffer", Bytes{}, 0, "truncated name"},
      {"PositionPastEnd", Bytes{0}, 5, "truncated name"},
      {"PointerPastEnd", pointer(40), 0, "truncated name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_DNS_ERROR(_read_name(c.buf, c.pos), c.message);
  }
}

TEST(SameName, IgnoresAsciiCaseAndTrailingDotsOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Any number of trailing dots is ignored, so "." and the empty text both mean the root. A shared
  // beginning is not enough, whichever name is the longer.
  const Case cases[] = {
      {"example.com", "example.com", true},
      {"WWW.Example.COM", "www.example.com", true},
      {"example.com.", "example.com", true},
      {"example.com..", "EXAMPLE.COM.", true},
      {".", "", true},
      {"", "", true},
      {"example.com", "example.co", false},
      {"example.com", "example.com.x", false},
      {"a.example", "", false},
      // Only ASCII letters fold (RFC 4343 3): neither "[" and "{" (0x5B and
      // 0x7B, 0x20 apart as letters are) nor bytes above 0x7F.
      {"a[b", "a{b", false},
      {"\xc3\x84", "\xc3\xa4", false},
      {"_dmarc.A", "_DMARC.a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(quorcore::dnsq::same_name(c.a, c.b), c.same);
    // Repeated with the arguments swapped, since equality must not depend on which name is the
    // shorter or ends in dots.
    EXPECT_EQ(quorcore::dnsq::same_name(c.b, c.a), c.same);
  }
}

TEST(InZone, NameIsTheZoneOrBelowItLabelByLabel) {
  struct Case {
    const char* name;
    const char* zone;
    bool in;
  };
  const Case cases[] = {
      {"www.a.test", "a.test", true},
      {"a.test", "A.TEST.", true},
      {"x.y.WWW.a.test.", "a.Test", true},
      {"", "", true},
      // Every name is in the root, however it is written.
      {"anything", "", true},
      {"anything.at.all", ".", true},
      // A zone's text at the end of a name is not enough: it must begin a label.
      {"www.ba.test", "a.test", false},
      {"test", "a.test", false},
      {"a.tester", "a.test", false},
      {"a.test", "www.a.test", false},
      {"", "test", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.zone);
    EXPECT_EQ(quorcore::dnsq::in_zone(c.name, c.zone), c.in);
  }
}

}  // namespace
