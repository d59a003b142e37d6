#ifdef _WIN32

#include "tools/dns_propagation/cli/descriptors.h"

namespace dns_propagation::cli {

// Winsock counts sockets against no per-process limit that a run could meet
// ("The Microsoft Winsock provider limits the maximum number of sockets
// supported only by available memory on the local computer":
// https://learn.microsoft.com/windows/win32/winsock/maximum-number-of-sockets-supported-2);
// a socket that still cannot be had fails with WSAENOBUFS, and that
// question waits for one like any other.
std::optional<DescriptorLimit> descriptor_limit() {
  return std::nullopt;
}

bool raise_descriptor_limit(std::uint64_t) {
  return false;
}

}  // namespace dns_propagation::cli

#endif
