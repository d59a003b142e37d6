/*
 * Checks the base URL that API requests are built on and decides which other URLs lie under it.
 * parse_api_base() splits the text into scheme, authority and path, throws BadApiBase at the first
 * part that breaks a rule, and asks is_loopback_host() before it accepts plain http. The url it
 * builds has a lower-case scheme and no trailing slash; at() relies on that when it appends a path
 * starting with a slash, and holds() when it compares prefixes.
 */
#include "tools/dns_propagation/atlas/api_base.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "tools/dns_propagation/roster/ip_address.h"

namespace dns_propagation::atlas {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char may have.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Neither ':' nor brackets are accepted: the port is already split off when this is used, and IPv6
// addresses take the bracket branch.
bool host_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

// Path characters of RFC 3986 3.3 (pchar and '/'), without the percent
// escapes a base has no need for.
bool path_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
}

}  // namespace

// Expects an IPv6 address without its brackets, as ApiBase::host stores it.
bool is_loopback_host(std::string_view host) {
  if (lower(host) == "localhost") return true;
  const std::optional<IpAddress> ip = parse_ip(host);
  if (!ip) return false;
  if (ip->family == IpAddress::Family::v4) return ip->bytes[0] == 127;
  // Comparing bytes instead of text makes ::1 and 0:0:0:0:0:0:0:1 the same address.
  for (std::size_t i = 0; i < 15; ++i)
    if (ip->bytes[i] != 0) return false;
  return ip->bytes[15] == 1;
}

// The character after the prefix must end a path segment or the host; otherwise a base ending in
// /api/v2 would also hold /api/v20/probes/. The strict size test keeps that index in range and
// means the base does not hold itself. The comparison is exact, so a link with another spelling of
// the host is not held.
bool ApiBase::holds(std::string_view other) const {
  return other.size() > url.size() && other.substr(0, url.size()) == url &&
         (other[url.size()] == '/' || other[url.size()] == '?');
}

ApiBase parse_api_base(std::string_view text) {
  const auto bad = [&](std::string_view why) {
    return BadApiBase("--atlas-api needs an https:// URL (http:// only for a loopback address): " +
                      std::string(why));
  };
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos) throw bad("no scheme");
  ApiBase base;
  base.scheme = lower(text.substr(0, colon));
  if (base.scheme != "https" && base.scheme != "http")
    throw bad("the scheme " + base.scheme + " is neither");
  std::string_view rest = text.substr(colon + 3);
  // Paths are appended to the base as plain text, so after a '?' or '#' they would end up in the
  // query or fragment.
  if (rest.find_first_of("?#") != std::string_view::npos) throw bad("a query or fragment");
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  if (authority.find('@') != std::string_view::npos) throw bad("user information in the URL");

  std::string_view host = authority, port;
  // Brackets need their own branch because an IPv6 address is full of colons. "[::1]:8080" gives
  // the host "::1" and the port "8080".
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) throw bad("an unclosed [");
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') throw bad("text after ]");
    if (!after.empty()) port = after.substr(1);
    const std::optional<IpAddress> ip = parse_ip(host);
    if (!ip || ip->family != IpAddress::Family::v6) throw bad("not an IPv6 address in [ ]");
  } else {
    // The last colon is taken as the port's; a host with another colon in it, such as "a:b" from
    // "a:b:80", then fails host_char.
    const std::size_t port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos) {
      host = authority.substr(0, port_colon);
      port = authority.substr(port_colon + 1);
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), host_char))
      throw bad("no host, or a host that is not a name or an address");
  }
  if (!port.empty() || authority.find(':') != std::string_view::npos) {
    // Limiting the length to five digits before converting keeps std::stoi from overflowing or
    // meeting a non-digit; 0 and 99999 pass this test and are stopped by the range check.
    const bool digits =
        !port.empty() && port.size() <= 5 &&
        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoi(std::string(port)) == 0 || std::stoi(std::string(port)) > 65535)
      throw bad("a bad port");
  }
  if (!std::all_of(path.begin(), path.end(), path_char))
    throw bad("a character its path may not hold");
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  base.host = std::string(host);
  if (base.scheme == "http" && !is_loopback_host(base.host))
    throw bad("plain http:// to " + base.host +
              ", which is not a loopback address, would send the key in the clear");
  base.url = base.scheme + "://" + std::string(authority) + std::string(path);
  return base;
}

}  // namespace dns_propagation::atlas
