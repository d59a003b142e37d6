#pragma once

#include <cstdint>

namespace quorcore::dnsq::detail {

// A query ID, uniform over 0..65535, from the operating system's CSPRNG so
// that an off-path attacker cannot guess it (RFC 5452 4.3). Safe to call from
// any number of threads at once: what is drawn ahead belongs to one thread,
// and a forked child never repeats its parent's IDs.
std::uint16_t random_id();

}  // namespace quorcore::dnsq::detail
