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

  friend bool operator==(const ResolverResult&, const ResolverResult&) = default;
};

}  // namespace dns_propagation
