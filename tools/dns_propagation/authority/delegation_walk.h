// The walk down the delegation from the root, as an iterative resolver
// walks it, but with RD clear at every step and no resolver asked: primed
// from the root hints (RFC 8109: the root's own NS set, asked of them), one
// label at a time (RFC 9156), following referrals by their NS records and
// glue, and looking up on a walk of its own the address of a server that a
// referral names without glue. Whatever a step learns (a zone cut, a name
// that is no cut, a server's address) is kept in the run's AuthorityCache,
// so a list of names in one zone walks the delegation once.
//
// The last step asks the name's own question, so that the servers of the
// zone that holds it answer it there and then; for a DS record that is the
// parent, whose servers hold it (RFC 4035 2.4), and the walk stops there.
#pragma once

#include <memory>
#include <string>

#include "tools/dns_propagation/authority/zone_finder.h"

namespace dns_propagation {

class DelegationWalk : public ZoneFinder {
 public:
  DelegationWalk(std::shared_ptr<ViewAsking> asking, std::shared_ptr<AuthorityCache> cache);
  void find(const std::string& name, std::uint16_t type,
            std::function<void(FoundZone)> then) override;
  void addresses_of(std::vector<std::string> names, std::function<void(ServerList)> then) override;

 private:
  std::shared_ptr<ViewAsking> asking_;
  std::shared_ptr<AuthorityCache> cache_;
};

}  // namespace dns_propagation
