/*
 * Chooses the response to a console event from its kind and, for the two key presses, from whether
 * a stop is already under way.
 */
#include "tools/dns_propagation/cli/terminal.h"

namespace dns_propagation::cli {

ConsoleAction console_action(ConsoleEvent event, bool stopping) {
  switch (event) {
    case ConsoleEvent::ctrl_c:
    case ConsoleEvent::ctrl_break:
      return stopping ? ConsoleAction::end_now : ConsoleAction::stop;
    // A stop already asked for changes nothing here.
    case ConsoleEvent::close:
    case ConsoleEvent::logoff:
    case ConsoleEvent::shutdown:
      return ConsoleAction::stop_and_hold;
    case ConsoleEvent::other:
      break;
  }
  return ConsoleAction::end_now;
}

}  // namespace dns_propagation::cli
