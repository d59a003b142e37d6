/*
 * Checks the reading and writing of IP addresses and their names for reverse lookup. parse_ip
 * turns text of either family into a value or gives nullopt, format_ip writes that value in one
 * canonical spelling, and reverse_name builds the arpa name from it. The tables pair accepted
 * spellings with their canonical form and list texts that have to be refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/dns_propagation/roster/ip_address.h"

namespace {

using dns_propagation::format_ip;
using dns_propagation::parse_ip;
using dns_propagation::reverse_name;

TEST(ParseIp, ReadsBothFamiliesAndWritesThemCanonically) {
  struct Case {
    const char* name;
    const char* text;
    const char* canonical;
  };
  const Case cases[] = {
      {"IPv4", "192.0.2.1", "192.0.2.1"},
      {"IPv4 edges", "0.0.0.0", "0.0.0.0"},
      {"IPv4 top", "255.255.255.255", "255.255.255.255"},
      {"IPv6 as published", "2606:4700:4700::1111", "2606:4700:4700::1111"},
      {"upper case and leading zeros", "2001:0DB8:0000:0000:0000:0000:0000:0053", "2001:db8::53"},
      {"the longest zero run is shortened", "2001:db8:0:0:1:0:0:0", "2001:db8:0:0:1::"},
      {"the first of equal runs", "2001:0:0:1:0:0:1:1", "2001::1:0:0:1:1"},
      {"a lone zero group stays", "2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
      {"loopback", "::1", "::1"},
      {"unspecified", "::", "::"},
      {"gap at the end", "fe80::", "fe80::"},
      {"dotted tail", "64:ff9b::192.0.2.33", "64:ff9b::c000:221"},
      {"IPv4-mapped keeps its dots", "::FFFF:10.0.0.1", "::ffff:10.0.0.1"},
      {"eight groups with a dotted tail", "1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ip = parse_ip(c.text);
    ASSERT_TRUE(ip.has_value());
    EXPECT_EQ(format_ip(*ip), c.canonical);
    // Reading the canonical text has to give the same value, so the shortening loses nothing.
    EXPECT_EQ(parse_ip(format_ip(*ip)), ip);
  }
}

TEST(ParseIp, RefusesWhatIsNoAddress) {
  const char* cases[] = {
      "",
      "1.2.3",
      "1.2.3.4.5",
      "256.1.1.1",
      "01.2.3.4",
      "1.2.3.4 ",
      " 1.2.3.4",
      "1..2.3",
      "1.2.3.-4",
      "example.com",
      ":",
      ":::",
      "1:::2",
      "1::2::3",
      ":1::2",
      "1::2:",
      "1:2:3:4:5:6:7",
      "1:2:3:4:5:6:7:8:9",
      "1:2:3:4:5:6:7::8",
      "12345::1",
      "g::1",
      "fe80::1%eth0",
      "::1.2.3",
      "1.2.3.4::",
      "::ffff:1.2.3.04",
      "1:2:3:4:5:6:7:1.2.3.4",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_ip(text), std::nullopt);
  }
  // Eight bytes take in the NUL after the address; a parser that stopped at the NUL would accept
  // this.
  EXPECT_EQ(parse_ip(std::string("1.2.3.4\0", 8)), std::nullopt);
}

TEST(ReverseName, GivesTheArpaNameOfEachFamily) {
  EXPECT_EQ(reverse_name(*parse_ip("192.0.2.1")), "1.2.0.192.in-addr.arpa");
  // Each of the 32 hex digits is a label, last digit first, so the zeros hidden by "::" and the
  // leading zero of 0567 have to be written out.
  EXPECT_EQ(reverse_name(*parse_ip("2001:db8::567:89ab")),
            "b.a.9.8.7.6.5.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa");
}

}  // namespace
