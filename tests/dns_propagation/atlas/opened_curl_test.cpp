// libcurl is opened at the first request: a dnsprop run that never asks
// RIPE Atlas never loads it, nor the libraries it brings. A program of its
// own, so that no earlier test has loaded it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>

#include "tools/dns_propagation/atlas/http.h"

namespace {

bool loaded(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

TEST(OpenedCurl, IsLoadedOnlyByTheFirstRequest) {
  ASSERT_FALSE(loaded(QUORVEL_CURL_SONAME));
  const auto client = dns_propagation::atlas::platform_http_client();
  ASSERT_NE(client, nullptr);
  // --version names it without opening it.
  EXPECT_EQ(dns_propagation::atlas::http_client_name().rfind("libcurl ", 0), 0u);
  EXPECT_FALSE(loaded(QUORVEL_CURL_SONAME));
  // A request opens it, whatever becomes of the request.
  dns_propagation::atlas::HttpRequest request;
  request.url = "http://127.0.0.1:9/";
  dns_propagation::atlas::HttpLimits limits;
  limits.connect = std::chrono::milliseconds(200);
  limits.whole = std::chrono::milliseconds(200);
  try {
    (void)client->send(request, limits, [] { return false; });
  } catch (const dns_propagation::atlas::HttpError&) {
  }
  EXPECT_TRUE(loaded(QUORVEL_CURL_SONAME));
}

}  // namespace
