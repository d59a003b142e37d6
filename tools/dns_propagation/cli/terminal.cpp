#include "tools/dns_propagation/cli/terminal.h"

namespace dns_propagation::cli {

bool want_colour(bool terminal, const char* no_color) {
  return terminal && (no_color == nullptr || *no_color == '\0');
}

}  // namespace dns_propagation::cli
