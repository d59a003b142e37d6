/*
 * Asks one question of several resolvers in turn, and looks up SPF and DMARC policies on top of
 * that. The detail functions take the single-question function as a parameter, so the fallback
 * logic runs with any exchange; the public functions at the end bind it to DNS_PORT.
 */
#include <optional>
#include <string>

#include "quorcore/dnsq/exchange.h"
#include "quorcore/text.h"

namespace quorcore::dnsq {
namespace detail {
namespace {

// The same addresses as the default argument in dnsq.h, held separately: a change to one list does
// not reach the other.
const std::vector<std::string> DEFAULT_SERVERS{"1.1.1.1", "8.8.8.8", "9.9.9.9"};

// The first TXT record of `name` whose lower-cased text starts with `prefix`
// (itself lower case), in its own case.
std::optional<std::string> policy_of(std::string_view name, std::string_view prefix,
                                     const AskFn& ask_one) {
  // An empty reply from the first server ends the search with no value, while a DnsError from
  // every server passes through to the caller.
  for (std::string& record : ask_any(name, "TXT", DEFAULT_SERVERS, DEFAULT_TIMEOUT, ask_one)) {
    if (text::to_lower(record).starts_with(prefix)) return std::move(record);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> ask_any(std::string_view name, std::string_view rtype,
                                 const std::vector<std::string>& servers, double timeout,
                                 const AskFn& ask_one) {
  std::optional<DnsError> last;
  for (const std::string& server : servers) {
    try {
      return ask_one(server, name, rtype, timeout);
    } catch (const DnsError& error) {
      // Kept by copy, since the caught exception ends with its handler and is thrown again after
      // the loop.
      last = error;
    }
  }
  if (last) throw *last;
  throw DnsError("no resolver answered");
}

std::optional<std::string> spf_of(std::string_view name, const AskFn& ask_one) {
  return policy_of(name, "v=spf1", ask_one);
}

std::optional<std::string> dmarc_of(std::string_view name, const AskFn& ask_one) {
  return policy_of("_dmarc." + std::string(name), "v=dmarc1", ask_one);
}

}  // namespace detail

std::vector<std::string> ask_any(std::string_view name, std::string_view rtype,
                                 const std::vector<std::string>& servers, double timeout) {
  return detail::ask_any(name, rtype, servers, timeout, detail::ask_on_port(detail::DNS_PORT));
}

std::optional<std::string> spf_of(std::string_view name) {
  return detail::spf_of(name, detail::ask_on_port(detail::DNS_PORT));
}

std::optional<std::string> dmarc_of(std::string_view name) {
  return detail::dmarc_of(name, detail::ask_on_port(detail::DNS_PORT));
}

}  // namespace quorcore::dnsq
