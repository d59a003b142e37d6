#include "tools/dns_propagation/cli/query.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "quorcore/dnsq.h"
#include "quorcore/text.h"
#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/roster.h"
#include "tools/dns_propagation/roster/ip_address.h"

namespace dns_propagation::cli {

const std::array<std::string_view, quorcore::dnsq::DESCRIPTORS.size()> QUERY_TYPES = [] {
  std::array<std::string_view, quorcore::dnsq::DESCRIPTORS.size()> out{};
  std::size_t n = 0;
  const auto add = [&](std::string_view type) {
    if (n < out.size() && std::find(out.begin(), out.begin() + n, type) == out.begin() + n)
      out[n++] = type;
  };
  for (const std::string_view type : TYPES) add(type);
  for (const quorcore::dnsq::TypeDescriptor& d : quorcore::dnsq::DESCRIPTORS) add(d.name);
  return out;
}();

namespace {

std::string type_list() {
  std::string out;
  for (const std::string_view t : QUERY_TYPES) {
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

}  // namespace

Query make_query(std::string_view domain, std::string_view type) {
  Query q;
  q.domain = normalise_domain(domain);
  if (q.domain.empty()) throw UsageError("nothing to look up: the domain is empty");

  const std::optional<std::uint16_t> number =
      quorcore::dnsq::type_number_of(type.empty() ? TYPES.front() : type);
  if (!number)
    throw UsageError("unknown record type " + shown(type) + " (use one of " + type_list() +
                     ", or TYPEnnn with nnn from 0 to 65535)");
  q.type = quorcore::dnsq::type_text(*number);

  // The client's own message names the whole domain, which may be any
  // length; ours keeps to one readable line.
  quorcore::dnsq::Bytes wire;
  try {
    wire = quorcore::dnsq::_encode_name(q.domain);
  } catch (const quorcore::dnsq::DnsError&) {
    throw UsageError("bad label in " + shown(q.domain));
  }
  if (wire.size() > MAX_WIRE_NAME)
    throw UsageError("domain too long: " + std::to_string(wire.size()) +
                     " bytes in wire form, at most " + std::to_string(MAX_WIRE_NAME));
  return q;
}

Query reverse_query(std::string_view address) {
  const std::optional<IpAddress> ip = parse_ip(address);
  if (!ip) throw UsageError("-x needs an IPv4 or IPv6 address, not " + shown(address));
  return {reverse_name(*ip), "PTR"};
}

}  // namespace dns_propagation::cli
