/*
 * Waits by handing the deadline straight to the standard library's thread sleep.
 */
#ifndef _WIN32

#include <thread>

#include "quorcore/precise_wait.h"

namespace quorcore::platform {

void sleep_until(std::chrono::steady_clock::time_point deadline) {
  std::this_thread::sleep_until(deadline);
}

}  // namespace quorcore::platform

#endif
