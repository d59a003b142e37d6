#include "tools/dns_propagation/roster/custom_resolvers.h"

#include <optional>

#include "quorcore/text.h"
#include "tools/dns_propagation/roster/ip_address.h"
#include "tools/dns_propagation/roster/resolvers_ipv6.h"

namespace dns_propagation {
namespace {

namespace text = quorcore::text;

// What a terminal or a verdict line would not show as itself.
bool hidden(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "Your resolver", "Your resolver 7", "Your IPv6 resolver 12": the numbered
// names of the machine's own, whatever the number.
bool is_local_name(std::string_view name) {
  for (const std::string_view stem :
       {std::string_view("your resolver"), std::string_view("your ipv6 resolver")}) {
    if (name.size() < stem.size() || !same_resolver_name(name.substr(0, stem.size()), stem))
      continue;
    const std::string_view rest = name.substr(stem.size());
    if (rest.empty()) return true;
    if (rest.size() < 2 || rest[0] != ' ') continue;
    bool digits = true;
    for (const char c : rest.substr(1)) digits = digits && c >= '0' && c <= '9';
    if (digits) return true;
  }
  return false;
}

}  // namespace

bool same_resolver_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string resolver_name_key(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = ascii_lower(c);
  return key;
}

bool is_builtin_name(std::string_view name) {
  for (const Resolver& r : RESOLVERS)
    if (same_resolver_name(r.name, name)) return true;
  for (const Resolver& r : RESOLVERS_IPV6)
    if (same_resolver_name(r.name, name)) return true;
  return is_local_name(name);
}

Resolver custom_resolver(std::string_view name, std::string_view address) {
  const std::optional<IpAddress> ip = parse_ip(address);
  if (!ip) throw BadResolver("not an IP address");
  Resolver resolver{std::string(text::trim(name)), format_ip(*ip)};
  if (resolver.name.empty()) resolver.name = resolver.ip;
  if (!text::is_valid_utf8(resolver.name)) throw BadResolver("the name is not valid UTF-8");
  for (const char32_t c : text::to_utf32(resolver.name))
    if (hidden(c)) throw BadResolver("the name holds a control character");
  if (text::length(resolver.name) > MAX_RESOLVER_NAME)
    throw BadResolver("the name is longer than " + std::to_string(MAX_RESOLVER_NAME) +
                      " characters");
  if (is_builtin_name(resolver.name)) throw BadResolver("the name is taken by a built-in resolver");
  return resolver;
}

}  // namespace dns_propagation
