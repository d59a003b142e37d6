// The authoritative view of a name: its zone and that zone's name servers,
// found through the resolvers a lookup asks, and the answer those servers
// give themselves, asked directly and without recursion. It tells which of
// the resolvers' answers is current.
//
// Discovery takes, at each step, the first useful reply of all the resolvers
// asked at once: an SOA question for the name (the SOA owner in the answer or
// authority section names the zone; a CNAME for the name sends the search up
// one label, since the SOA after it belongs to the alias's target), then NS
// for the zone, then each server's addresses (A, and AAAA where the machine
// has IPv6). Replies are read whatever their RA bit says: an authoritative
// server asked as a resolver answers its own zone just as well. Questions
// still under way when a step has its reply go on in the background and are
// waited for only when the whole view is done, so dead resolvers cost one
// time limit at most, however many they are.
//
// Every server address is then asked the question itself and the zone's SOA,
// RD clear, over connected UDP (a closed port fails at once); only replies
// with AA set count. When the answer is a CNAME that leaves the zone, the
// target's zone is discovered and asked the same way, and the records of
// every zone on the way make up the answer.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/freshness.h"

namespace dns_propagation {

// One question to one server, as quorcore::dnsq::query puts it. Throws
// quorcore::dnsq::DnsError for what the client recognises.
using QueryFn = std::function<quorcore::dnsq::Reply(std::string_view server, std::string_view name,
                                                    std::string_view rtype,
                                                    const quorcore::dnsq::QueryOptions& options)>;

// ---- Reading replies

// What a reply to an SOA question for `name` says about the zone holding it.
struct ZoneClue {
  enum class Kind {
    none,   // nothing to go by: a failure, a referral, no SOA at all
    zone,   // `zone` holds the name
    alias,  // the name is an alias: its zone lies above it
  };
  Kind kind = Kind::none;
  std::string zone;

  friend bool operator==(const ZoneClue&, const ZoneClue&) = default;
};
ZoneClue zone_clue(const quorcore::dnsq::Reply& reply, std::string_view name);

// The names of the zone's servers in a reply to an NS question for `zone`,
// in reply order, each once; empty when the reply names none.
std::vector<std::string> name_servers(const quorcore::dnsq::Reply& reply, std::string_view zone);

// The addresses in a reply to an A (type 1) or AAAA (type 28) question.
std::vector<std::string> addresses(const quorcore::dnsq::Reply& reply, std::uint16_t type);

// The serial of the zone's SOA in the reply's answer section.
std::optional<std::uint32_t> soa_serial(const quorcore::dnsq::Reply& reply, std::string_view zone);

// Where a CNAME chain for `name` in `answers` ends: the last target, when no
// record of the asked type (`type`) belongs to it; no value when the chain is
// complete or there is none (or when CNAME itself was asked).
std::optional<std::string> open_alias(const std::vector<quorcore::dnsq::ResourceRecord>& answers,
                                      std::string_view name, std::uint16_t type);

// Names compared as DNS compares them: ASCII case ignored, trailing dots too.
bool same_name(std::string_view a, std::string_view b);
// True when `name` is `zone` or lies below it; everything lies in the root "".
bool in_zone(std::string_view name, std::string_view zone);
// `name` without its first label; "" (the root) for a single label.
std::string parent_of(std::string_view name);

// RFC 1982 serial number arithmetic: true when `a` is later than `b`.
bool serial_after(std::uint32_t a, std::uint32_t b);

// ---- The view

// One authoritative server address and what it said.
struct AuthorityServer {
  std::string name;  // the NS name
  std::string ip;
  std::optional<std::uint32_t> serial;  // from its own SOA reply, AA set
  // What it answered to the question, with AA set; no value otherwise.
  std::optional<Target> answer;
  std::vector<quorcore::dnsq::ResourceRecord> records;  // the answer section of that reply
  std::optional<std::string> error;                     // why there is no answer
  std::chrono::microseconds elapsed{0};
};

// One zone on the way to the answer (more than one only through CNAMEs).
struct AuthorityZone {
  std::string zone;
  std::string name;  // the name asked of its servers
  std::vector<AuthorityServer> servers;
  // The answer of the servers with the latest serial, when those agree.
  std::optional<Target> answer;
  std::optional<std::uint32_t> serial;  // that latest serial
  // True when the servers that answered gave different answers or serials:
  // a zone transfer still under way, or a server left behind.
  bool servers_disagree = false;
};

struct AuthorityView {
  std::vector<AuthorityZone> zones;  // empty when no zone was found
  // What the authoritative servers say, all zones taken together; no value
  // when it cannot be told.
  std::optional<Target> answer;
  // One line for the report when there is no answer: why.
  std::optional<std::string> problem;
};

struct AuthorityOptions {
  double timeout = 4.0;  // each question's own limit, in seconds
  bool ipv6 = false;     // also ask the servers' AAAA addresses
  // Resolvers asked at once for discovery (the first ones of the list), and
  // server addresses asked per zone.
  std::size_t at_once = 16;
  std::size_t max_zones = 8;  // CNAME hops followed across zones
};

// The authoritative view of `name` and `rtype` (one of the client's types),
// discovered through `resolvers` (addresses) and asked with `ask`. Never
// fails for what the network does: a view that cannot be had says why in
// `problem`. Anything `ask` throws other than DnsError leaves this function
// once every question has finished.
AuthorityView view_authority(std::string_view name, std::string_view rtype,
                             const std::vector<std::string>& resolvers, const QueryFn& ask,
                             const AuthorityOptions& options = {});

// True when the machine has an IPv6 address to reach other hosts with (a
// global or unique-local one on an interface that is up).
bool machine_has_ipv6();
// The rule it applies to each of the machine's IPv6 addresses.
bool reaches_out(const std::array<std::uint8_t, 16>& address);

}  // namespace dns_propagation
