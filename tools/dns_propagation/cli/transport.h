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
#include "tools/dns_propagation/cli/roster_options.h"
#include "tools/dns_propagation/job.h"

namespace dns_propagation {

// A whole reply judged as the window's ask judges it: a TC bit or a failing
// RCODE fails the resolver with ask's message (the reply is still kept),
// otherwise the answer texts stand.
template <>
struct ReplyTraits<quorcore::dnsq::Reply> {
  static std::optional<std::string> failure(const quorcore::dnsq::Reply& reply) {
    return quorcore::dnsq::failure_of(reply);
  }
  static std::vector<std::string> answers(const quorcore::dnsq::Reply& reply) {
    std::vector<std::string> texts;
    texts.reserve(reply.answers.size());
    for (const quorcore::dnsq::ResourceRecord& record : reply.answers) texts.push_back(record.text);
    return texts;
  }
  static std::optional<std::chrono::microseconds> elapsed(const quorcore::dnsq::Reply& reply) {
    return reply.elapsed;
  }
};

}  // namespace dns_propagation

namespace dns_propagation::cli {

// One question as quorcore::dnsq::query puts it; the seam tests use to point
// questions at a fake server.
using QueryFn = std::function<quorcore::dnsq::Reply(std::string_view server, std::string_view name,
                                                    std::string_view rtype,
                                                    const quorcore::dnsq::QueryOptions& options)>;

// Every question dnsprop sends: connected, so that an ICMP port-unreachable
// ends it at once; over TCP again after a truncated reply unless --no-tcp;
// with the run's time limit, the TCP leg included.
quorcore::dnsq::QueryOptions question_options(const AskChoice& choice);

// "udp" or "tcp".
std::string_view transport_name(quorcore::dnsq::Transport transport);

// "TCP" for a reply that came over TCP; empty otherwise, and without a reply.
std::string_view transport_cell(const Outcome<quorcore::dnsq::Reply>& outcome);

// Adds `transport` ("udp", "tcp", or null without a reply) and `source` (see
// source_name) to one resolver's object of the JSON document.
void add_transport_members(nlohmann::ordered_json& item,
                           const Outcome<quorcore::dnsq::Reply>& outcome, Source source);

// A TTL as dnsprop shows and counts it: one with its top bit set is 0
// (RFC 2181 8).
constexpr std::uint32_t shown_ttl(std::uint32_t ttl) {
  return (ttl & 0x80000000U) != 0 ? 0 : ttl;
}

}  // namespace dns_propagation::cli
