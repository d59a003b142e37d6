// What each question measures beside its answer: EDNS(0) with AD, which
// is on unless --no-edns; DO with --dnssec; the NSID column (--nsid, the
// option itself is asked whenever EDNS is); each resolver's identity
// (--identify); and a client subnet (--subnet, off by default for the
// privacy reasons of RFC 7871 2). Read beside the rest of the command line
// and turned into the client's question options.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/cli/option_values.h"

namespace dns_propagation::cli {

struct MeasureChoice {
  bool edns = true;                                    // --no-edns clears it
  bool dnssec = false;                                 // --dnssec
  bool nsid = false;                                   // --nsid: the table's column
  bool identify = false;                               // --identify
  std::optional<quorcore::dnsq::ClientSubnet> subnet;  // --subnet PREFIX
  friend bool operator==(const MeasureChoice&, const MeasureChoice&) = default;
};

// Reads `arg` into `choice` when it is one of these options and returns
// true; false for any other argument. Throws UsageError for a bad value.
bool read_measure_option(std::string_view arg, const NextValue& next, MeasureChoice& choice);

// Throws UsageError for options that need EDNS beside --no-edns.
void check_measure_choice(const MeasureChoice& choice);

// "203.0.113.0/24" (RFC 7871 6: IPv4 or IPv6, the bits beyond the prefix
// zeroed; a bare address is its whole length) as a client subnet. Throws
// UsageError.
quorcore::dnsq::ClientSubnet parse_subnet(std::string_view text);

// A subnet as --subnet takes it: the address's canonical form, "/" and the
// source prefix length.
std::string subnet_text(const quorcore::dnsq::ClientSubnet& subnet);

// The OPT record of the lookup's questions (UDP size 1232, NSID, DO and the
// subnet as chosen); none with --no-edns.
std::optional<quorcore::dnsq::EdnsQuestion> edns_question(const MeasureChoice& choice);

}  // namespace dns_propagation::cli
