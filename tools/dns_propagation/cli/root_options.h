// Where dnsprop's walk from the root begins: --root ADDRESS (given many
// times), or the root hints of --root-hints FILE, or the machine's own copy
// of IANA's hints (Debian's dns-root-data, /usr/share/dns/root.hints), or
// the built-in copy of IANA's 13 root servers.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/authority/root_hints.h"

namespace dns_propagation::cli {

// A root hints file that cannot be read: what() is the one line after
// "dnsprop: "; exit 66.
struct CannotReadHints : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The root servers for a run: `addresses` (canonical, named after
// themselves) when given; else the servers of the hints file `hints`, when
// named, which must be readable (at most MAX_ROOT_HINTS_BYTES) and name at
// least one address, or CannotReadHints is thrown; else those of
// `machine_hints` when it is a readable file that names some, quietly; else
// IANA's.
std::vector<RootServer> root_servers(const std::vector<std::string>& addresses,
                                     const std::string& hints,
                                     const std::filesystem::path& machine_hints);

}  // namespace dns_propagation::cli
