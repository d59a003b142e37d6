// nettle opened at first use, by the soname the build was made against
// (QUORVEL_NETTLE_SONAME). It stays open until the process ends.
#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "tools/dns_propagation/authority/ds_hashes.h"

// nettle's public names are macros for its exported ones (sha1_init is
// nettle_sha1_init), so the symbol to look for is the name after that
// expansion.
#define QUORVEL_SYMBOL_NAME(name) QUORVEL_SYMBOL_TEXT(name)
#define QUORVEL_SYMBOL_TEXT(name) #name

namespace dns_propagation::detail {
namespace {

[[noreturn]] void cannot(const std::string& what) {
  throw std::runtime_error(std::string("cannot use ") + QUORVEL_NETTLE_SONAME + ": " + what);
}

template <class F>
F function(void* handle, const char* name) {
  void* found = dlsym(handle, name);
  if (!found) cannot(std::string("no function ") + name);
  // POSIX guarantees that a function's address from dlsym converts back.
  return reinterpret_cast<F>(found);
}

DsHashes open_hashes() {
  void* lib = dlopen(QUORVEL_NETTLE_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    cannot(why ? why : "not found");
  }
  DsHashes h{};
  h.init_sha1 = function<decltype(h.init_sha1)>(lib, QUORVEL_SYMBOL_NAME(sha1_init));
  h.update_sha1 = function<decltype(h.update_sha1)>(lib, QUORVEL_SYMBOL_NAME(sha1_update));
  h.digest_sha1 = function<decltype(h.digest_sha1)>(lib, QUORVEL_SYMBOL_NAME(sha1_digest));
  h.init_sha256 = function<decltype(h.init_sha256)>(lib, QUORVEL_SYMBOL_NAME(sha256_init));
  h.update_sha256 = function<decltype(h.update_sha256)>(lib, QUORVEL_SYMBOL_NAME(sha256_update));
  h.digest_sha256 = function<decltype(h.digest_sha256)>(lib, QUORVEL_SYMBOL_NAME(sha256_digest));
  h.init_sha384 = function<decltype(h.init_sha384)>(lib, QUORVEL_SYMBOL_NAME(sha384_init));
  h.update_sha384 = function<decltype(h.update_sha384)>(lib, QUORVEL_SYMBOL_NAME(sha384_update));
  h.digest_sha384 = function<decltype(h.digest_sha384)>(lib, QUORVEL_SYMBOL_NAME(sha384_digest));
  return h;
}

}  // namespace

const DsHashes& ds_hashes() {
  static const DsHashes opened = open_hashes();
  return opened;
}

}  // namespace dns_propagation::detail
