// Finding the zone that holds a name, and its servers: by walking the
// delegation down from the root (delegation_walk.h), or, where the root
// cannot be reached, through the resolvers (resolver_finder.h). The seam
// between finding a zone and asking its servers (server_asking.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tools/dns_propagation/authority/findings.h"
#include "tools/dns_propagation/authority/view_asking.h"

namespace dns_propagation {

struct FoundZone {
  std::string zone;  // lower case; "" for the root
  // How the parent delegates it; null when the resolvers named the zone.
  std::shared_ptr<const Delegation> delegation;
  std::shared_ptr<const ServerList> servers;
  // The name's own question as it was put to these servers on the way: the
  // servers asked keep their outcomes, and are not asked again.
  std::shared_ptr<Inquiry> inquiry;
  // The reply that settled the walk: the first usable one of these servers.
  std::optional<quorcore::dnsq::Reply> first_reply;
  // No value when a zone was found (its servers may still all have failed).
  std::optional<std::string> problem;
  // The walk could not begin, or the root denies the name's top-level
  // domain: a name the public tree does not have, which only the
  // resolvers may know.
  bool fall_back = false;
};

class ZoneFinder {
 public:
  virtual ~ZoneFinder() = default;
  // Finds the zone of `name` for a question of `type` (a DS record lies in
  // the parent's zone, RFC 4035 2.4); `then` is called from a step of the
  // scheduler.
  virtual void find(const std::string& name, std::uint16_t type,
                    std::function<void(FoundZone)> then) = 0;
  // The addresses of server names, as this finder finds them, each name at
  // most once per run, the first MAX_SERVER_NAMES of them.
  virtual void addresses_of(std::vector<std::string> names,
                            std::function<void(ServerList)> then) = 0;
};

}  // namespace dns_propagation
