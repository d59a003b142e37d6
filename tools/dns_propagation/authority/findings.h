// What the authoritative view learns about the tree of zones, and the cache
// in which a run keeps it: the zone cuts on the way down (found once per
// run, so a list of names in one zone walks the delegation once), each
// zone's servers and their addresses, each server's serial and NS set, and
// the NS set each resolver holds for a zone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/dns_propagation/authority/found.h"
#include "tools/dns_propagation/authority/replies.h"

namespace dns_propagation {

// A zone cut, as the zone above it delegates it.
struct Delegation {
  std::string zone;                   // lower case; "" for the root
  std::optional<std::string> parent;  // no value for the root
  NsSet ns;                           // the parent's NS set (the root's: its priming reply)
  std::vector<Glue> glue;
};

// One address of a server name, or a name without one.
struct ServerEntry {
  std::string name;
  std::string ip;                    // empty when none was found, or not looked for
  std::optional<std::string> error;  // why there is no address
  bool asked = true;                 // false for the names beyond MAX_SERVER_NAMES
};
// By name, then address (IPv4 before IPv6, each by its bytes).
using ServerList = std::vector<ServerEntry>;
void sort_servers(ServerList& servers);

// What the walk knows of one name on the way down.
struct WalkNode {
  enum class Kind {
    cut,          // a zone begins here; `delegation` says how
    inside,       // no cut: the name lies in the zone above
    absent,       // the zone above denies it
    broken,       // no server of the zone above gave a usable reply
    unreachable,  // the root itself: no root server answered its priming question
  };
  Kind kind = Kind::broken;
  std::shared_ptr<const Delegation> delegation;
  std::string why;  // broken, unreachable: what the servers did
};

// A server's own view of its zone: its serial and its NS set, AA set.
struct ServerFacts {
  std::optional<std::uint32_t> serial;
  NsSet ns;
};

// The NS set each resolver holds for a zone, by address: only those that
// answered a question with RD clear from their cache.
using HeldSets = std::map<std::string, NsSet>;

class AuthorityCache {
 public:
  explicit AuthorityCache(std::size_t most = 4096)
      : nodes_(most),
        servers_(most),
        addresses_(most),
        facts_(most),
        held_(most),
        zones_(most),
        named_(most) {}

  // From the root down, by name.
  Found<WalkNode>& nodes() { return nodes_; }
  // A zone's servers, addressed, by zone.
  Found<ServerList>& servers() { return servers_; }
  // A server name's addresses, by name.
  Found<ServerList>& addresses() { return addresses_; }
  // By zone and server address ("zone ip").
  Found<ServerFacts>& facts() { return facts_; }
  // By zone.
  Found<HeldSets>& held() { return held_; }
  // Through the resolvers, when the root cannot be reached: the zone of a
  // name (no value when none named it), and a zone's servers.
  Found<std::optional<std::string>>& zones() { return zones_; }
  Found<ServerList>& named_servers() { return named_; }

 private:
  Found<WalkNode> nodes_;
  Found<ServerList> servers_, addresses_;
  Found<ServerFacts> facts_;
  Found<HeldSets> held_;
  Found<std::optional<std::string>> zones_;
  Found<ServerList> named_;
};

}  // namespace dns_propagation
