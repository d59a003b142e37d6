/*
 * Reads the options that say whom to ask and how, and builds the list of resolvers from them.
 * read_ask_option takes one argument at a time and records it in an AskChoice; check_ask_choice
 * looks for contradictions once all are read, because options may come in any order. roster_for
 * then joins the built-in, local, saved and added resolvers, keeping to the chosen address
 * families. Mistakes by the user surface as UsageError with the text as typed, made printable by
 * shown().
 */
#include "tools/dns_propagation/cli/roster_options.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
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

// An empty name leaves the naming to custom_resolver; as_typed serves only the error message.
// Names are compared here with those added earlier, and check_names_apart later compares them with
// the saved ones.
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
  // Both limits are themselves accepted.
  if (*value < MIN_TIMEOUT || *value > MAX_TIMEOUT)
    throw UsageError("--timeout takes 0.1 to 60 seconds, not " + shown(text));
  return *value;
}

bool is_ipv6(std::string_view ip) {
  // This only tells the families of valid addresses apart; it does not check that the text is an
  // address.
  return ip.find(':') != std::string_view::npos;
}

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint16_t port_option(std::string_view text) {
  // The length is checked before std::stoul, which would throw on a number too large for it. Text
  // that is empty, too long or not all digits becomes 0 and is refused below with the same
  // message: "00053" gives 53, "000053" and "99999" are refused.
  const unsigned long value =
      is_digits(text) && text.size() <= 5 ? std::stoul(std::string(text)) : 0;
  if (value < 1 || value > 65535)
    throw UsageError("-p takes a port from 1 to 65535, not " + shown(text));
  return static_cast<std::uint16_t>(value);
}

std::string left_out_line(const Resolver& r, const AskChoice& choice) {
  const std::string address = server_text(r.ip, r.port.value_or(DNS_PORT));
  std::string who = r.name == address ? address : r.name + " (" + address + ")";
  return "leaving out " + printable(who) + ": " +
         (choice.ipv6 ? "-6 asks IPv6 resolvers only" : "-4 asks IPv4 resolvers only");
}

std::vector<std::string> discovered(const Discover& discover, std::size_t at_most) {
  std::vector<std::string> found;
  try {
    // An empty function is allowed and finds nothing.
    if (discover) found = discover();
  } catch (...) {
    // The machine's own resolvers are a bonus, as in the window.
    found.clear();
  }
  if (found.size() > at_most) found.resize(at_most);
  return found;
}

}  // namespace

bool asks_ipv4(const AskChoice& choice) {
  // IPv4 is the default: it is left out only when -6 stands alone. With both options, both
  // families are asked.
  return choice.ipv4 || !choice.ipv6;
}

bool asks_ipv6(const AskChoice& choice) {
  return choice.ipv6;
}

bool asks_family_of(const AskChoice& choice, std::string_view ip) {
  // Without -4 or -6 a resolver that the user named is asked whatever its family, although
  // asks_ipv6 is false then and no public or local IPv6 resolvers join in.
  if (!choice.ipv4 && !choice.ipv6) return true;
  return is_ipv6(ip) ? choice.ipv6 : choice.ipv4;
}

