// Where a walk down the delegation begins: the root servers, from a root
// hints file in the format of IANA's named.root (Debian's dns-root-data
// installs it as /usr/share/dns/root.hints), or from the built-in copy of
// IANA's, or from addresses given by hand. The hints only prime the walk:
// the root's own NS set, asked of them, says which servers to use (RFC
// 8109).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dns_propagation {

// Where Debian's dns-root-data puts IANA's root hints.
inline constexpr std::string_view DEBIAN_ROOT_HINTS = "/usr/share/dns/root.hints";

// A hints file larger than this is not read: the real one is 3 KB.
inline constexpr std::size_t MAX_ROOT_HINTS_BYTES = std::size_t{64} * 1024;

struct RootServer {
  std::string name;  // lower case, no trailing dot; the address itself when given by hand
  std::string ip;    // canonical form
  friend bool operator==(const RootServer&, const RootServer&) = default;
};

// IANA's 13 root servers, each with its IPv4 and its IPv6 address, as
// named.root of 2024-04-18 lists them.
const std::vector<RootServer>& iana_root_servers();

// The A and AAAA records of a hints file, in the file's order: lines
// "NAME [TTL] [IN] A|AAAA ADDRESS", ";" starting a comment; other records
// (the root's NS lines) and lines that are not records are passed over, as
// are addresses that do not read as addresses. Empty when there are none.
std::vector<RootServer> read_root_hints(std::string_view text);

// The servers of the hints file at `hints` when it is a readable file of at
// most MAX_ROOT_HINTS_BYTES that names some; else IANA's. Quiet: a machine
// without dns-root-data, or with a damaged copy, still has a root to walk
// from.
std::vector<RootServer> machine_root_servers(
    const std::filesystem::path& hints = std::filesystem::path(std::string(DEBIAN_ROOT_HINTS)));

// The servers a walk may ask: IPv4 addresses first, then, where the machine
// has IPv6, the IPv6 ones, each in the order given.
std::vector<RootServer> usable_root_servers(const std::vector<RootServer>& servers, bool ipv6);

}  // namespace dns_propagation
