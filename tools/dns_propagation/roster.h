// The resolvers a lookup asks, the record types the tool offers, and the
// lookup job itself: everything between the domain field and the verdict that
// needs no display.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dns_propagation {

struct Resolver {
  std::string name, ip;
};

// The public resolvers, in the order the window lists them.
extern const std::array<Resolver, 8> RESOLVERS;

// The record types the tool offers, in menu order; the first is the initial choice.
extern const std::array<std::string_view, 8> TYPES;

// One resolver's outcome in a lookup. `ok` is true when the query returned
// normally, also with no records; then `answers` is sorted by byte order and
// `error` is empty. Otherwise `answers` is empty and `error` holds the
// client's message.
struct ResolverResult {
  std::string name, ip;
  bool ok = false;
  std::vector<std::string> answers;
  std::optional<std::string> error;

  friend bool operator==(const ResolverResult&, const ResolverResult&) = default;
};

// The domain as typed, with white space at both ends removed, lower-cased by
// the full Unicode rules, and every trailing "." removed. An empty result
// means there is nothing to look up.
std::string normalise_domain(std::string_view typed);

// The IPv4 DNS servers in the text of `ipconfig /all`, in output order,
// without repeats; at most three.
std::vector<std::string> servers_from_ipconfig(std::string_view output);
// The IPv4 `nameserver` entries of a resolv.conf, in order, without repeats;
// at most three.
std::vector<std::string> servers_from_resolv_conf(std::string_view text);

// How many of the machine's own resolvers a lookup asks, at most.
inline constexpr std::size_t MAX_LOCAL_RESOLVERS = 3;

// The display name of the machine's own resolver at `position` (from 1):
// "Your resolver", then "Your resolver 2" and "Your resolver 3".
std::string local_resolver_name(std::size_t position);

// The machine's own resolvers: at most three IPv4 addresses, possibly none.
// Never fails; every failure gives what was found so far, which is nothing.
std::vector<std::string> local_resolvers();

// Asks one resolver; throws quorcore::dnsq::DnsError for what the client recognises.
using AskOne = std::function<std::vector<std::string>(std::string_view server, std::string_view name,
                                                      std::string_view rtype, double timeout)>;
using Discover = std::function<std::vector<std::string>()>;

// Seconds each resolver has to answer.
inline constexpr double ASK_TIMEOUT = 4.0;

// The lookup job: the public resolvers in table order, then the machine's own
// ("Your resolver", "Your resolver 2", "Your resolver 3"), asked strictly one
// after another. A resolver's DnsError becomes its result; any other failure
// leaves the job and drops the results gathered so far.
std::vector<ResolverResult> lookup(std::string_view domain, std::string_view rtype,
                                   const AskOne& ask_one, const Discover& discover);
std::vector<ResolverResult> lookup(std::string_view domain, std::string_view rtype);

}  // namespace dns_propagation
