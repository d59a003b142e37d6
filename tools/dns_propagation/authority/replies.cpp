/*
 * Turns decoded DNS replies into the facts a lookup acts on, sending nothing and keeping no state
 * between calls. read_step sorts a reply into one outcome of a walk down the delegation; for a
 * referral it gathers the NS set and the glue, and for a reply that fits no other outcome it takes
 * the text from unusable_reason. The remaining readers pick single facts out of a reply, such as
 * the zone a resolver names, server addresses, an SOA serial or the open end of an alias chain. A
 * reader that finds nothing returns an empty or default value and does not throw for it.
 */
#include "tools/dns_propagation/authority/replies.h"

#include <algorithm>

#include "tools/dns_propagation/authority/names.h"

namespace dns_propagation {
namespace {

using quorcore::dnsq::Reply;
using quorcore::dnsq::ResourceRecord;

constexpr std::uint16_t A = quorcore::dnsq::type_constant("A");
constexpr std::uint16_t NS = quorcore::dnsq::type_constant("NS");
constexpr std::uint16_t CNAME = quorcore::dnsq::type_constant("CNAME");
constexpr std::uint16_t SOA = quorcore::dnsq::type_constant("SOA");
constexpr std::uint16_t AAAA = quorcore::dnsq::type_constant("AAAA");
constexpr int RCODE_NOERROR = quorcore::dnsq::rcode_number("NOERROR");
constexpr int RCODE_NXDOMAIN = quorcore::dnsq::rcode_number("NXDOMAIN");

// Names are stored as name_key gives them and sorted at the end, so two lists compare equal
// whatever the record order, and read_step can search them by halves.
NsSet ns_set_in(const std::vector<ResourceRecord>& records, std::string_view zone) {
  NsSet set;
  for (const ResourceRecord& r : records) {
    if (r.type != NS || !same_name(r.owner, zone) || without_trailing_dots(r.text).empty())
      continue;
    std::string name = name_key(r.text);
    if (std::find(set.names.begin(), set.names.end(), name) == set.names.end())
      set.names.push_back(std::move(name));
    // A repeated name still counts towards the TTL: two records with 300 and 60 leave 60.
    set.ttl = std::min(set.ttl.value_or(r.ttl), r.ttl);
  }
  std::sort(set.names.begin(), set.names.end());
  return set;
}

// The owner of the SOA that a denial or an empty answer carries, when it
// speaks for `name` and lies at or below `zone`.
std::optional<std::string> soa_owner(const Reply& reply, std::string_view name,
                                     std::string_view zone) {
  for (const ResourceRecord& r : reply.authority)
    if (r.type == SOA && in_zone(name, r.owner) && in_zone(r.owner, zone)) return name_key(r.owner);
  return std::nullopt;
}

// The cut a referral points at: the owner of its NS records.
std::optional<std::string> referral_cut(const Reply& reply) {
  // The first NS record alone decides the cut. NS records with another owner are left out later,
  // when ns_set_of filters by that cut.
  for (const ResourceRecord& r : reply.authority)
    if (r.type == NS) return name_key(r.owner);
  return std::nullopt;
}

}  // namespace

NsSet ns_set_of(const Reply& reply, std::string_view zone) {
  NsSet set = ns_set_in(reply.answers, zone);
  // The authority section replaces the set as a whole, so names and TTL come from one section and
  // are never mixed.
  if (set.names.empty()) set = ns_set_in(reply.authority, zone);
  return set;
}

std::string unusable_reason(const Reply& reply, std::string_view zone) {
  if (std::optional<std::string> failure = quorcore::dnsq::failure_of(reply)) return *failure;
  // A referral upward or sideways gets its own wording, as when a server of a.test points at the
  // root. One that points at the zone itself or below falls through to the plain text.
  if (!reply.authoritative && reply.answers.empty())
    if (const std::optional<std::string> cut = referral_cut(reply); cut && !in_zone(*cut, zone))
      return "a referral to " + zone_text(*cut) + ", not below " + zone_text(zone);
  return "not authoritative for " + zone_text(zone);
}

Step read_step(const Reply& reply, std::string_view name, std::string_view zone) {
  Step step;
  step.zone = name_key(zone);
  const bool readable =
      !reply.truncated && (reply.rcode == RCODE_NOERROR || reply.rcode == RCODE_NXDOMAIN);
  if (readable && reply.authoritative) {
    // A server can hold both a zone and its child, and then answers for the child without a
    // referral. The SOA owner shows this, so the step reports the deeper zone.
    if (std::optional<std::string> owner = soa_owner(reply, name, zone)) step.zone = *owner;
    if (reply.rcode == RCODE_NXDOMAIN)
      step.kind = Step::Kind::denied;
    else
      step.kind = reply.answers.empty() ? Step::Kind::no_data : Step::Kind::answer;
    return step;
  }
  if (readable && reply.rcode == RCODE_NOERROR && reply.answers.empty()) {
    const std::optional<std::string> cut = referral_cut(reply);
    if (cut && in_zone(name, *cut) && in_zone(*cut, zone) && !same_name(*cut, zone)) {
      step.kind = Step::Kind::referral;
      step.zone = *cut;
      step.ns = ns_set_of(reply, *cut);
      for (const ResourceRecord& r : reply.additional) {
        if (r.type != A && r.type != AAAA) continue;
        const std::string owner = name_key(r.owner);
        // Relies on the order ns_set_in left and on both sides being in name_key form.
        const bool named = std::binary_search(step.ns.names.begin(), step.ns.names.end(), owner);
        const Glue glue{owner, r.text};
        // Name and address are compared as a pair: a server keeps several addresses, but a
        // repeated record adds nothing.
        if (named && in_zone(owner, zone) &&
            std::find(step.glue.begin(), step.glue.end(), glue) == step.glue.end())
          step.glue.push_back(glue);
      }
      return step;
    }
  }
  step.kind = Step::Kind::unusable;
  step.why = unusable_reason(reply, zone);
  return step;
}

// The unsigned difference wraps, so 1 is later than 4294967295 (distance 2), while 5 is not later
// than 7 (distance 4294967294). Two serials exactly 2^31 apart are not later than each other
// either way round.
bool serial_after(std::uint32_t a, std::uint32_t b) {
  // RFC 1982 3.2: a is later when the distance forward from b is under 2^31.
  return a != b && static_cast<std::uint32_t>(a - b) < 0x80000000U;
}

ZoneClue zone_clue(const Reply& reply, std::string_view name) {
  if (reply.rcode != RCODE_NOERROR && reply.rcode != RCODE_NXDOMAIN) return {};
  // The SOA that follows a CNAME for the name is the target's, not the
  // name's own zone.
  for (const ResourceRecord& r : reply.answers)
    if (r.type == CNAME && same_name(r.owner, name)) return {ZoneClue::Kind::alias, {}};
  for (const ResourceRecord& r : reply.answers)
    if (r.type == SOA && same_name(r.owner, name))
      return {ZoneClue::Kind::zone, std::string(without_trailing_dots(r.owner))};
  // A denial or an empty answer names the zone in its authority section. A
  // referral (NS records, no SOA) only points further down, so it names
  // nothing here.
  for (const ResourceRecord& r : reply.authority)
    if (r.type == SOA && in_zone(name, r.owner))
      return {ZoneClue::Kind::zone, std::string(without_trailing_dots(r.owner))};
  return {};
}

// Keeps the reply's order and spelling, unlike ns_set_in, so duplicates are found with same_name
// and not by plain comparison.
std::vector<std::string> name_servers(const Reply& reply, std::string_view zone) {
  std::vector<std::string> names;
  if (reply.rcode != RCODE_NOERROR) return names;
  for (const ResourceRecord& r : reply.answers) {
    if (r.type != NS || !same_name(r.owner, zone) || r.text.empty()) continue;
    const bool seen = std::any_of(names.begin(), names.end(),
                                  [&](const std::string& n) { return same_name(n, r.text); });
    if (!seen) names.emplace_back(without_trailing_dots(r.text));
  }
  return names;
}

// Owners are not compared, so addresses that the answer reaches through a CNAME are included.
std::vector<std::string> addresses(const Reply& reply, std::uint16_t type) {
  std::vector<std::string> out;
  if (reply.rcode != RCODE_NOERROR) return out;
  for (const ResourceRecord& r : reply.answers)
    if (r.type == type && std::find(out.begin(), out.end(), r.text) == out.end())
      out.push_back(r.text);
  return out;
}

std::optional<std::uint32_t> soa_serial(const Reply& reply, std::string_view zone) {
  for (const ResourceRecord& r : reply.answers) {
    if (r.type != SOA || !same_name(r.owner, zone)) continue;
    // "MNAME RNAME SERIAL", as the client renders an SOA.
    const std::size_t space = r.text.rfind(' ');
    if (space == std::string::npos) return std::nullopt;
    std::uint64_t serial = 0;
    const std::string_view digits = std::string_view(r.text).substr(space + 1);
    // Ten digits are enough for 4294967295, and the limit keeps the 64-bit sum from overflowing. A
    // ten-digit value such as 4294967296 gets past this check and is turned down after the loop.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      serial = serial * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (serial > 0xFFFFFFFFU) return std::nullopt;
    return static_cast<std::uint32_t>(serial);
  }
  return std::nullopt;
}

std::optional<std::string> open_alias(const std::vector<ResourceRecord>& answers,
                                      std::string_view name, std::uint16_t type) {
  // A CNAME question is answered by the CNAME record itself, so there is no chain to follow.
  if (type == CNAME) return std::nullopt;
  std::string at(without_trailing_dots(name));
  bool aliased = false;
  // Each hop moves on to a CNAME owned by the current name; the bound stops
  // a loop of aliases.
  for (std::size_t hops = 0; hops <= answers.size(); ++hops) {
    const auto next = std::find_if(answers.begin(), answers.end(), [&](const ResourceRecord& r) {
      return r.type == CNAME && same_name(r.owner, at);
    });
    if (next == answers.end()) break;
    at = std::string(without_trailing_dots(next->text));
    aliased = true;
  }
  if (!aliased) return std::nullopt;
  // For an A question, www with a CNAME to web and an A record of web is complete. Without that A
  // record, web is returned as the name still to be looked up.
  const bool complete = std::any_of(answers.begin(), answers.end(), [&](const ResourceRecord& r) {
    return r.type == type && same_name(r.owner, at);
  });
  if (complete) return std::nullopt;
  return at;
}

}  // namespace dns_propagation
