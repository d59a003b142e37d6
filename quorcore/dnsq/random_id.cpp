// The platform's CSPRNG behind random_id: BCryptGenRandom on Windows,
// getrandom() on Linux, arc4random_buf on the BSDs and macOS.
#include "quorcore/dnsq/random_id.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// bcrypt.h needs the types that windows.h declares.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#elif defined(__linux__)
#include <sys/random.h>

#include <cerrno>
#else
#include <stdlib.h>
#endif

#include <cstddef>
#include <system_error>

#include "quorcore/dnsq.h"

namespace quorcore::dnsq::detail {
namespace {

void fill(unsigned char* out, std::size_t size) {
#ifdef _WIN32
  const NTSTATUS status =
      BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) throw DnsError("no random source: status " + std::to_string(status));
#elif defined(__linux__)
  while (size > 0) {
    const ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw DnsError(std::system_category().message(errno));
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
#else
  arc4random_buf(out, size);
#endif
}

}  // namespace

std::uint16_t random_id() {
  unsigned char bytes[2];
  fill(bytes, sizeof bytes);
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace quorcore::dnsq::detail
