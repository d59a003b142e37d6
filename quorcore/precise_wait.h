// Waiting until a moment, on time. Windows ends a wait on its system tick,
// 15.625 ms unless a program has asked for finer (timeBeginPeriod), so a
// Sleep of 9 ms takes 15.6 and a loop that sends ten questions a second to a
// server every 10 ms sends 64. A high-resolution waitable timer (Windows 10
// 1803 and later) ends within about a millisecond without changing the tick
// for the whole system:
// https://learn.microsoft.com/windows/win32/api/synchapi/nf-synchapi-createwaitabletimerexw
// POSIX sleeps are fine-grained already.
#pragma once

#include <chrono>

namespace quorcore::platform {

// Returns at `deadline` or just after it, never before; at once when it
// has passed. A deadline of time_point::max() waits for ever.
void sleep_until(std::chrono::steady_clock::time_point deadline);

}  // namespace quorcore::platform
