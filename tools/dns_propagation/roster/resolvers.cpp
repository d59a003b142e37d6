/*
 * Holds the fixed tables of public resolvers and record types, and turns a source or a local
 * resolver's position into the text shown for it.
 */
#include "tools/dns_propagation/roster/resolvers.h"

namespace dns_propagation {

const std::array<Resolver, 8> RESOLVERS{{
    {"Cloudflare", "1.1.1.1"},
    {"Google", "8.8.8.8"},
    {"Quad9", "9.9.9.9"},
    {"OpenDNS", "208.67.222.222"},
    {"AdGuard", "94.140.14.14"},
    {"Level3", "4.2.2.2"},
    {"DNS.WATCH", "84.200.69.80"},
    {"Comodo", "8.26.56.26"},
}};

const std::array<std::string_view, 8> TYPES{"A", "AAAA", "MX", "TXT", "NS", "CNAME", "SOA", "CAA"};

std::string_view source_name(Source source) {
  switch (source) {
    case Source::public_resolver:
      return "public";
    case Source::local:
      return "local";
    case Source::file:
      return "file";
    case Source::argument:
      return "argument";
  }
  // Reached only by a value outside the enumerators, which a cast can produce; without it such a
  // call would run off the end.
  return "public";
}

std::string local_resolver_name(std::size_t position) {
  return position == 1 ? std::string("Your resolver") : "Your resolver " + std::to_string(position);
}

}  // namespace dns_propagation
