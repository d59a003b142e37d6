// libcurl is opened at the first request: a dnsprop run that never asks
// RIPE Atlas never loads it, nor the libraries it brings. A program of its
// own, so that no earlier test has loaded it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tools/dns_propagation/atlas/http.h"

namespace {

bool loaded(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

TEST(OpenedCurl, IsLoadedOnlyWhenTheClientIsUsed) {
  ASSERT_FALSE(loaded(QUORVEL_CURL_SONAME));
  const auto client = dns_propagation::atlas::platform_http_client();
  ASSERT_NE(client, nullptr);
  EXPECT_FALSE(loaded(QUORVEL_CURL_SONAME));
  EXPECT_EQ(dns_propagation::atlas::http_client_name().rfind("libcurl ", 0), 0u);
  EXPECT_TRUE(loaded(QUORVEL_CURL_SONAME));
}

}  // namespace
