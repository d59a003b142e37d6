// The options that say whom dnsprop asks and how: the roster (@ADDRESS,
// --resolver, --no-public, --no-local, -4, -6, the per-user resolvers file
// and --save-resolvers), the pace (--sequential), the transport (--no-tcp),
// the time limit (--timeout) and -x. Read here, beside the rest of the
// command line, and turned into one lookup's roster.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/cli/option_values.h"
#include "tools/dns_propagation/discovery/discovery.h"
#include "tools/dns_propagation/job.h"
#include "tools/dns_propagation/roster/resolvers.h"

namespace dns_propagation::cli {

// Seconds --timeout takes, at least and at most.
inline constexpr double MIN_TIMEOUT = 0.1;
inline constexpr double MAX_TIMEOUT = 60.0;

struct AskChoice {
  bool public_resolvers = true;  // --no-public clears it
  bool local_resolvers = true;   // --no-local clears it
  bool ipv6 = false;             // -6: the public and local IPv6 resolvers too
  bool ipv4_only = false;        // -4: no IPv6 resolver at all
  // @ADDRESS and --resolver [NAME=]ADDRESS, checked, in command-line order.
  std::vector<Resolver> added;
  bool save_resolvers = false;  // --save-resolvers
  Pace pace = Pace::parallel;   // --sequential
  bool tcp = true;              // --no-tcp clears it
  double timeout = ASK_TIMEOUT;
  std::string reverse;  // -x ADDRESS, as typed; empty without it
};

// Reads `arg` into `choice` when it is one of these options (values in the
// next argument or after "=": --resolver=NAME=ADDRESS, --timeout=2) and
// returns true; false for any other argument. Throws UsageError for a bad
// value.
bool read_ask_option(std::string_view arg, const NextValue& next, AskChoice& choice);

// Checks what only the whole command line shows (-4 with -6, -x with a
// DOMAIN); `positional` counts DOMAIN and TYPE. Throws UsageError.
void check_ask_choice(const AskChoice& choice, std::size_t positional);

// One lookup's roster: the public resolvers (and with -6 their IPv6
// addresses), the machine's own (at most three IPv4, and with -6 at most
// three IPv6, each discovered afresh and quietly), then `saved` (the
// resolvers file) and the resolvers added on the command line; with -4 no
// IPv6 address is left in it. Throws UsageError when nothing is left to
// ask.
std::vector<RosterEntry> roster_for(const AskChoice& choice, const std::vector<Resolver>& saved,
                                    const Discover& discover_ipv4, const Discover& discover_ipv6);

// Throws UsageError when a saved resolver and an added one share a name.
void check_names_apart(const std::vector<Resolver>& saved, const std::vector<Resolver>& added);

}  // namespace dns_propagation::cli