std::vector<std::string> leave_out_other_families(AskChoice& choice) {
  std::vector<std::string> lines;
  // The predicate also writes the message, giving one line for each resolver it removes.
  // roster_for applies the same test but says nothing, so this has to run first for the user to be
  // told.
  std::erase_if(choice.added, [&](const Resolver& r) {
    if (asks_family_of(choice, r.ip)) return false;
    lines.push_back(left_out_line(r, choice));
    return true;
  });
  return lines;
}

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
  } else if (arg == "-x" || (arg.starts_with("-x") && parse_ip(arg.substr(2)))) {
    // Also joined, as dig takes it: -x192.0.2.1.
    const std::string_view address = *short_value(arg, "-x", next);
    // The joined form was recognised only because its address parses; in the separate form the
    // next argument can be any text and is checked here.
    if (!parse_ip(address))
      throw UsageError("-x needs an IPv4 or IPv6 address, not " + shown(address));
    choice.reverse = address;
  } else if (arg == "-p" || (arg.starts_with("-p") && is_digits(arg.substr(2)))) {
    // "-p53" is taken here, but "-pfoo" is not recognised and falls through to the end.
    choice.port = port_option(*short_value(arg, "-p", next));
  } else if (arg == "--no-public") {
    choice.public_resolvers = false;
  } else if (arg == "--no-local") {
    choice.local_resolvers = false;
  } else if (arg == "-4") {
    choice.ipv4 = true;
  } else if (arg == "-6") {
    choice.ipv6 = true;
  } else if (arg == "--save-resolvers") {
    choice.save_resolvers = true;
  } else if (arg == "--sequential") {
    choice.pace = Pace::sequential;
  } else if (arg == "--no-tcp") {
    choice.tcp = false;
  } else if (arg == "--tcp" || arg == "-T") {
    choice.tcp_only = true;
  } else {
    // Not one of these options: choice is left as it was and the caller has to deal with the
    // argument.
    return false;
  }
  return true;
}

void check_ask_choice(const AskChoice& choice, std::size_t positional) {
  if (choice.tcp_only && !choice.tcp)
    throw UsageError("--tcp and --no-tcp contradict each other: --tcp asks over TCP only");
  if (!choice.reverse.empty() && positional > 0)
    throw UsageError("-x takes the place of DOMAIN and TYPE: give only the address");
}

std::vector<RosterEntry> roster_for(const AskChoice& choice, const std::vector<Resolver>& saved,
                                    const Discover& discover_ipv4, const Discover& discover_ipv6) {
  // The order of the sources here is the order of the roster. An address that comes from two
  // sources stays in twice, as nothing merges them.
  std::vector<RosterEntry> roster;
  const bool ipv4 = asks_ipv4(choice);
  const bool ipv6 = asks_ipv6(choice);
  if (choice.public_resolvers) {
    if (ipv4)
      for (const Resolver& r : RESOLVERS) roster.push_back({r, Source::public_resolver});
    if (ipv6)
      for (const Resolver& r : RESOLVERS_IPV6) roster.push_back({r, Source::public_resolver});
  }
  if (choice.local_resolvers) {
    if (ipv4) {
      const std::vector<std::string> v4 = discovered(discover_ipv4, MAX_LOCAL_RESOLVERS);
      // Numbering starts at 1 and follows the order of discovery, after the list has been cut to
      // its limit.
      for (std::size_t i = 0; i < v4.size(); ++i)
        roster.push_back({{local_resolver_name(i + 1), v4[i]}, Source::local});
    }
    if (ipv6) {
      const std::vector<std::string> v6 = discovered(discover_ipv6, MAX_LOCAL_IPV6_RESOLVERS);
      for (std::size_t i = 0; i < v6.size(); ++i)
        roster.push_back({{local_ipv6_resolver_name(i + 1), v6[i]}, Source::local});
    }
  }
  for (const Resolver& r : saved)
    if (asks_family_of(choice, r.ip)) roster.push_back({r, Source::file});
  for (const Resolver& r : choice.added)
    if (asks_family_of(choice, r.ip)) roster.push_back({r, Source::argument});
  // -p fills in only where a resolver has no port of its own, so a port given with an address
  // wins.
  for (RosterEntry& e : roster)
    if (!e.resolver.port) e.resolver.port = choice.port;
  // Reached, for example, with --no-public and --no-local when nothing was saved or added.
  if (roster.empty())
    throw UsageError("no resolver left to ask: add one with @ADDRESS or --resolver");
  return roster;
}

// Compares only across the two lists; add has already refused a name repeated among the added
// ones.
void check_names_apart(const std::vector<Resolver>& saved, const std::vector<Resolver>& added) {
  for (const Resolver& a : added)
    for (const Resolver& s : saved)
      if (same_resolver_name(a.name, s.name))
        throw UsageError("the resolver name " + shown(a.name) +
                         " is taken by the resolvers file; pick another");
}

}  // namespace dns_propagation::cli
