// What dnsprop shows of what its questions measured beside the answers: a
// row's DNSSEC cell ("validated", "signed"), its NSID, identity and client
// subnet scope, the authoritative view's chain of trust, and the same as
// members of the JSON document.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/dns_propagation/authority/dnssec_check.h"
#include "tools/dns_propagation/job.h"

namespace dns_propagation::cli {

// The row's marks, joined with ", ": "validated" when the resolver set AD;
// with --dnssec, "signed" when signatures came back, else "unsigned" (for a
// reply that answers or denies the name); "no EDNS" when the question
// carried EDNS and the reply had no OPT record (also after the retry
// without it). Empty without a reply.
std::string dnssec_cell(const Outcome& outcome, const Run& run);

// The NSID the reply carried, as identity_text gives it; empty without one.
std::string nsid_cell(const Outcome& outcome);

// What the resolver said it is (--identify); empty without it.
std::string identity_cell(const Outcome& outcome);

// With --subnet: "scope /24" as the reply's client subnet option gave it,
// "no scope" for a reply without one; empty without a reply or --subnet.
std::string scope_cell(const Outcome& outcome, const Run& run);

// Adds `edns`, `validated`, `signed`, `ede`, `nsid`, `identity` and
// `subnet` to one resolver's object of the JSON document.
void add_measure_members(nlohmann::ordered_json& item, const Outcome& outcome, const Run& run);

// The chain of trust in the authority block: "DNSSEC: " and the break, one
// line per note, or for a sound chain the keys the parent's DS set names;
// nothing for an insecure delegation.
std::vector<std::string> dnssec_lines(const DnssecView& view);

// The chain of trust as the authoritative object's `dnssec` member.
nlohmann::ordered_json dnssec_json(const DnssecView& view);

}  // namespace dns_propagation::cli
