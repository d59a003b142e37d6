/*
 * Two walks, one over resolv.conf text and one over a list of adapters, hand each candidate
 * address to add_server, which parses, filters, removes repeats and caps. Its result steers them:
 * true means carry on, false means the list is full and the walk ends early. Each call builds its
 * own list, so calls share no state.
 */
#include "tools/dns_propagation/discovery/discovery_ipv6.h"

#include <algorithm>
#include <optional>

#include "quorcore/text.h"
#include "tools/dns_propagation/roster/ip_address.h"
#include "tools/dns_propagation/roster/resolvers_ipv6.h"

namespace dns_propagation {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The first two blank-separated words of `line`.
std::pair<std::string_view, std::string_view> first_two_words(std::string_view line) {
  // A line with fewer than two words leaves the rest empty: start then equals line.size(), which
  // substr still accepts.
  std::string_view words[2];
  std::size_t i = 0;
  for (std::string_view& word : words) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    word = line.substr(start, i - start);
  }
  return {words[0], words[1]};
}

// Adds `text` to `found` when it is an IPv6 server the client can reach and
// not there yet; false once `found` is full.
bool add_server(std::vector<std::string>& found, std::string_view text) {
  if (found.size() >= MAX_LOCAL_IPV6_RESOLVERS) return false;
  const std::optional<IpAddress> address = parse_ip(text);
  // A rejected entry still gives true, so an unparsable or IPv4 entry does not end the walk before
  // later servers are seen.
  if (!address || address->family != IpAddress::Family::v6 || needs_zone(*address)) return true;
  std::string canonical = format_ip(*address);
  if (std::find(found.begin(), found.end(), canonical) == found.end())
    found.push_back(std::move(canonical));
  return found.size() < MAX_LOCAL_IPV6_RESOLVERS;
}

}  // namespace

bool needs_zone(const IpAddress& address) {
  if (address.family != IpAddress::Family::v6) return false;
  // The first two bytes hold the whole ten-bit prefix: febf::1 gives 0xFEBF, which the mask turns
  // into 0xFE80, a match.
  const unsigned top = (static_cast<unsigned>(address.bytes[0]) << 8) | address.bytes[1];
  return (top & 0xFFC0U) == 0xFE80U || (top & 0xFFC0U) == 0xFEC0U;
}

std::vector<std::string> ipv6_servers_from_resolv_conf(std::string_view conf) {
  std::vector<std::string> found;
  for (std::string_view line : quorcore::text::split_lines(conf)) {
    // A line that is all comment becomes empty, so its keyword matches nothing.
    if (const std::size_t comment = line.find_first_of("#;"); comment != std::string_view::npos)
      line = line.substr(0, comment);
    const auto [keyword, value] = first_two_words(line);
    if (keyword == "nameserver" && !add_server(found, value)) break;
  }
  return found;
}

std::vector<std::string> ipv6_servers_from_adapters(const std::vector<AdapterDns>& adapters) {
  std::vector<std::string> found;
  for (const AdapterDns& adapter : adapters) {
    if (!adapter.up) continue;
    for (const std::string& server : adapter.servers)
      if (!add_server(found, server)) return found;
  }
  return found;
}

}  // namespace dns_propagation
