// Resolvers the user adds to a roster (dnsprop's @ADDRESS and --resolver,
// and the per-user resolvers file), checked the same way wherever they come
// from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/dns_propagation/roster/ip_address.h"
#include "tools/dns_propagation/roster/resolvers.h"

namespace dns_propagation {

// A name or address that cannot stand in a roster; what() is one line that
// says why, for the user.
struct BadResolver : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// Characters a display name may hold, at most.
inline constexpr std::size_t MAX_RESOLVER_NAME = 40;

// An address as a resolver is written, with its own port when it has one,
// in the forms kdig takes: ADDRESS, ADDRESS#PORT (either family),
// IPV4:PORT, [IPV6]:PORT and [IPV6]. The port is 1 to 65535, in decimal.
struct ServerAddress {
  IpAddress ip;
  std::optional<std::uint16_t> port;
};
// Throws BadResolver ("not an IP address", or what is wrong with the port).
ServerAddress parse_server_address(std::string_view text);

// The address as a row shows it: the canonical address, and "#PORT" after
// it when the port is not DNS_PORT (as dig writes a server).
std::string server_text(std::string_view ip, std::uint16_t port);

// The resolver `name` at `address`. The address is read by
// parse_server_address and kept in canonical form, its port apart; the name
// has the white space at its ends removed, and an empty `name` stands for
// the address itself (with its port, when it has one). Throws BadResolver for
// an address that is not an IP address, and for a name that is longer than
// MAX_RESOLVER_NAME, holds anything but visible text (invalid UTF-8, control
// characters, line separators, bidirectional controls) or is one the
// built-in roster uses (see is_builtin_name).
Resolver custom_resolver(std::string_view name, std::string_view address);

// True for the names of the public resolvers (IPv4 and IPv6) and of the
// machine's own ("Your resolver", "Your IPv6 resolver 2", ...), in any ASCII
// case: a verdict that names two resolvers alike would name neither.
bool is_builtin_name(std::string_view name);

// Names compared as the roster compares them: ASCII case does not count.
bool same_resolver_name(std::string_view a, std::string_view b);
// The name in the form that same_resolver_name compares: two names are the
// same exactly when their keys are equal, so a set of keys finds a name
// given twice among many in one pass.
std::string resolver_name_key(std::string_view name);

}  // namespace dns_propagation
