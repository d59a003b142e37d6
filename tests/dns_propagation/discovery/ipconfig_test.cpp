/*
 * Feeds servers_from_ipconfig fixed ipconfig texts and small built ones, and compares the whole
 * list of IPv4 servers it returns, so a wrong order or an extra address fails as well as a missing
 * one. The tables hold one input and its expected list per row, with two helpers building the
 * inputs that vary in line breaks or indentation. The last test goes one step further out, to
 * servers_from_command, which takes the command and the decoder as callables; plain lambdas stand
 * in for them, so no program is started.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorcore/text.h"
#include "tools/dns_propagation/discovery/discovery.h"
#include "tools/dns_propagation/roster.h"

namespace {

using dns_propagation::servers_from_command;
using dns_propagation::servers_from_ipconfig;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Servers = std::vector<std::string>;

// A desktop with a wired and a wireless adapter and an idle tunnel, as
// `ipconfig /all` prints it: IPv6 servers first, IPv4 ones on continuation
// lines indented to the value column, and the gateway's own continuation
// line, which is not a server.
constexpr const char* DESKTOP = R"(
Windows IP Configuration

   Host Name . . . . . . . . . . . . : DESKTOP-4F2K9QZ
   Primary Dns Suffix  . . . . . . . :
   Node Type . . . . . . . . . . . . : Hybrid
   IP Routing Enabled. . . . . . . . : No
   WINS Proxy Enabled. . . . . . . . : No
   DNS Suffix Search List. . . . . . : home.arpa

Ethernet adapter Ethernet:

   Connection-specific DNS Suffix  . : home.arpa
   Description . . . . . . . . . . . : Intel(R) Ethernet Connection (7) I219-V
   Physical Address. . . . . . . . . : 3C-52-82-1A-2B-3C
   DHCP Enabled. . . . . . . . . . . : Yes
   Autoconfiguration Enabled . . . . : Yes
   IPv6 Address. . . . . . . . . . . : fd00::1c4:2e9a:7b11:5d20(Preferred)
   Link-local IPv6 Address . . . . . : fe80::1c4:2e9a:7b11:5d20%12(Preferred)
   IPv4 Address. . . . . . . . . . . : 192.168.1.23(Preferred)
   Subnet Mask . . . . . . . . . . . : 255.255.255.0
   Lease Obtained. . . . . . . . . . : Monday, 3 June 2024 08:14:02
   Lease Expires . . . . . . . . . . : Tuesday, 4 June 2024 08:14:02
   Default Gateway . . . . . . . . . : fe80::1%12
                                       192.168.1.254
   DHCP Server . . . . . . . . . . . : 192.168.1.254
   DHCPv6 IAID . . . . . . . . . . . : 104616578
   DHCPv6 Client DUID. . . . . . . . : 00-01-00-01-2A-3B-4C-5D-3C-52-82-1A-2B-3C
   DNS Servers . . . . . . . . . . . : fd00::1
                                       192.168.1.1
   NetBIOS over Tcpip. . . . . . . . : Enabled

Wireless LAN adapter Wi-Fi:

   Connection-specific DNS Suffix  . : corp.example
   Description . . . . . . . . . . . : Intel(R) Wi-Fi 6 AX201 160MHz
   Physical Address. . . . . . . . . : 70-9C-D1-44-55-66
   DHCP Enabled. . . . . . . . . . . : Yes
   IPv4 Address. . . . . . . . . . . : 10.20.30.40(Preferred)
   Subnet Mask . . . . . . . . . . . : 255.255.0.0
   Default Gateway . . . . . . . . . : 10.20.0.1
   DNS Servers . . . . . . . . . . . : 10.20.0.53
                                       192.168.1.1
   NetBIOS over Tcpip. . . . . . . . : Enabled

Tunnel adapter Teredo Tunneling Pseudo-Interface:

   Media State . . . . . . . . . . . : Media disconnected
   Connection-specific DNS Suffix  . :
   Description . . . . . . . . . . . : Microsoft Teredo Tunneling Adapter
)";

// A laptop on a VPN: the tunnel's servers come first, four in all.
constexpr const char* VPN_LAPTOP = R"(
Windows IP Configuration

   Host Name . . . . . . . . . . . . : LAPTOP-77
   DNS Suffix Search List. . . . . . : corp.example

Unknown adapter CorpVPN:

   Connection-specific DNS Suffix  . : corp.example
   Description . . . . . . . . . . . : Corp VPN Virtual Adapter
   IPv4 Address. . . . . . . . . . . : 172.16.8.5(Preferred)
   DNS Servers . . . . . . . . . . . : 172.16.0.10
                                       172.16.0.11
   NetBIOS over Tcpip. . . . . . . . : Enabled

Wireless LAN adapter Wi-Fi:

   IPv4 Address. . . . . . . . . . . : 192.168.0.14(Preferred)
   DNS Servers . . . . . . . . . . . : 192.168.0.1
                                       9.9.9.9
   NetBIOS over Tcpip. . . . . . . . : Enabled
)";

// Splits the text with split_lines and joins it again with the given break after every line, the
// last one included. One sample text can so be read under several line-break conventions, with the
// same servers expected each time.
std::string with_breaks(std::string_view text, std::string_view line_break) {
  std::string out;
  for (std::string_view line : quorcore::text::split_lines(text)) {
    out += line;
    out += line_break;
  }
  return out;
}

// The blanks go before the value, which brings its own line end. A value of just "\n" therefore
// makes a line of white space only.
std::string indented(std::size_t blanks, std::string_view value) {
  return std::string(blanks, ' ') + std::string(value);
}

TEST(ServersFromIpconfig, ReadsRealisticOutputs) {
  struct Case {
    const char* name;
    std::string output;
    Servers expected;
  };
  const Case cases[] = {
      {"wired, wireless and tunnel; IPv6 first; repeat across blocks",
       DESKTOP,
       {"192.168.1.1", "10.20.0.53"}},
      {"four servers give the first three",
       VPN_LAPTOP,
       {"172.16.0.10", "172.16.0.11", "192.168.0.1"}},
      {"CR LF", with_breaks(DESKTOP, "\r\n"), {"192.168.1.1", "10.20.0.53"}},
      {"bare CR", with_breaks(VPN_LAPTOP, "\r"), {"172.16.0.10", "172.16.0.11", "192.168.0.1"}},
      {"line separator",
       with_breaks(VPN_LAPTOP, "\u2028"),
       {"172.16.0.10", "172.16.0.11", "192.168.0.1"}},
      {"next line",
       with_breaks(VPN_LAPTOP, "\u0085"),
       {"172.16.0.10", "172.16.0.11", "192.168.0.1"}},
      {"form feed", with_breaks(VPN_LAPTOP, "\f"), {"172.16.0.10", "172.16.0.11", "192.168.0.1"}},
      {"empty output", "", {}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; EXPECT_EQ does not stop the loop, so the later rows
    // still run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(servers_from_ipconfig(c.output), c.expected);
  }
}

// A line holding "DNS Servers" opens a block, and following lines belong to it while they start
// with at least ten white-space characters. The first line with fewer closes it, and deeper lines
// after that are not picked up again.
TEST(ServersFromIpconfig, ServerBlockEndsAtShallowOrBlankLines) {
  // Names an IPv6 server only, so any address in a result must come from the lines a case adds
  // after it.
  const std::string head = "   DNS Servers . . . . . . . . . . . : fd00::1\n";
  struct Case {
    const char* name;
    std::string output;
    Servers expected;
  };
  const Case cases[] = {
      {"nine blanks end the block for good",
       head + indented(9, "10.0.0.1\n") + indented(39, "10.0.0.2\n"),
       {}},
      {"ten blanks continue", head + indented(10, "10.0.0.1\n"), {"10.0.0.1"}},
      {"many blanks continue",
       head + indented(39, "10.0.0.1\n") + indented(39, "10.0.0.2\n"),
       {"10.0.0.1", "10.0.0.2"}},
      {"a tab is one character: nine blanks and a tab",
       head + "\t" + indented(9, "10.0.0.1\n"),
       {"10.0.0.1"}},
      {"a tab is one character: eight blanks and a tab",
       head + "\t" + indented(8, "10.0.0.1\n"),
       {}},
      {"unicode white space indents",
       head + "\u3000\u00A0\u2003\u3000\u00A0\u2003\u3000\u00A0\u2003\u3000"
              "10.0.0.1\n",
       {"10.0.0.1"}},
      {"an empty line ends the block", head + "\n" + indented(39, "10.0.0.1\n"), {}},
      {"a line of white space only ends the block",
       head + indented(40, "\n") + indented(39, "10.0.0.1\n"),
       {}},
      {"IPv4 on the DNS line, IPv6 on the next",
       "   DNS Servers . . : 10.0.0.1\n" + indented(39, "fd00::53\n") + indented(39, "10.0.0.2\n"),
       {"10.0.0.1", "10.0.0.2"}},
      {"every DNS Servers line opens a block",
       "   DNS Servers . . : 10.0.0.1\n   Other : 1.1.1.1\n   DNS Servers . . : 10.0.0.2\n",
       {"10.0.0.1", "10.0.0.2"}},
      {"other cases do not open a block",
       "   DNS servers . . : 10.0.0.1\n   Dns Servers . . : 10.0.0.2\n   dns servers: 10.0.0.3\n"
       "   DNS SERVERS: 10.0.0.4\n" +
           indented(39, "10.0.0.5\n"),
       {}},
      {"only the text after the first colon",
       "10.9.9.9 DNS Servers: 10.0.0.1 : 10.0.0.2\n",
       {"10.0.0.1", "10.0.0.2"}},
      {"the whole line when it has no colon", "DNS Servers 10.0.0.1\n", {"10.0.0.1"}},
      {"a non-indented line after the block", head + "10.0.0.1\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(servers_from_ipconfig(c.output), c.expected);
  }
}

// The search takes four runs of digits joined by single dots wherever they stand, even inside a
// longer word, and goes on right after each match. It does not check ranges, which is why
// 999.300.0.0001 comes back unchanged.
TEST(ServersFromIpconfig, FindsDottedQuadsLeftToRight) {
  struct Case {
    const char* value;
    Servers expected;
  };
  const Case cases[] = {
      {"1.2.3.4.5", {"1.2.3.4"}},
      {"1.2.3.4.5.6.7.8", {"1.2.3.4", "5.6.7.8"}},
      {"1.2.3.1.2.3.4", {"1.2.3.1"}},
      {"x10.0.0.1y", {"10.0.0.1"}},
      {"10.0.0.1(Preferred)", {"10.0.0.1"}},
      {"10.0.0.1%12", {"10.0.0.1"}},
      {"::ffff:192.0.2.1", {"192.0.2.1"}},
      {"1.2.3", {}},
      {"1..2.3.4", {}},
      {"1.2.3.x 5.6.7.8", {"5.6.7.8"}},
      {"999.300.0.0001", {"999.300.0.0001"}},
      {"5.6.7.8 5.6.7.8", {"5.6.7.8"}},
      {"1.1.1.1 2.2.2.2 3.3.3.3 4.4.4.4", {"1.1.1.1", "2.2.2.2", "3.3.3.3"}},
      // Only ASCII digits make an address: Arabic-Indic and full-width ones do not.
      {"\u0661.\u0662.\u0663.\u0664", {}},
      {"\uFF11.\uFF12.\uFF13.\uFF14", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(servers_from_ipconfig(std::string("   DNS Servers . . : ") + c.value + "\n"),
              c.expected);
  }
}

TEST(ServersFromIpconfig, ToleratesBytesThatAreNotUtf8) {
  const std::string output = "   DNS Servers \xFF\xC3: 10.0.0.1\n" +
                             indented(39, "\xE2\x80 10.0.0.3\n") +
                             "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF 10.0.0.2\n";
  EXPECT_THAT(servers_from_ipconfig(output), ElementsAre("10.0.0.1", "10.0.0.3"));
}

// Stands in for a Windows-1252 code page, where five bytes are undefined.
std::optional<std::string> decode_1252(std::string_view raw) {
  std::string out;
  for (const char ch : raw) {
    // Plain char may be signed, and 0x81 would then be negative and never equal the constants
    // below.
    const auto b = static_cast<unsigned char>(ch);
    // One undefined byte fails the whole text, so the caller gets no half-decoded output.
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return std::nullopt;
    // The byte's value is used as the code point: ASCII stays one byte, while 0xE9 becomes U+00E9,
    // two bytes in UTF-8.
    quorcore::text::append_utf8(out, b);
  }
  return out;
}

// The first call shows that this output and decoder do give a server. Each later call changes one
// part, so its empty list can only come from that failure.
TEST(ServersFromCommand, GivesNoneWhenTheCommandOrItsTextFails) {
  const std::string output = "   DNS Servers . . : 10.0.0.1\n";
  // Captures output by reference, so the string has to outlive the lambda; it is returned as a
  // fresh copy on each call.
  const auto ran = [&] { return std::optional<std::string>(output); };
  EXPECT_THAT(servers_from_command(ran, decode_1252), ElementsAre("10.0.0.1"));

  // An empty optional from the command means there is no output to decode.
  const auto not_started = [] { return std::optional<std::string>(); };
  EXPECT_THAT(servers_from_command(not_started, decode_1252), IsEmpty());

  // The good server line is still in the text, after the undefined byte, yet none is returned:
  // text that fails to decode is not searched in part.
  const auto undefined_byte = [&] { return std::optional<std::string>("Caf\x81\n" + output); };
  EXPECT_THAT(servers_from_command(undefined_byte, decode_1252), IsEmpty());

  // The return type has to be spelled out, since a body that only throws would be deduced as void.
  const auto throws = []() -> std::optional<std::string> {
    throw std::runtime_error("no such program");
  };
  EXPECT_THAT(servers_from_command(throws, decode_1252), IsEmpty());

  // std::bad_alloc is not a std::runtime_error, so an implementation that caught only the latter
  // would let this one escape.
  const auto decoder_throws = [](std::string_view) -> std::optional<std::string> {
    throw std::bad_alloc();
  };
  EXPECT_THAT(servers_from_command(ran, decoder_throws), IsEmpty());
}

}  // namespace
