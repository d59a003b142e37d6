// Discovery on Windows: the adapters' own lists when ipconfig's text names no
// server, and (on Windows, or under Wine) the code-page decoders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/dns_propagation/discovery/discovery.h"
#include "tools/dns_propagation/discovery/windows_discovery.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

using dns_propagation::AdapterDns;
using dns_propagation::servers_from_adapters;
using dns_propagation::servers_from_command_or_adapters;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Servers = std::vector<std::string>;
using Adapters = std::vector<AdapterDns>;

TEST(ServersFromAdapters, TakesIpv4ServersOfAdaptersThatAreUpInOrder) {
  struct Case {
    const char* name;
    Adapters adapters;
    Servers expected;
  };
  const Case cases[] = {
      {"NoAdapters", {}, {}},
      {"AdapterWithoutServers", {{true, {}}}, {}},
      {"OneAdapter", {{true, {"192.168.1.1", "192.168.1.2"}}}, {"192.168.1.1", "192.168.1.2"}},
      {"AdapterOrderThenServerOrder",
       {{true, {"10.0.0.2", "10.0.0.1"}}, {true, {"172.16.0.1"}}},
       {"10.0.0.2", "10.0.0.1", "172.16.0.1"}},
      {"AdapterThatIsDownIsPassedOver",
       {{false, {"10.9.9.9"}}, {true, {"10.0.0.1"}}},
       {"10.0.0.1"}},
      {"Ipv6ServersArePassedOver",
       {{true, {"fd00::1", "fe80::1%12", "10.0.0.1", "::ffff:10.0.0.2"}}},
       {"10.0.0.1"}},
      {"TextThatIsNoAddressIsPassedOver", {{true, {"", "10.0.0.256", "010.0.0.1"}}}, {}},
      // Wine gives every adapter the same resolv.conf servers, loopback
      // included; each is asked once.
      {"SameServerOnEveryAdapterOnce",
       {{true, {"10.53.0.1", "10.53.0.2"}},
        {false, {"10.53.0.1", "10.53.0.2"}},
        {true, {"10.53.0.2", "10.53.0.1", "10.53.0.3"}}},
       {"10.53.0.1", "10.53.0.2", "10.53.0.3"}},
      {"AtMostThree",
       {{true, {"10.0.0.1", "10.0.0.2"}}, {true, {"10.0.0.3", "10.0.0.4"}}},
       {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(servers_from_adapters(c.adapters), c.expected);
  }
}

std::optional<std::string> as_is(std::string_view raw) {
  return std::string(raw);
}

TEST(ServersFromCommandOrAdapters, AdaptersOnlyWhenTheCommandNamesNoServer) {
  const Adapters adapters{{true, {"10.53.0.1"}}};
  int listed = 0;
  const auto list = [&] {
    ++listed;
    return adapters;
  };
  const auto english = [] {
    return std::optional<std::string>("   DNS Servers . . . : 192.168.1.1\n");
  };
  EXPECT_THAT(servers_from_command_or_adapters(english, as_is, list), ElementsAre("192.168.1.1"));
  EXPECT_EQ(listed, 0);

  // A German Windows, and Wine, which prints no server line at all.
  const auto german = [] {
    return std::optional<std::string>("   DNS-Server  . . . : 192.168.1.1\n");
  };
  EXPECT_THAT(servers_from_command_or_adapters(german, as_is, list), ElementsAre("10.53.0.1"));
  const auto not_started = [] { return std::optional<std::string>(); };
  EXPECT_THAT(servers_from_command_or_adapters(not_started, as_is, list), ElementsAre("10.53.0.1"));
  const auto undecodable = [](std::string_view) { return std::optional<std::string>(); };
  EXPECT_THAT(servers_from_command_or_adapters(english, undecodable, list),
              ElementsAre("10.53.0.1"));
  EXPECT_EQ(listed, 3);
}

TEST(ServersFromCommandOrAdapters, FailingAdapterListGivesNone) {
  const auto not_started = [] { return std::optional<std::string>(); };
  const auto broken = []() -> Adapters { throw std::runtime_error("no adapters"); };
  EXPECT_THAT(servers_from_command_or_adapters(not_started, as_is, broken), IsEmpty());
}

TEST(ChooseIpconfigCodePage, TheSystemLocaleOverThisProcess) {
  using dns_propagation::choose_ipconfig_code_page;
  // The UTF-8 manifest makes this process's OEM code page 65001; ipconfig
  // still writes in the system's.
  EXPECT_EQ(choose_ipconfig_code_page(850, 65001), 850u);
  EXPECT_EQ(choose_ipconfig_code_page(437, 65001), 437u);
  EXPECT_EQ(choose_ipconfig_code_page(437, 437), 437u);
  // The locale cannot be read: this process's, which without the manifest
  // is the system's, and with it fails on bytes that are not UTF-8, so that
  // the adapters are read instead.
  EXPECT_EQ(choose_ipconfig_code_page(0, 850), 850u);
  EXPECT_EQ(choose_ipconfig_code_page(0, 65001), 65001u);
}

#ifdef _WIN32
using dns_propagation::decode_code_page;
using dns_propagation::ipconfig_code_page;
using dns_propagation::servers_from_ipconfig;

// This test program has dnsprop's manifest, so its ANSI and OEM code pages
// are UTF-8, as dnsprop's are; ipconfig's is still the system's (437 for
// Wine's default en-US, and for a US Windows).
TEST(IpconfigCodePage, IsTheSystemsOemCodePageNotThisProcesss) {
  ASSERT_EQ(GetACP(), 65001u) << "the test program lacks the UTF-8 manifest";
  EXPECT_EQ(GetOEMCP(), 65001u);
  const unsigned code_page = ipconfig_code_page();
  EXPECT_NE(code_page, 65001u);
  EXPECT_EQ(code_page, 437u);
}

// ipconfig /all from a German and a French Windows, in their OEM code pages:
// every label is translated, so the walk finds no "DNS Servers" line and
// the adapters are asked; what matters is that the bytes decode at all.
TEST(IpconfigCodePage, OutputInCodePages437And850Decodes) {
  const std::string german_850 =
      "   NetBIOS \x81"
      "ber TCP/IP . . . . . . . : Aktiviert\r\n"
      "   DNS-Server  . . . . . . . . . . . : 192.0.2.53\r\n";
  const std::string french_850 =
      "   Serveurs DNS. . .  . . . . . . . . . : 192.0.2.54\r\n"
      "   Bail obtenu. . . . . . . . . . . . . . : jeudi 2 mai 2024 \x85 09:00\r\n";
  const std::string english_437 =
      "   DNS Servers . . . . . . . . . . . : 192.0.2.55\r\n"
      "   Description . . . . . . . . . . . : Caf\x82 Wi-Fi\r\n";
  const auto german = decode_code_page(german_850, 850);
  ASSERT_TRUE(german.has_value());
  EXPECT_NE(german->find("NetBIOS \u00fcber"), std::string::npos);
  const auto french = decode_code_page(french_850, 850);
  ASSERT_TRUE(french.has_value());
  EXPECT_NE(french->find("2024 \u00e0 09:00"), std::string::npos);
  const auto english = decode_code_page(english_437, 437);
  ASSERT_TRUE(english.has_value());
  EXPECT_NE(english->find("Caf\u00e9"), std::string::npos);
  EXPECT_EQ(servers_from_ipconfig(*english), std::vector<std::string>{"192.0.2.55"});
  // Read as UTF-8, as CP_OEMCP would under the manifest, the bytes fail.
  EXPECT_FALSE(decode_code_page(english_437, 65001).has_value());
}

// The same bytes mean different letters in the ANSI code page of Western
// Windows (1252) and in its OEM code pages (850 in Western Europe, 437 in the
// United States), in which ipconfig really writes.
TEST(DecodeCodePage, ReadsEachCodePageByItsOwnTable) {
  struct Case {
    const char* name;
    unsigned code_page;
    std::string raw;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"AsciiIsAsciiEverywhere", 850, "DNS Servers . : 10.0.0.1\r\n",
       "DNS Servers . : 10.0.0.1\r\n"},
      {"Empty", 850, "", ""},
      {"Oem850Umlaut", 850,
       "NetBIOS \x81"
       "ber TCP/IP",
       "NetBIOS \u00fcber TCP/IP"},
      {"Oem437", 437, "\x80\x82", "\u00c7\u00e9"},
      {"Ansi1252", 1252, "\x80\xfc", "\u20ac\u00fc"},
      {"Ansi1252ReadsTheOemUmlautAsAControl", 1252, "\x81", "\u0081"},
      {"ShiftJisPair", 932, "\x83\x41", "\u30a2"},
      {"ShiftJisCutPairFails", 932, "\x83", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_code_page(c.raw, c.code_page), c.expected);
  }
}
#endif

}  // namespace
