// How dnsprop puts its questions and what it shows of the way each answer
// came: a connected UDP socket, so a closed port fails at once; TCP after a
// truncated reply (RFC 7766); the run's time limit for each question; and a
// row that says when its answer came over TCP.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/authority/authority.h"
#include "tools/dns_propagation/cli/measure_options.h"
#include "tools/dns_propagation/cli/roster_options.h"
#include "tools/dns_propagation/job.h"

namespace dns_propagation::cli {

// Every question dnsprop sends: connected, so that an ICMP port-unreachable
// ends it at once; over TCP again after a truncated reply unless --no-tcp,
// over TCP alone with --tcp;
// with the run's time limit, the TCP leg included; records in their readable
// form (SRV as "priority weight port target"); with EDNS and AD unless
// --no-edns, and what `measure` adds to the OPT record.
quorcore::dnsq::QueryOptions question_options(const AskChoice& choice,
                                              const MeasureChoice& measure = {});

// "udp" or "tcp".
std::string_view transport_name(quorcore::dnsq::Transport transport);

// "TCP" for a reply that came over TCP; empty otherwise, and without a reply.
std::string_view transport_cell(const Outcome& outcome);

// Adds `transport` ("udp", "tcp", or null without a reply) and `source` (see
// source_name) to one resolver's object of the JSON document.
void add_transport_members(nlohmann::ordered_json& item, const Outcome& outcome, Source source);

}  // namespace dns_propagation::cli
