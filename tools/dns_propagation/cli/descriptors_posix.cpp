/*
 * Reads the process's open-file limit and raises its soft part, giving an unlimited value as the
 * largest 64-bit count so that callers can compare plain numbers.
 */
#ifndef _WIN32

#include <sys/resource.h>

#include <limits>

#include "tools/dns_propagation/cli/descriptors.h"

namespace dns_propagation::cli {
namespace {

std::uint64_t count_of(rlim_t value) {
  return value == RLIM_INFINITY ? std::numeric_limits<std::uint64_t>::max()
                                : static_cast<std::uint64_t>(value);
}

}  // namespace

std::optional<DescriptorLimit> descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  return DescriptorLimit{count_of(limit.rlim_cur), count_of(limit.rlim_max)};
}

bool raise_descriptor_limit(std::uint64_t soft) {
  rlimit limit{};
  // Read first, so that setrlimit gets the hard limit back unchanged.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(soft);
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace dns_propagation::cli

#endif
