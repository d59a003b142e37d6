/*
 * Checks how a resolver given by the user is accepted: its name and address are tidied into a
 * Resolver, or refused with a BadResolver whose message is compared word for word. Built-in names
 * are reserved, and is_builtin_name is tested on its own against both built-in tables and the
 * numbered names of the machine's own resolvers.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/dns_propagation/roster/custom_resolvers.h"
#include "tools/dns_propagation/roster/resolvers_ipv6.h"

namespace {

using dns_propagation::BadResolver;
using dns_propagation::custom_resolver;
using dns_propagation::is_builtin_name;
using dns_propagation::Resolver;

TEST(CustomResolver, NamesTheAddressWhenNoNameIsGiven) {
  EXPECT_EQ(custom_resolver("", "10.0.0.53"), (Resolver{"10.0.0.53", "10.0.0.53"}));
  // Blanks around the name go, and the address is rewritten in its canonical form.
  EXPECT_EQ(custom_resolver("  Office ", "2001:DB8::0053"), (Resolver{"Office", "2001:db8::53"}));
  EXPECT_EQ(custom_resolver("caf\u00e9 \u2014 upstairs", "10.0.0.1").name,
            "caf\u00e9 \u2014 upstairs");
  // Forty characters is the longest name accepted; the "too long" case below has 41.
  EXPECT_EQ(custom_resolver(std::string(40, 'n'), "10.0.0.1").name, std::string(40, 'n'));
}

TEST(CustomResolver, RefusesBadAddressesAndNames) {
  struct Case {
    const char* name;
    std::string resolver_name, address, message;
  };
  // Each row has a single flaw, so its message does not depend on the order in which name and
  // address are checked.
  const Case cases[] = {
      {"host name", "", "dns.example", "not an IP address"},
      {"zone index", "", "fe80::1%eth0", "not an IP address"},
      {"too long", std::string(41, 'n'), "10.0.0.1", "the name is longer than 40 characters"},
      {"line break", "a\nb", "10.0.0.1", "the name holds a control character"},
      {"escape", "a\x1b[2Jb", "10.0.0.1", "the name holds a control character"},
      {"bidi override", "a\u202eb", "10.0.0.1", "the name holds a control character"},
      {"invalid UTF-8", "a\xff", "10.0.0.1", "the name is not valid UTF-8"},
      {"a public name", "google", "10.0.0.1", "the name is taken by a built-in resolver"},
      {"an IPv6 public name", "Quad9 IPv6", "10.0.0.1", "the name is taken by a built-in resolver"},
      {"a local name", "Your resolver 2", "10.0.0.1", "the name is taken by a built-in resolver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      custom_resolver(c.resolver_name, c.address);
      // Reached only when nothing was thrown; the loop still goes on to the other cases.
      ADD_FAILURE() << "accepted";
    } catch (const BadResolver& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(IsBuiltinName, CoversEveryBuiltInNameInAnyAsciiCase) {
  for (const Resolver& r : dns_propagation::RESOLVERS)
    EXPECT_TRUE(is_builtin_name(r.name)) << r.name;
  for (const Resolver& r : dns_propagation::RESOLVERS_IPV6)
    EXPECT_TRUE(is_builtin_name(r.name)) << r.name;
  for (const char* name : {"YOUR RESOLVER", "your resolver 3", "Your resolver 12",
                           "Your IPv6 resolver", "your ipv6 resolver 2", "DNS.watch"})
    EXPECT_TRUE(is_builtin_name(name)) << name;
  // Near misses: a number has to end the name, and neither a plural nor a trailing blank counts as
  // the built-in name.
  for (const char* name : {"Your resolvers", "Your resolver 2b", "Your resolver ", "Office",
                           "Cloudflare 2", "Google IPv4"})
    EXPECT_FALSE(is_builtin_name(name)) << name;
}

}  // namespace
