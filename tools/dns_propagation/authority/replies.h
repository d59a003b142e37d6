// What the authoritative view reads from replies: where a walk down the
// delegation goes next, the NS set and the glue of a referral, a zone's
// serial, the addresses of a server, the end of an alias chain, and the
// zone a resolver names when the view finds it through them. Pure, so the
// readers are tested and fuzzed on replies made by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"

namespace dns_propagation {

// A set of name servers and the TTL it came with (the smallest of its
// records, as a cache would keep it).
struct NsSet {
  std::vector<std::string> names;  // lower case, no trailing dot, each once, sorted
  std::optional<std::uint32_t> ttl;

  friend bool operator==(const NsSet&, const NsSet&) = default;
};

// The NS set of `zone` in a reply, from the answer section (a reply to an NS
// question) or else the authority section (a referral; a cache's reply to a
// question with RD clear). Empty names when there is none.
NsSet ns_set_of(const quorcore::dnsq::Reply& reply, std::string_view zone);

// One server address a referral gives for a server name.
struct Glue {
  std::string name, ip;
  friend bool operator==(const Glue&, const Glue&) = default;
};

// What one step down the delegation learns from a server of `zone` asked
// about `name` with RD clear.
struct Step {
  enum class Kind {
    answer,    // AA, with records for the name (a CNAME included)
    denied,    // AA, NXDOMAIN
    no_data,   // AA, NOERROR and no records
    referral,  // the name lies in a zone cut below `zone`
    unusable,  // anything else: a refusal, a failure, a lame or upward referral
  };
  Kind kind = Kind::unusable;
  // The zone the reply speaks for: the cut of a referral, or the owner of
  // the SOA of a denial or an empty answer; `zone` otherwise.
  std::string zone;
  NsSet ns;                // a referral's NS set
  std::vector<Glue> glue;  // a referral's addresses of its servers, only those within `zone`
  std::string why;         // unusable: what was wrong, in a few words
};

// Reads a reply as one step of the walk. Glue for a server name outside
// `zone` is dropped: the servers of `zone` have no say over it (RFC 2181
// 5.4.1), and taking it would let any server steer the walk anywhere.
Step read_step(const quorcore::dnsq::Reply& reply, std::string_view name, std::string_view zone);

// Why a failed question or an unusable reply gives no answer: the client's
// message for a failure, the response code's, "not authoritative for ZONE".
std::string unusable_reason(const quorcore::dnsq::Reply& reply, std::string_view zone);

// What a reply to an SOA question for `name` says about the zone holding it,
// as a resolver gives it.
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

// RFC 1982 serial number arithmetic: true when `a` is later than `b`.
bool serial_after(std::uint32_t a, std::uint32_t b);

}  // namespace dns_propagation
