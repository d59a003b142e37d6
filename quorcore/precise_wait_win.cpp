#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <thread>

#include "quorcore/precise_wait.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace quorcore::platform {
namespace {

// A timer for one wait. It is made for each wait rather than kept per
// thread: kept as a thread_local, its destructor now and then faulted at
// thread exit in the MinGW build under Wine (MinGW runs thread_local
// destructors from its own TLS callbacks, whose order against the release of
// the thread's storage is not ours to rely on), and making one costs
// microseconds against a wait of a millisecond or more. Without the
// high-resolution kind (before Windows 10 1803), none: the wait then takes
// the tick.
class Timer {
 public:
  Timer()
      : h_(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                  TIMER_MODIFY_STATE | SYNCHRONIZE)) {}
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() {
    if (h_ != nullptr) CloseHandle(h_);
  }
  // Waits `hundreds` of 100 ns; false when there is no timer to wait on.
  bool wait(LONGLONG hundreds) const {
    if (h_ == nullptr) return false;
    LARGE_INTEGER due;
    due.QuadPart = -hundreds;  // negative: relative to now
    if (!SetWaitableTimer(h_, &due, 0, nullptr, nullptr, FALSE)) return false;
    return WaitForSingleObject(h_, INFINITE) == WAIT_OBJECT_0;
  }

 private:
  HANDLE h_;
};

}  // namespace

void sleep_until(std::chrono::steady_clock::time_point deadline) {
  using std::chrono::steady_clock;
  if (deadline == steady_clock::time_point::max()) {
    Sleep(INFINITE);
    return;
  }
  const Timer timer;
  for (steady_clock::time_point now = steady_clock::now(); now < deadline;
       now = steady_clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    // Rounded up: the timer may end a little early by its own clock.
    const LONGLONG hundreds = (left.count() + 99) / 100;
    if (!timer.wait(hundreds)) {
      std::this_thread::sleep_until(deadline);
      return;
    }
  }
}

}  // namespace quorcore::platform

#endif
