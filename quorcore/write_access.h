// Whether users besides a file's owner may write it, judged from the
// entries of a Windows access list, taken apart into a form that tests on
// every platform can build (platform_fs_win.cpp reads the real list).
#pragma once

#include <cstdint>
#include <span>

namespace quorcore::platform {

// One access control entry of a file's list, as far as the judgement needs it.
struct AccessEntry {
  enum class Kind { allow, deny, other };
  Kind kind = Kind::other;
  // For Everyone, Authenticated Users or the machine's Users: anyone who
  // can log on.
  bool anyone = false;
  // The entry is only passed on to what is created inside, and does not
  // apply to the object that holds it.
  bool inherit_only = false;
  std::uint32_t mask = 0;  // the rights it allows or denies
};

// The rights that let their holder change what a file says or who may:
// FILE_WRITE_DATA, FILE_APPEND_DATA, WRITE_DAC, WRITE_OWNER, GENERIC_ALL and
// GENERIC_WRITE (https://learn.microsoft.com/windows/win32/fileio/file-security-and-access-rights).
inline constexpr std::uint32_t WRITE_RIGHTS =
    0x0002U | 0x0004U | 0x00040000U | 0x00080000U | 0x10000000U | 0x40000000U;

// True when the entries, in their order, let anyone write: Windows reads a
// list from its start, so a right denied to anyone before an entry allows
// it stays denied ("How DACLs Control Access to an Object",
// https://learn.microsoft.com/windows/win32/secauthz/how-dacls-control-access-to-an-object).
bool lets_anyone_write(std::span<const AccessEntry> entries);

}  // namespace quorcore::platform
