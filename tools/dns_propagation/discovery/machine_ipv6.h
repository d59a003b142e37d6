// Whether this machine can reach other hosts over IPv6, so that the
// authoritative view also asks servers' IPv6 addresses. The platform's
// interface list stays in machine_ipv6_posix.cpp and machine_ipv6_win.cpp;
// the rule applied to each address is pure.
#pragma once

#include <array>
#include <cstdint>

namespace dns_propagation {

// True when the machine has an IPv6 address to reach other hosts with (a
// global or unique-local one on an interface that is up).
bool machine_has_ipv6();

// The rule it applies to each of the machine's IPv6 addresses.
bool reaches_out(const std::array<std::uint8_t, 16>& address);

}  // namespace dns_propagation
