#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include "quorcore/dnsq/select_until.h"
#include <windows.h>
// clang-format on

#include <algorithm>
#include <vector>

#include "quorcore/precise_wait.h"

namespace quorcore::dnsq::detail {
namespace {

using namespace std::chrono_literals;

// The system tick, rounded up; a select that ends on it ends at most this
// late. With a finer tick (another program's timeBeginPeriod) the last
// part is only polled more often than needed.
constexpr auto TICK = 16ms;
constexpr auto STEP = 1ms;

// What select was asked, to ask it again: it keeps in each set only the
// sockets that are ready.
class Asked {
 public:
  explicit Asked(const fd_set* set) {
    if (set != nullptr) sockets_.assign(set->fd_array, set->fd_array + set->fd_count);
  }
  void restore(fd_set* set) const {
    if (set == nullptr) return;
    std::copy(sockets_.begin(), sockets_.end(), set->fd_array);
    set->fd_count = static_cast<u_int>(sockets_.size());
  }

 private:
  std::vector<SOCKET> sockets_;
};

timeval timeval_of(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<long>(ms.count() / 1000);
  tv.tv_usec = static_cast<long>((ms.count() % 1000) * 1000);
  return tv;
}

}  // namespace

int select_until(fd_set* readable, fd_set* writable, fd_set* failed, Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return select(0, readable, writable, failed, nullptr);
  const Asked read_asked(readable), write_asked(writable), failed_asked(failed);
  const auto ask_again = [&] {
    read_asked.restore(readable);
    write_asked.restore(writable);
    failed_asked.restore(failed);
  };
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (deadline - now > TICK) {
      // All but the last tick in select, which wakes at once for a socket.
      const auto coarse =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now - TICK);
      timeval tv = timeval_of(coarse);
      const int ready = select(0, readable, writable, failed, &tv);
      if (ready != 0) return ready;
      ask_again();
      continue;
    }
    timeval none{};
    const int ready = select(0, readable, writable, failed, &none);
    if (ready != 0 || now >= deadline) return ready;
    ask_again();
    quorcore::platform::sleep_until(std::min(deadline, now + STEP));
  }
}

}  // namespace quorcore::dnsq::detail

#endif
