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
    // std::_Exit rather than quick_exit, which MinGW's C runtime lacks;
    // nothing registers at_quick_exit handlers, so the two do the same.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace dns_propagation
