#include <cstdio>
#include <cstdlib>

#include "tools/dns_propagation/window/window.h"

namespace dns_propagation {

int run_until_closed(std::unique_ptr<Propagation> window) {
  const int code = window->run();
  const bool abandoned = window->busy();
  window.reset();
  if (abandoned) {
    // The job thread still owns its copies of the domain and the ask, and
    // may wake from a resolver's time limit at any moment; exit() would run
    // static destructors under it. Nothing of the window is left to save.
    std::fflush(nullptr);
    std::quick_exit(code);
  }
  return code;
}

}  // namespace dns_propagation
