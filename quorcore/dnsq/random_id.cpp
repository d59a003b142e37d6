// The platform's CSPRNG behind random_id: BCryptGenRandom on Windows,
// getrandom() on Linux, arc4random_buf on the BSDs and macOS. On Linux the
// IDs are drawn ahead, a page per thread, so that a lookup does not spend a
// system call on every query's two bytes.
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
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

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

std::uint16_t id_of(const unsigned char* bytes) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

#if defined(__linux__) && defined(MADV_WIPEONFORK)
// CSPRNG bytes drawn ahead for this thread's IDs, in a page that the kernel
// hands to a forked child zero-filled (MADV_WIPEONFORK, Linux 4.14). A child
// therefore finds it empty and draws afresh rather than sending its
// parent's next IDs, however it was forked. Bytes handed out are wiped.
struct Ahead {
  std::size_t left;  // bytes not yet handed out, at the end of `bytes`
  unsigned char bytes[256];
};

class AheadPage {
 public:
  AheadPage() : size_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    if (size_ < sizeof(Ahead)) return;
    void* page = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    // Without the wipe (an older kernel), nothing is drawn ahead.
    if (madvise(page, size_, MADV_WIPEONFORK) != 0) {
      munmap(page, size_);
      return;
    }
    ahead_ = static_cast<Ahead*>(page);  // zero-filled, so empty
  }
  ~AheadPage() {
    if (ahead_ != nullptr) munmap(ahead_, size_);
  }
  AheadPage(const AheadPage&) = delete;
  AheadPage& operator=(const AheadPage&) = delete;

  // The bytes drawn ahead, or nullptr when they cannot be kept safely.
  Ahead* get() { return ahead_; }

 private:
  std::size_t size_;
  Ahead* ahead_ = nullptr;
};

thread_local AheadPage ahead_page;
#endif

}  // namespace

std::uint16_t random_id() {
#if defined(__linux__) && defined(MADV_WIPEONFORK)
  if (Ahead* ahead = ahead_page.get()) {
    if (ahead->left < 2) {
      fill(ahead->bytes, sizeof ahead->bytes);
      ahead->left = sizeof ahead->bytes;
    }
    unsigned char* next = ahead->bytes + (sizeof ahead->bytes - ahead->left);
    const std::uint16_t id = id_of(next);
    next[0] = 0;
    next[1] = 0;
    ahead->left -= 2;
    return id;
  }
#endif
  unsigned char bytes[2];
  fill(bytes, sizeof bytes);
  return id_of(bytes);
}

}  // namespace quorcore::dnsq::detail
