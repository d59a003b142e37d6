// An Engine whose waits end on time when nothing is under way. The network
// engine then sleeps until the next question's slot with the standard
// library's sleep, which on Windows ends on the system tick (up to 15.6 ms
// late: quorcore/precise_wait.h), and a list run at --rate 64 or more falls
// behind its rate. This one counts what is under way and, with nothing,
// sleeps itself on a high-resolution timer; everything else goes to the
// engine inside. dnsprop runs its network engine through it.
#pragma once

#include <memory>

#include "tools/dns_propagation/asking.h"

namespace dns_propagation {

std::unique_ptr<Engine> with_precise_waits(std::unique_ptr<Engine> inner);

}  // namespace dns_propagation
