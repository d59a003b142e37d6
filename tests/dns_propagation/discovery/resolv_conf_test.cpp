/*
 * Checks how nameserver lines of resolv.conf text become server lists, with one function taking
 * the IPv4 entries and another the IPv6 ones. The same IPv6 rules are then checked on adapter
 * lists. Every list keeps the order of its source, holds a server once and stops at three.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/dns_propagation/discovery/discovery_ipv6.h"
#include "tools/dns_propagation/roster.h"

namespace {

using dns_propagation::servers_from_resolv_conf;

TEST(ServersFromResolvConf, TakesIpv4NameserversInOrder) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"systemd stub",
       "# This is /run/systemd/resolve/stub-resolv.conf managed by man:systemd-resolved(8).\n"
       "nameserver 127.0.0.53\noptions edns0 trust-ad\nsearch home.arpa\n",
       {"127.0.0.53"}},
      {"comments",
       "#nameserver 10.0.0.1\n; nameserver 10.0.0.2\nnameserver 10.0.0.3 # office\nnameserver "
       "10.0.0.4;x\n",
       {"10.0.0.3", "10.0.0.4"}},
      {"IPv6 skipped",
       "nameserver 2001:db8::53\nnameserver fe80::1%eth0\nnameserver ::ffff:10.0.0.1\nnameserver "
       "10.0.0.9\n",
       {"10.0.0.9"}},
      {"junk skipped",
       "nameserver 1.2.3\nnameserver 1.2.3.4.5\nnameserver 256.1.1.1\nnameserver "
       "01.2.3.4\nnameserver\n"
       "nameservers 10.0.0.1\nNAMESERVER 10.0.0.2\nnameserver10.0.0.3\nnameserver "
       "10.0.0.4x\nnameserver 10.0.0.5\n",
       {"10.0.0.5"}},
      {"options, search and domain lines ignored",
       "domain example.com\nsearch example.com 10.0.0.1\noptions ndots:2 timeout:1\nsortlist "
       "10.0.0.0/255.0.0.0\n",
       {}},
      {"leading blanks, tabs and trailing words",
       "  nameserver\t10.0.0.7\n\tnameserver   10.0.0.8  extra\n",
       {"10.0.0.7", "10.0.0.8"}},
      {"repeats once, at most three",
       "nameserver 10.0.0.1\nnameserver 10.0.0.1\nnameserver 10.0.0.2\nnameserver "
       "10.0.0.3\nnameserver 10.0.0.4\n",
       {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
      {"CR LF and no final break",
       "nameserver 10.0.0.1\r\nnameserver 0.0.0.0",
       {"10.0.0.1", "0.0.0.0"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(servers_from_resolv_conf(c.text), c.expected);
  }
}

// Addresses are compared and returned in canonical form, so 2001:db8:0:0::1 counts as a repeat of
// 2001:db8::1 and leaves room for ::2 and ::3 before the limit.
TEST(Ipv6ServersFromResolvConf, TakesIpv6NameserversCanonicallyAndLeavesIpv4Alone) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  // febf::1 is refused with fe80::1 because link-local is fe80::/10, which runs up to febf.
  const Case cases[] = {
      {"mixed",
       "nameserver 10.0.0.1\nnameserver 2001:DB8::0053\nnameserver ::1 # loopback\nnameserver "
       "fd53::1\n",
       {"2001:db8::53", "::1", "fd53::1"}},
      {"zone index, link-local, site-local and junk skipped",
       "nameserver fe80::1%eth0\nnameserver fe80::1\nnameserver febf::1\nnameserver "
       "fec0:0:0:ffff::1\nnameserver 2001:db8::x\nnameserver\nnameserver6 ::2\n"
       "#nameserver ::3\nnameserver ::4;x\n",
       {"::4"}},
      {"one server written two ways counts once, at most three",
       "nameserver 2001:db8::1\nnameserver 2001:db8:0:0::1\nnameserver ::2\nnameserver "
       "::3\nnameserver ::4\n",
       {"2001:db8::1", "::2", "::3"}},
      {"IPv4-mapped is an IPv6 entry", "nameserver ::ffff:10.0.0.1\n", {"::ffff:10.0.0.1"}},
      {"none", "nameserver 10.0.0.1\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dns_propagation::ipv6_servers_from_resolv_conf(c.text), c.expected);
    // The IPv4 walk is untouched by IPv6 entries.
    for (const std::string& v4 : servers_from_resolv_conf(c.text))
      EXPECT_EQ(v4.find(':'), std::string::npos);
  }
}

TEST(Ipv6ServersFromAdapters, TakesTheIpv6ServersOfAdaptersThatAreUp) {
  using dns_propagation::AdapterDns;
  // The first adapter is down, so its server is passed over. The second has nothing usable. The
  // third gives 2001:db8::53 once for two spellings, then fd53::1, and ::1 from the fourth fills
  // the third place, leaving 2001:db8::99 out.
  const std::vector<AdapterDns> adapters = {
      {false, {"2001:db8::1"}},
      // Windows' stand-ins when no IPv6 resolver is set, and a link-local one.
      {true, {"10.0.0.1", "fec0:0:0:ffff::1", "fec0:0:0:ffff::2", "fe80::1", ""}},
      {true, {"2001:DB8::53", "2001:db8:0::53", "fd53::1"}},
      {true, {"::1", "2001:db8::99"}},
  };
  EXPECT_EQ(dns_propagation::ipv6_servers_from_adapters(adapters),
            (std::vector<std::string>{"2001:db8::53", "fd53::1", "::1"}));
  EXPECT_TRUE(dns_propagation::ipv6_servers_from_adapters({}).empty());
}

}  // namespace
