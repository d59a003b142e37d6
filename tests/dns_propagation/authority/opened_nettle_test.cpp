// nettle is opened at the first DS digest: a process that checks no DS
// (an unsigned zone, no view at all) never loads it. A program of its own,
// so that no earlier test has loaded it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tools/dns_propagation/authority/dnssec_check.h"

namespace {

bool loaded(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

TEST(OpenedNettle, IsLoadedOnlyByTheFirstDigest) {
  ASSERT_FALSE(loaded(QUORVEL_NETTLE_SONAME));
  const dns_propagation::DnskeyRecord key{0x0101, 3, 13, 1234, {1, 1, 3, 13, 9}};
  // An unsigned zone, and a DS of a digest type not checked: no digest.
  EXPECT_EQ(dns_propagation::check_chain("a.test", {}, {key}, {}).status,
            dns_propagation::ChainCheck::Status::insecure);
  EXPECT_EQ(dns_propagation::ds_digest("a.test", key.data, 3), std::nullopt);
  EXPECT_FALSE(loaded(QUORVEL_NETTLE_SONAME));
  ASSERT_TRUE(dns_propagation::ds_digest("a.test", key.data, 2));
  EXPECT_EQ(dns_propagation::ds_digest("a.test", key.data, 2)->size(), 32u);
  EXPECT_TRUE(loaded(QUORVEL_NETTLE_SONAME));
}

}  // namespace
