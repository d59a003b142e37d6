// The authoritative view's readers of replies, over any reply the client
// accepts: a step of the walk down the delegation, the NS set and glue of a
// referral, a zone's serial, a server's addresses and the end of an alias
// chain. Whatever a server sends, a referral leads only downward and below
// the zone asked, its glue names its own servers inside that zone, and
// every list the readers give holds each name once.
//
// The first byte picks the zone: how many labels to drop from the name,
// which is the owner of the reply's first record; the rest is the datagram.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "quorcore/dnsq.h"
#include "quorcore/dnsq/message.h"
#include "tools/dns_propagation/authority/names.h"
#include "tools/dns_propagation/authority/replies.h"

namespace {

namespace dp = dns_propagation;
using quorcore::dnsq::Reply;
using quorcore::dnsq::ResourceRecord;

std::string first_owner(const Reply& reply) {
  for (const auto* section : {&reply.answers, &reply.authority, &reply.additional})
    if (!section->empty()) return section->front().owner;
  return "example.test";
}

std::string zone_of(std::string name, std::uint8_t drop) {
  const std::size_t labels = dp::label_count(name);
  for (std::size_t i = 0; i < drop % (labels + 1); ++i) name = dp::parent_of(name);
  return name;
}

bool sorted_and_once(const std::vector<std::string>& names) {
  return std::is_sorted(names.begin(), names.end()) &&
         std::adjacent_find(names.begin(), names.end()) == names.end();
}

void check_ns_set(const dp::NsSet& set) {
  CHECK(sorted_and_once(set.names));
  CHECK(set.ttl.has_value() == !set.names.empty());
  for (const std::string& n : set.names) CHECK(n == dp::name_key(n));
}

void check_step(const Reply& reply, const std::string& name, const std::string& zone) {
  const dp::Step step = dp::read_step(reply, name, zone);
  switch (step.kind) {
    case dp::Step::Kind::referral:
      // Down, never sideways or up: the walk ends after as many steps as
      // the name has labels.
      CHECK(dp::in_zone(name, step.zone) && dp::in_zone(step.zone, zone));
      CHECK(!dp::same_name(step.zone, zone));
      check_ns_set(step.ns);
      for (const dp::Glue& g : step.glue) {
        CHECK(std::binary_search(step.ns.names.begin(), step.ns.names.end(), g.name));
        CHECK(dp::in_zone(g.name, zone));
        CHECK(std::count(step.glue.begin(), step.glue.end(), g) == 1);
      }
      break;
    case dp::Step::Kind::unusable:
      CHECK(!step.why.empty());
      CHECK(step.ns.names.empty() && step.glue.empty());
      break;
    default:
      CHECK(dp::in_zone(step.zone, zone));
      CHECK(step.ns.names.empty() && step.glue.empty());
      break;
  }
}

bool has_record(const std::vector<ResourceRecord>& records, std::uint16_t type,
                const std::string& text) {
  return std::any_of(records.begin(), records.end(), [&](const ResourceRecord& r) {
    return r.type == type && dp::same_name(r.text, text);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Reply reply;
  if (quorcore::dnsq::detail::parse_whole(std::span(data + 1, size - 1), reply) !=
      quorcore::dnsq::detail::Fault::none)
    return 0;
  const std::string name = first_owner(reply);
  const std::string zone = zone_of(std::string(dp::without_trailing_dots(name)), data[0]);

  check_step(reply, name, zone);
  check_ns_set(dp::ns_set_of(reply, zone));

  const dp::ZoneClue clue = dp::zone_clue(reply, name);
  if (clue.kind == dp::ZoneClue::Kind::zone) CHECK(dp::in_zone(name, clue.zone));

  const std::vector<std::string> servers = dp::name_servers(reply, zone);
  for (std::size_t i = 0; i < servers.size(); ++i)
    for (std::size_t j = i + 1; j < servers.size(); ++j)
      CHECK(!dp::same_name(servers[i], servers[j]));

  for (const std::uint16_t type : {std::uint16_t{1}, std::uint16_t{28}}) {
    const std::vector<std::string> found = dp::addresses(reply, type);
    for (const std::string& ip : found) {
      CHECK(std::count(found.begin(), found.end(), ip) == 1);
      CHECK(std::any_of(reply.answers.begin(), reply.answers.end(),
                        [&](const ResourceRecord& r) { return r.type == type && r.text == ip; }));
    }
  }

  if (dp::soa_serial(reply, zone))
    CHECK(std::any_of(reply.answers.begin(), reply.answers.end(), [&](const ResourceRecord& r) {
      return r.type == 6 && dp::same_name(r.owner, zone);
    }));

  // An open chain ends at a CNAME's target; a loop of aliases ends too.
  if (const std::optional<std::string> end = dp::open_alias(reply.answers, name, 1))
    CHECK(has_record(reply.answers, 5, *end));
  return 0;
}
