// The shared pieces of the presentation format, where their rules have edges
// that a record's table would not reach.
#include <gtest/gtest.h>

#include <string>

#include "quorcore/dnsq/presentation.h"
#include "tests/support/packet_builder.h"

namespace {

using namespace dns_test;
namespace detail = quorcore::dnsq::detail;

// RFC 5952 4.2 and 5, with the addresses its sections use.
TEST(Ipv6Text, CompressesTheLongestRunOfZeroGroupsOnly) {
  struct Row {
    const char* label;
    Bytes address;
    const char* text;
  };
  const auto groups = [](std::initializer_list<std::uint16_t> g) {
    Bytes out;
    for (const std::uint16_t v : g) out += u16(v);
    return out;
  };
  const Row rows[] = {
      {"all zero", Bytes(16, 0), "::"},
      {"loopback", groups({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
      {"run at the end", groups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0}), "2001:db8::"},
      {"one zero group stays", groups({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"},
      {"longest run", groups({0x2001, 0, 0, 1, 0, 0, 0, 1}), "2001:0:0:1::1"},
      {"first of equal runs", groups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},
      {"leading zeros and case", groups({0x2001, 0x0DB8, 0x00AB, 0xCDEF, 1, 2, 3, 4}),
       "2001:db8:ab:cdef:1:2:3:4"},
      {"mapped", groups({0, 0, 0, 0, 0, 0xFFFF, 0xC000, 0x0280}), "::ffff:192.0.2.128"},
      {"mapped any", groups({0, 0, 0, 0, 0, 0xFFFF, 0, 0}), "::ffff:0.0.0.0"},
      // Only the mapped prefix is written with dots; the deprecated
      // compatible form (RFC 4291 2.5.5.1) is not.
      {"compatible", groups({0, 0, 0, 0, 0, 0, 0xC000, 0x0280}), "::c000:280"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out = "x=";
    detail::append_ipv6(out, row.address);
    EXPECT_EQ(out, std::string("x=") + row.text);
  }
}

TEST(QuotedString, EscapesQuoteBackslashAndEveryByteOutsidePrintableAscii) {
  std::string out;
  detail::append_quoted(out, Bytes{'"', '\\', ' ', '~', 0x00, 0x1F, 0x7F, 0x80, 0xFF});
  EXPECT_EQ(out, "\"\\\"\\\\ ~\\000\\031\\127\\128\\255\"");
  out.clear();
  detail::append_quoted(out, {});
  EXPECT_EQ(out, "\"\"");
}

TEST(GenericForm, CountsTheBytesAndWritesThemInUpperCase) {
  std::string out;
  detail::append_generic(out, Bytes{0x0A, 0x00, 0x00, 0x01});
  EXPECT_EQ(out, "\\# 4 0A000001");  // RFC 3597 5's own example
  out.clear();
  detail::append_generic(out, {});
  EXPECT_EQ(out, "\\# 0");
}

}  // namespace
