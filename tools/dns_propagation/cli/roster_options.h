// The options that say whom dnsprop asks and how: the roster (@ADDRESS,
// --resolver, --no-public, --no-local, -4, -6, the per-user resolvers file
// and --save-resolvers), the port (-p), the pace (--sequential), the
// transport (--tcp, --no-tcp), the time limit (--timeout) and -x. Read
// here, beside the rest of the command line, and turned into one lookup's
// roster.
#pragma once

#include <cstdint>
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

// The address families as dig means them: -4 alone asks IPv4 resolvers
// only, -6 alone IPv6 ones only, both ask both. Without either, the
// built-in roster is IPv4 and the resolvers named on the command line or in
// the resolvers file are asked whatever their family.
struct AskChoice {
  bool public_resolvers = true;  // --no-public clears it
  bool local_resolvers = true;   // --no-local clears it
  bool ipv4 = false;             // -4
  bool ipv6 = false;             // -6
  // @ADDRESS and --resolver [NAME=]ADDRESS, checked, in command-line order.
  std::vector<Resolver> added;
  bool save_resolvers = false;        // --save-resolvers
  std::optional<std::uint16_t> port;  // -p: every resolver's without a port of its own
  Pace pace = Pace::parallel;         // --sequential
  bool tcp = true;                    // --no-tcp clears it
  bool tcp_only = false;              // --tcp (-T)
  double timeout = ASK_TIMEOUT;
  std::string reverse;  // -x ADDRESS, as typed; empty without it

  friend bool operator==(const AskChoice&, const AskChoice&) = default;
};

// Whether the built-in roster's IPv4 (IPv6) resolvers are asked.
bool asks_ipv4(const AskChoice& choice);
bool asks_ipv6(const AskChoice& choice);
// Whether a resolver at `ip` is asked: of a family asked, or any when
// neither -4 nor -6 was given.
bool asks_family_of(const AskChoice& choice, std::string_view ip);

// Drops the resolvers added on the command line whose family -4 or -6
// leaves out, and says so: one line for each, for standard error.
std::vector<std::string> leave_out_other_families(AskChoice& choice);

// Reads `arg` into `choice` when it is one of these options (values in the
// next argument or after "=": --resolver=NAME=ADDRESS, --timeout=2) and
// returns true; false for any other argument. Throws UsageError for a bad
// value.
bool read_ask_option(std::string_view arg, const NextValue& next, AskChoice& choice);

// Checks what only the whole command line shows (--tcp with --no-tcp, -x
// with a DOMAIN); `positional` counts DOMAIN and TYPE. Throws UsageError.
void check_ask_choice(const AskChoice& choice, std::size_t positional);

// One lookup's roster: the public resolvers in the families asked (their
// IPv4 addresses, and with -6 their IPv6 ones), the machine's own in the
// same families (at most three of each, discovered afresh and quietly),
// then those of `saved` (the resolvers file) and of the command line whose
// family is asked. A resolver without a port of its own takes -p's. Throws
// UsageError when nothing is left to ask.
std::vector<RosterEntry> roster_for(const AskChoice& choice, const std::vector<Resolver>& saved,
                                    const Discover& discover_ipv4, const Discover& discover_ipv6);

// Throws UsageError when a saved resolver and an added one share a name.
void check_names_apart(const std::vector<Resolver>& saved, const std::vector<Resolver>& added);

}  // namespace dns_propagation::cli
