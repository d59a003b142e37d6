// libcurl opened at the first request, by the soname the build was made
// against (QUORVEL_CURL_SONAME). It stays open until the process ends.
#include <dlfcn.h>

#include <string>

#include "tools/dns_propagation/atlas/curl_calls.h"
#include "tools/dns_propagation/atlas/http.h"

namespace dns_propagation::atlas {
namespace {

[[noreturn]] void cannot(const std::string& what) {
  throw HttpError(std::string("cannot use ") + QUORVEL_CURL_SONAME + ": " + what);
}

template <class F>
void find(void* lib, F& slot, const char* name) {
  void* found = dlsym(lib, name);
  if (!found) cannot(std::string("no function ") + name);
  // POSIX guarantees that a function's address from dlsym converts back.
  slot = reinterpret_cast<F>(found);
}

CurlCalls open_curl() {
  void* lib = dlopen(QUORVEL_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    cannot(why ? why : "not found");
  }
  CurlCalls c{};
  find(lib, c.global_init, "curl_global_init");
  find(lib, c.easy_init, "curl_easy_init");
  find(lib, c.easy_setopt, "curl_easy_setopt");
  find(lib, c.easy_perform, "curl_easy_perform");
  find(lib, c.easy_getinfo, "curl_easy_getinfo");
  find(lib, c.easy_cleanup, "curl_easy_cleanup");
  find(lib, c.easy_strerror, "curl_easy_strerror");
  find(lib, c.slist_append, "curl_slist_append");
  find(lib, c.slist_free_all, "curl_slist_free_all");
  find(lib, c.url, "curl_url");
  find(lib, c.url_set, "curl_url_set");
  find(lib, c.url_get, "curl_url_get");
  find(lib, c.url_cleanup, "curl_url_cleanup");
  find(lib, c.free, "curl_free");
  find(lib, c.version_info, "curl_version_info");
  return c;
}

}  // namespace

const CurlCalls& curl_calls() {
  static const CurlCalls opened = open_curl();
  return opened;
}

std::string curl_client_name() {
  return std::string("libcurl (") + QUORVEL_CURL_SONAME + ", built with " LIBCURL_VERSION ")";
}

}  // namespace dns_propagation::atlas
