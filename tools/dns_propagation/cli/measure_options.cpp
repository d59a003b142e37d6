/*
 * Turns the measuring options of the command line into a MeasureChoice and that choice into the
 * EDNS part of a question. Arguments are read one at a time by read_measure_option, with
 * parse_subnet turning a prefix into wire-ready bytes. Once all are read, check_measure_choice
 * rejects combinations that cannot go together, and edns_question builds the record from what
 * remains. Bad input leaves as a UsageError.
 */
#include "tools/dns_propagation/cli/measure_options.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/roster/ip_address.h"

namespace dns_propagation::cli {
namespace {

constexpr std::string_view SUBNET = "--subnet";
constexpr std::uint16_t FAMILY_IPV4 = 1;  // IANA address family numbers (RFC 7871 6)
constexpr std::uint16_t FAMILY_IPV6 = 2;

[[noreturn]] void bad_subnet(std::string_view text) {
  throw UsageError("--subnet needs an IPv4 or IPv6 prefix such as 203.0.113.0/24, not " +
                   shown(text));
}

}  // namespace

quorcore::dnsq::ClientSubnet parse_subnet(std::string_view text) {
  const std::size_t slash = text.find('/');
  const std::optional<IpAddress> address = parse_ip(text.substr(0, slash));
  if (!address) bad_subnet(text);
  const bool v4 = address->family == IpAddress::Family::v4;
  const unsigned most = v4 ? 32 : 128;
  // Stays at the full length when there is no slash, so a bare IPv4 address becomes a /32.
  unsigned prefix = most;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    // At most three digits keeps the number at 999 or less, so from_chars cannot overflow and its
    // result needs no check. It also refuses signs, spaces and an empty length.
    const bool shape =
        !digits.empty() && digits.size() <= 3 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!shape) bad_subnet(text);
    std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    if (prefix > most)
      throw UsageError("--subnet: an " + std::string(v4 ? "IPv4" : "IPv6") + " prefix is at most " +
                       std::to_string(most) + " bits, not " + shown(text));
  }
  quorcore::dnsq::ClientSubnet subnet;
  subnet.family = v4 ? FAMILY_IPV4 : FAMILY_IPV6;
  subnet.source_prefix = static_cast<std::uint8_t>(prefix);
  // Only the bytes the prefix reaches are kept, rounded up: /20 gives (20 + 7) / 8 = 3 bytes, /0
  // gives none.
  const std::size_t covered = (prefix + 7) / 8;
  subnet.address.assign(address->bytes.begin(),
                        address->bytes.begin() + static_cast<std::ptrdiff_t>(covered));
  if (const unsigned spare = (8 - prefix % 8) % 8; spare != 0)
    subnet.address.back() = static_cast<std::uint8_t>(subnet.address.back() & (0xFF << spare));
  return subnet;
}

std::string subnet_text(const quorcore::dnsq::ClientSubnet& subnet) {
  IpAddress address;
  address.family = subnet.family == FAMILY_IPV6 ? IpAddress::Family::v6 : IpAddress::Family::v4;
  const std::size_t room = address.family == IpAddress::Family::v4 ? 4 : 16;
  // The stored address may be shorter than the family's full length, as a /24 holds three bytes,
  // so the copy is bounded by both sizes.
  std::copy_n(subnet.address.begin(), std::min(room, subnet.address.size()), address.bytes.begin());
  return format_ip(address) + "/" + std::to_string(subnet.source_prefix);
}

bool read_measure_option(std::string_view arg, const NextValue& next, MeasureChoice& choice) {
  if (arg == "--no-edns") {
    choice.edns = false;
  } else if (arg == "--dnssec") {
    choice.dnssec = true;
  } else if (arg == "--nsid") {
    choice.nsid = true;
  } else if (arg == "--identify") {
    choice.identify = true;
  } else if (const auto prefix = long_value(arg, SUBNET, next)) {
    choice.subnet = parse_subnet(*prefix);
  } else {
    return false;
  }
  return true;
}

// Needs the finished choice, because --no-edns may come before or after the options it rules out.
// --identify is not among them.
void check_measure_choice(const MeasureChoice& choice) {
  if (choice.edns) return;
  // Each of these is an EDNS option: without an OPT record there is no
  // room for it.
  if (choice.dnssec) throw UsageError("--dnssec needs EDNS: it cannot go with --no-edns");
  if (choice.nsid) throw UsageError("--nsid needs EDNS: it cannot go with --no-edns");
  if (choice.subnet) throw UsageError("--subnet needs EDNS: it cannot go with --no-edns");
}

std::optional<quorcore::dnsq::EdnsQuestion> edns_question(const MeasureChoice& choice) {
  if (!choice.edns) return std::nullopt;
  quorcore::dnsq::EdnsQuestion edns;
  edns.udp_size = quorcore::dnsq::EDNS_UDP_SIZE;
  // Does not depend on choice.nsid, which only concerns what is shown.
  edns.nsid = true;
  edns.dnssec_ok = choice.dnssec;
  edns.subnet = choice.subnet;
  return edns;
}

}  // namespace dns_propagation::cli
