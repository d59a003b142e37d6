/*
 * Checks by leading bytes which IPv6 addresses reaches_out accepts: global and unique local ones,
 * but not loopback, link-local or multicast.
 */
#include "tools/dns_propagation/discovery/machine_ipv6.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

TEST(ReachesOut, OnlyGlobalAndUniqueLocalAddresses) {
  // Bytes not given stay zero and the last defaults to 1, so a first byte of 0x00 makes exactly
  // ::1.
  const auto with_first = [](std::uint8_t b0, std::uint8_t b1 = 0, std::uint8_t last = 1) {
    std::array<std::uint8_t, 16> a{};
    a[0] = b0;
    a[1] = b1;
    a[15] = last;
    return a;
  };
  EXPECT_TRUE(dns_propagation::reaches_out(with_first(0x20, 0x01)));   // 2001:db8::1 and kin
  EXPECT_TRUE(dns_propagation::reaches_out(with_first(0xFD)));         // fd00::/8
  EXPECT_FALSE(dns_propagation::reaches_out(with_first(0x00)));        // ::1
  EXPECT_FALSE(dns_propagation::reaches_out(with_first(0xFE, 0x80)));  // fe80::/10
  EXPECT_FALSE(dns_propagation::reaches_out(with_first(0xFF, 0x02)));  // multicast
}
