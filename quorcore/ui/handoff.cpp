#include "quorcore/ui/handoff.h"

#include <thread>

namespace quorcore::ui {

void Handoff::close() {
  closed_.store(true);
  // Only a post that began before the store above can still be inside
  // invokeMethod; every later one sees the App closed.
  while (posting_.load() != 0) std::this_thread::yield();
}

}  // namespace quorcore::ui
