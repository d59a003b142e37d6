// The resolvers a lookup asks and the record types the tool offers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dns_propagation {

// The DNS port (RFC 1035 4.2), where a resolver is asked unless it says
// otherwise.
inline constexpr std::uint16_t DNS_PORT = 53;

struct Resolver {
  std::string name, ip;
  // Its own port (dnsprop's @ADDRESS#PORT); no value for the run's port,
  // DNS_PORT unless the run says otherwise.
  std::optional<std::uint16_t> port = std::nullopt;

  friend bool operator==(const Resolver&, const Resolver&) = default;
};

// The public resolvers, in the order the window lists them.
extern const std::array<Resolver, 8> RESOLVERS;

// The record types the tool offers, in menu order; the first is the initial choice.
extern const std::array<std::string_view, 8> TYPES;

// How many of the machine's own resolvers a lookup asks, at most.
inline constexpr std::size_t MAX_LOCAL_RESOLVERS = 3;

// Where a resolver of a roster comes from, as dnsprop's JSON names it.
enum class Source { public_resolver, local, file, argument };
std::string_view source_name(Source source);  // "public", "local", "file", "argument"

struct RosterEntry {
  Resolver resolver;
  Source source = Source::public_resolver;

  friend bool operator==(const RosterEntry&, const RosterEntry&) = default;
};

// The display name of the machine's own resolver at `position` (from 1):
// "Your resolver", then "Your resolver 2" and "Your resolver 3".
std::string local_resolver_name(std::size_t position);

}  // namespace dns_propagation
