// Finding a zone through the resolvers, where the walk from the root cannot
// be had (a network that lets port 53 out only to its own resolver; a name
// only the local resolvers know). Each step takes the first useful reply of
// the resolvers asked at once, as a client of theirs would ask, RD set: an
// SOA question for the name (the SOA owner in the answer or authority
// section names the zone; a CNAME for the name sends the search up one
// label, since the SOA after it belongs to the alias's target), then NS for
// the zone, then each server's addresses. Questions still under way when a
// step has its reply go on and end by themselves, so dead resolvers cost one
// time limit at most. A change of provider is not seen this way: the
// resolvers name the servers they hold, old or new.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/dns_propagation/authority/zone_finder.h"

namespace dns_propagation {

class ResolverFinder : public ZoneFinder, public std::enable_shared_from_this<ResolverFinder> {
 public:
  ResolverFinder(std::shared_ptr<ViewAsking> asking, std::shared_ptr<AuthorityCache> cache,
                 std::vector<std::string> resolvers);
  void find(const std::string& name, std::uint16_t type,
            std::function<void(FoundZone)> then) override;
  void addresses_of(std::vector<std::string> names, std::function<void(ServerList)> then) override;

 private:
  // Continuations hold the finder, which outlives the view that made it
  // while a question it shares with other views is under way.
  void zone_of(const std::string& name,
               std::function<void(const std::optional<std::string>&)> then);
  void servers_of(const std::string& zone, std::function<void(const ServerList&)> then);

  std::shared_ptr<ViewAsking> asking_;
  std::shared_ptr<AuthorityCache> cache_;
  std::vector<std::string> resolvers_;
};

}  // namespace dns_propagation
