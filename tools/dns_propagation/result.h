// One resolver's outcome in a lookup, as the window shows it and the verdict
// judges it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dns_propagation {

// `ok` is true when the query returned normally, also with no records; then
// `answers` is sorted by byte order and `error` is empty. Otherwise `answers`
// is empty and `error` holds the client's message.
struct ResolverResult {
  std::string name, ip;
  bool ok = false;
  std::vector<std::string> answers;
  std::optional<std::string> error;
  // A failure that is an answer all the same: the resolver validates, and
  // its SERVFAIL says with an extended error (RFC 8914) that validation
  // failed, so its users cannot resolve the name. Only dnsprop's questions,
  // which carry EDNS, can set it.
  bool dnssec_failure = false;

  friend bool operator==(const ResolverResult&, const ResolverResult&) = default;
};

}  // namespace dns_propagation
