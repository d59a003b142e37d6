// Whether a Windows test program runs under Wine, which only approximates
// Windows. Tests that Wine cannot pass for want of a Windows behaviour skip
// under Wine alone, saying which behaviour; on Windows they run.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace test_support {

// Wine's ntdll exports wine_get_version, which no Windows has.
inline bool under_wine() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// What Wine 8 does not do that some tests need.
inline constexpr const char* WINE_SENDS_FROM_FIRST_LOOPBACK =
    "under Wine a UDP socket bound to 127.0.0.2 sends from 127.0.0.1, so no datagram can come "
    "from a second loopback address";
inline constexpr const char* WINE_IGNORES_PORT_UNREACHABLE =
    "under Wine a connected UDP socket never hears the ICMP port-unreachable that Windows "
    "reports as WSAECONNRESET, so a closed port only times out";
inline constexpr const char* WINE_CANNOT_REPLACE_OPEN_FILE =
    "Wine refuses to rename over a file that another handle holds open, even one that shares "
    "delete, and has no FileRenameInfoEx with POSIX semantics";

}  // namespace test_support
