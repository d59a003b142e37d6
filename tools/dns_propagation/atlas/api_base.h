// Where the RIPE Atlas API lives: https://atlas.ripe.net/api/v2 unless
// --atlas-api names another base (a mirror, the tests' fake). The key goes
// over HTTPS alone; plain HTTP is taken only for a loopback host, where it
// never leaves the machine.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dns_propagation::atlas {

inline constexpr std::string_view DEFAULT_API = "https://atlas.ripe.net/api/v2";

// A base URL that cannot be used; what() is one line.
struct BadApiBase : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

struct ApiBase {
  std::string scheme;  // "https", or "http" for a loopback host
  std::string host;    // as written, IPv6 without its brackets
  std::string url;     // scheme://authority/path, without a trailing slash

  // The base joined with `path` ("/measurements/" ...).
  std::string at(std::string_view path) const { return url + std::string(path); }
  // True when `url` lies under this base: links the API hands out (the next
  // page of probes) are followed only then, so a reply cannot send the key
  // elsewhere.
  bool holds(std::string_view other) const;
};

// Reads "https://HOST[:PORT][/PATH]" (or http:// with a loopback host:
// 127.0.0.0/8, [::1] or localhost). Refuses anything else: another scheme,
// user information, a query or fragment, a bad port, a plain-HTTP host
// that is not loopback. Throws BadApiBase.
ApiBase parse_api_base(std::string_view text);

// True for 127.0.0.0/8 in dotted decimal, ::1 (any IPv6 spelling of it),
// and "localhost" in any case.
bool is_loopback_host(std::string_view host);

}  // namespace dns_propagation::atlas
