/*
 * Cuts and compares domain names as text, with each dot ending a label. Trailing dots go first, so
 * "a.test." and "a.test" give the same result, and the root is the empty string except where
 * zone_text writes it out.
 */
#include "tools/dns_propagation/authority/names.h"

#include <algorithm>

#include "quorcore/dnsq.h"

namespace dns_propagation {
namespace {

// Bytes outside A to Z pass unchanged, whatever the locale.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view without_trailing_dots(std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

std::string parent_of(std::string_view name) {
  name = without_trailing_dots(name);
  const std::size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string name_key(std::string_view name) {
  std::string out(without_trailing_dots(name));
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string wire_form(std::string_view name) {
  // Encoding and reading back turns labels beyond ASCII into their IDNA form.
  const quorcore::dnsq::Bytes wire = quorcore::dnsq::_encode_name(name);
  return name_key(quorcore::dnsq::_read_name(wire, 0).first);
}

std::string zone_text(std::string_view zone) {
  zone = without_trailing_dots(zone);
  return zone.empty() ? std::string(".") : std::string(zone);
}

std::string next_below(std::string_view name, std::string_view zone) {
  name = without_trailing_dots(name);
  zone = without_trailing_dots(zone);
  if (name.size() <= zone.size()) return std::string(name);
  // The extra 1 removes the dot before the zone, which the root lacks. For "c.b.a.test" below
  // "a.test", 10 - 6 - 1 leaves "c.b", whose last dot marks the cut.
  const std::size_t below = zone.empty() ? name.size() : name.size() - zone.size() - 1;
  const std::size_t dot = name.substr(0, below).rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

std::size_t label_count(std::string_view name) {
  name = without_trailing_dots(name);
  if (name.empty()) return 0;
  return static_cast<std::size_t>(std::count(name.begin(), name.end(), '.')) + 1;
}

}  // namespace dns_propagation
