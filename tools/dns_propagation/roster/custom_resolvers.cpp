/*
 * Reads the resolvers a user adds and refuses what could not stand in a roster. custom_resolver()
 * is the way through: it splits the address text into IP and port, brings the IP into canonical
 * form, settles the display name and then checks that name. Each refusal is thrown as a
 * BadResolver whose message is meant for the user, so the order of the checks decides which fault
 * is reported first. Names are compared by ASCII case folding throughout, here and in the keys
 * given to callers.
 */
#include "tools/dns_propagation/roster/custom_resolvers.h"

#include <algorithm>
#include <optional>
#include <string>

#include "quorcore/text.h"
#include "tools/dns_propagation/roster/ip_address.h"
#include "tools/dns_propagation/roster/resolvers_ipv6.h"

namespace dns_propagation {
namespace {

namespace text = quorcore::text;

// What a terminal or a verdict line would not show as itself.
bool hidden(char32_t c) {
  // In order: the C0 controls, DEL with the C1 controls, the line and paragraph separators, and
  // the two ranges of bidirectional controls.
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Independent of the locale, and leaves the bytes of multi-byte UTF-8 characters as they are.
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
    // What follows the stem must be a space and at least one digit: "Your resolver 7" leaves " 7"
    // and matches, while "Your resolver two" and "Your resolvers" stay free for the user.
    if (rest.size() < 2 || rest[0] != ' ') continue;
    bool digits = true;
    for (const char c : rest.substr(1)) digits = digits && c >= '0' && c <= '9';
    if (digits) return true;
  }
  return false;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::uint16_t port_number(std::string_view text) {
  // Five digits at most before the number is read, so that no count of
  // digits can overflow it.
  const std::string_view digits = text.substr(0, std::min<std::size_t>(text.size(), 6));
  if (!all_digits(text) || digits.size() > 5) throw BadResolver("the port must be 1 to 65535");
  // At most 99999 at this point and digits only, so std::stoul cannot throw an exception of its
  // own.
  const unsigned long value = std::stoul(std::string(digits));
  if (value < 1 || value > 65535) throw BadResolver("the port must be 1 to 65535");
  return static_cast<std::uint16_t>(value);
}

IpAddress address_of(std::string_view text) {
  const std::optional<IpAddress> ip = parse_ip(text);
  if (!ip) throw BadResolver("not an IP address");
  return *ip;
}

}  // namespace

ServerAddress parse_server_address(std::string_view text) {
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) throw BadResolver("not an IP address");
    const IpAddress ip = address_of(text.substr(1, close - 1));
    // An IPv4 address needs no brackets to set its port apart, so they are refused around one.
    if (ip.family != IpAddress::Family::v6) throw BadResolver("brackets hold an IPv6 address");
    const std::string_view rest = text.substr(close + 1);
    if (rest.empty()) return {ip, std::nullopt};
    if (rest.front() != ':' && rest.front() != '#') throw BadResolver("not an IP address");
    return {ip, port_number(rest.substr(1))};
  }
  if (const std::size_t hash = text.rfind('#'); hash != std::string_view::npos)
    return {address_of(text.substr(0, hash)), port_number(text.substr(hash + 1))};
  // One colon can only end an IPv4 address with its port; IPv6 has at least
  // two, and takes its port in brackets.
  if (const std::size_t colon = text.find(':');
      colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
    const IpAddress ip = address_of(text.substr(0, colon));
    return {ip, port_number(text.substr(colon + 1))};
  }
  return {address_of(text), std::nullopt};
}

std::string server_text(std::string_view ip, std::uint16_t port) {
  std::string text(ip);
  if (port != DNS_PORT) text += "#" + std::to_string(port);
  return text;
}

bool same_resolver_name(std::string_view a, std::string_view b) {
  // Folding ASCII case never changes the length in bytes, so names of different length cannot be
  // the same.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Has to fold with the same ascii_lower() as same_resolver_name(), or equal keys would no longer
// mean equal names.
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
  const ServerAddress server = parse_server_address(address);
  Resolver resolver{std::string(text::trim(name)), format_ip(server.ip), server.port};
  // The canonical address serves as the name, so two spellings of one address get the same name.
  // It then passes through the same checks as a name the user gave.
  if (resolver.name.empty())
    resolver.name = server_text(resolver.ip, server.port.value_or(DNS_PORT));
  // Must come before the decoding below, which needs valid UTF-8 to look at whole characters.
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
