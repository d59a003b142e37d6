#include "tools/dns_propagation/cli/roster_options.h"

#include <optional>
#include <vector>

#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/discovery/discovery_ipv6.h"
#include "tools/dns_propagation/roster/custom_resolvers.h"
#include "tools/dns_propagation/roster/ip_address.h"
#include "tools/dns_propagation/roster/resolvers_ipv6.h"

namespace dns_propagation::cli {
namespace {

constexpr std::string_view RESOLVER = "--resolver";
constexpr std::string_view TIMEOUT = "--timeout";

void add(AskChoice& choice, std::string_view name, std::string_view address,
         std::string_view as_typed) {
  Resolver resolver;
  try {
    resolver = custom_resolver(name, address);
  } catch (const BadResolver& e) {
    throw UsageError("bad resolver " + shown(as_typed) + ": " + e.what());
  }
  for (const Resolver& earlier : choice.added)
    if (same_resolver_name(earlier.name, resolver.name))
      throw UsageError("the resolver name " + shown(resolver.name) + " is given twice");
  choice.added.push_back(std::move(resolver));
}

// Decimal seconds: digits with at most one "." among them.
double timeout_seconds(std::string_view text) {
  const std::optional<double> value = plain_number(text);
  if (!value) throw UsageError("--timeout needs a number of seconds, not " + shown(text));
  if (*value < MIN_TIMEOUT || *value > MAX_TIMEOUT)
    throw UsageError("--timeout takes 0.1 to 60 seconds, not " + shown(text));
  return *value;
}

bool is_ipv6(const Resolver& resolver) {
  return resolver.ip.find(':') != std::string::npos;
}

std::vector<std::string> discovered(const Discover& discover, std::size_t at_most) {
  std::vector<std::string> found;
  try {
    if (discover) found = discover();
  } catch (...) {
    // The machine's own resolvers are a bonus, as in the window.
    found.clear();
  }
  if (found.size() > at_most) found.resize(at_most);
  return found;
}

}  // namespace

bool read_ask_option(std::string_view arg, const NextValue& next, AskChoice& choice) {
  if (arg.starts_with('@')) {
    add(choice, "", arg.substr(1), arg);
  } else if (const auto value = long_value(arg, RESOLVER, next)) {
    const std::size_t equals = value->rfind('=');
    if (equals == std::string_view::npos)
      add(choice, "", *value, *value);
    else
      add(choice, value->substr(0, equals), value->substr(equals + 1), *value);
  } else if (const auto seconds = long_value(arg, TIMEOUT, next)) {
    choice.timeout = timeout_seconds(*seconds);
  } else if (arg == "-x") {
    const std::string_view address = next(arg);
    if (!parse_ip(address))
      throw UsageError("-x needs an IPv4 or IPv6 address, not " + shown(address));
    choice.reverse = address;
  } else if (arg == "--no-public") {
    choice.public_resolvers = false;
  } else if (arg == "--no-local") {
    choice.local_resolvers = false;
  } else if (arg == "-4") {
    choice.ipv4_only = true;
  } else if (arg == "-6") {
    choice.ipv6 = true;
  } else if (arg == "--save-resolvers") {
    choice.save_resolvers = true;
  } else if (arg == "--sequential") {
    choice.pace = Pace::sequential;
  } else if (arg == "--no-tcp") {
    choice.tcp = false;
  } else {
    return false;
  }
  return true;
}

void check_ask_choice(const AskChoice& choice, std::size_t positional) {
  if (choice.ipv4_only && choice.ipv6)
    throw UsageError("-4 and -6 contradict each other: -4 asks over IPv4 only");
  if (!choice.reverse.empty() && positional > 0)
    throw UsageError("-x takes the place of DOMAIN and TYPE: give only the address");
}

std::vector<RosterEntry> roster_for(const AskChoice& choice, const std::vector<Resolver>& saved,
                                    const Discover& discover_ipv4, const Discover& discover_ipv6) {
  std::vector<RosterEntry> roster;
  const bool ipv6 = choice.ipv6 && !choice.ipv4_only;
  if (choice.public_resolvers) {
    for (const Resolver& r : RESOLVERS) roster.push_back({r, Source::public_resolver});
    if (ipv6)
      for (const Resolver& r : RESOLVERS_IPV6) roster.push_back({r, Source::public_resolver});
  }
  if (choice.local_resolvers) {
    const std::vector<std::string> v4 = discovered(discover_ipv4, MAX_LOCAL_RESOLVERS);
    for (std::size_t i = 0; i < v4.size(); ++i)
      roster.push_back({{local_resolver_name(i + 1), v4[i]}, Source::local});
    if (ipv6) {
      const std::vector<std::string> v6 = discovered(discover_ipv6, MAX_LOCAL_IPV6_RESOLVERS);
      for (std::size_t i = 0; i < v6.size(); ++i)
        roster.push_back({{local_ipv6_resolver_name(i + 1), v6[i]}, Source::local});
    }
  }
  for (const Resolver& r : saved) roster.push_back({r, Source::file});
  for (const Resolver& r : choice.added) roster.push_back({r, Source::argument});
  if (choice.ipv4_only)
    std::erase_if(roster, [](const RosterEntry& e) { return is_ipv6(e.resolver); });
  if (roster.empty())
    throw UsageError("no resolver left to ask: add one with @ADDRESS or --resolver");
  return roster;
}

void check_names_apart(const std::vector<Resolver>& saved, const std::vector<Resolver>& added) {
  for (const Resolver& a : added)
    for (const Resolver& s : saved)
      if (same_resolver_name(a.name, s.name))
        throw UsageError("the resolver name " + shown(a.name) +
                         " is taken by the resolvers file; pick another");
}

}  // namespace dns_propagation::cli
