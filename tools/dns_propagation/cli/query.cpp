/*
 * Turns the typed domain and type, or the address given to -x, into a Query, and throws UsageError
 * for input no lookup could use. make_query first refuses URLs and email addresses, then
 * normalises the domain, takes the type to its number and back to text, and last encodes the name
 * to test its labels and length. reverse_query builds its name from a parsed address and needs
 * none of these steps.
 */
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

// A name already present is skipped, so one that DESCRIPTORS repeats keeps its earlier place from
// TYPES. There is one slot for each descriptor; if TYPES held a name missing from DESCRIPTORS, the
// size check would drop the last names instead of writing past the end.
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

// ASCII letters only, whatever the locale, unlike std::tolower.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `prefix` must already be in lower case, since only the characters of `text` are folded.
bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != prefix[i]) return false;
  return true;
}

// The host of a URL's authority (RFC 3986 3.2): after any user information,
// without the port; an IPv6 literal without its brackets.
std::string url_host(std::string_view authority) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    // In "[::1]:53" the closing bracket is at 4, so close - 1 takes three characters from index 1:
    // "::1". Without a closing bracket the rest is taken whole.
    return std::string(
        authority.substr(1, close == std::string_view::npos ? authority.npos : close - 1));
  }
  if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos)
    authority = authority.substr(0, colon);
  return std::string(authority);
}

// A URL or an email address typed where a domain goes, refused with the
// host it names: every resolver would refuse the whole text, and the host
// is nearly always what was meant.
void refuse_pasted_host(std::string_view typed) {
  const std::string_view text = quorcore::text::trim(typed);
  if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos && scheme > 0) {
    const std::string_view rest = text.substr(scheme + 3);
    const std::string host = url_host(rest.substr(0, rest.find_first_of("/?#")));
    throw UsageError(shown(typed) + " is a URL, not a domain" +
                     (host.empty() ? std::string(" (it names no host)")
                                   : " (did you mean " + shown(host) + "?)"));
  }
  std::string_view address = text;
  if (starts_with_no_case(address, "mailto:")) address.remove_prefix(7);
  address = address.substr(0, address.find('?'));
  const std::size_t at = address.rfind('@');
  // With nothing before or after the '@' there is no address to suggest a host from, so the text
  // goes on to the ordinary domain checks.
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return;
  const std::string host(address.substr(at + 1));
  throw UsageError(shown(typed) + " is an email address, not a domain (did you mean " +
                   shown(host) + ", or " + shown(host + " MX") + " for its mail servers?)");
}

}  // namespace

Query make_query(std::string_view domain, std::string_view type) {
  refuse_pasted_host(domain);
  Query q;
  q.domain = normalise_domain(domain);
  if (q.domain.empty()) throw UsageError("nothing to look up: the domain is empty");

  const std::optional<std::uint16_t> number =
      quorcore::dnsq::type_number_of(type.empty() ? TYPES.front() : type);
  if (!number)
    throw UsageError("unknown record type " + shown(type) + " (use one of " + type_list() +
                     ", or TYPEnnn with nnn from 0 to 65535)");
  // Going through the number gives every accepted spelling of a type the same text in the Query.
  q.type = quorcore::dnsq::type_text(*number);

  // The client's own message names the whole domain, which may be any
  // length; ours keeps to one readable line.
  quorcore::dnsq::Bytes wire;
  try {
    wire = quorcore::dnsq::_encode_name(q.domain);
  } catch (const quorcore::dnsq::DnsError&) {
    throw UsageError("bad label in " + shown(q.domain));
  }
  // Wire form spends a length byte on each label and a zero byte at the end: "example.com" takes 1
  // + 7 + 1 + 3 + 1 = 13 bytes.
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
