// Asking the servers of the zone that holds a name: every server the parent
// delegates to is asked the name's question (once: a server the walk asked
// already keeps its outcome), and, once per run, its SOA (the serial it
// serves) and its NS set. When the zone was found from the root, each
// resolver of the roster is asked, with RD clear, which NS set of the zone
// its cache holds (a question it answers from its cache alone, so nothing
// it holds changes); servers that the zone's own NS set or a resolver's
// still names but the parent no longer delegates to (an old provider) are
// asked the question too. Only replies with AA set count.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/authority/freshness.h"
#include "tools/dns_propagation/authority/zone_finder.h"

namespace dns_propagation {

// One authoritative server address and what it said.
struct AuthorityServer {
  std::string name;                     // the NS name
  std::string ip;                       // empty when none was found
  std::optional<std::uint32_t> serial;  // from its own SOA reply, AA set
  // What it answered to the question, with AA set; no value otherwise.
  std::optional<Target> answer;
  std::vector<quorcore::dnsq::ResourceRecord> records;  // the answer section of that reply
  // The SOA a denial or an empty answer came with (its TTL bounds how long
  // it is cached, RFC 2308 5).
  std::optional<std::uint32_t> negative_ttl;
  std::optional<std::string> error;  // why there is no answer ("not asked" beyond the cap)
  std::chrono::microseconds elapsed{0};
  // False for a server the parent does not delegate to: one that only the
  // zone's own NS set or a resolver's cached one still names.
  bool delegated = true;
  bool asked = true;  // false for the server names beyond MAX_SERVER_NAMES
  NsSet ns;           // the zone's NS set as this server gives it, AA set
};

// One zone on the way to the answer (more than one only through CNAMEs).
struct AuthorityZone {
  std::string zone;
  std::string name;  // the name asked of its servers
  // The servers the parent delegates to, by name then address; then the
  // others, the same way.
  std::vector<AuthorityServer> servers;
  // The answer of the delegated servers with the latest serial, when those
  // agree.
  std::optional<Target> answer;
  std::optional<std::uint32_t> serial;  // that latest serial
  // True when the delegated servers that answered gave different answers or
  // serials: a zone transfer still under way, or a server left behind.
  bool servers_disagree = false;
  // How the parent delegates the zone; no value when the resolvers named it
  // (or for the root).
  std::optional<std::string> parent;
  std::optional<NsSet> delegated_ns;
  // The NS set the zone's delegated servers publish (those of the latest
  // serial first); no value when none gave one.
  std::optional<NsSet> own_ns;
  // The NS set each resolver holds for the zone, by address.
  HeldSets held;
};

struct ZoneAsking {
  std::shared_ptr<ViewAsking> asking;
  std::shared_ptr<AuthorityCache> cache;
  // Finds the old servers' addresses.
  std::shared_ptr<ZoneFinder> finder;
  // The roster's addresses, asked for the NS set they hold; none when the
  // resolvers found the zone.
  std::vector<std::string> resolvers;
};

// Asks the zone that `found` names about `found.inquiry`'s question and
// gives the zone as its servers see it, from a step of the scheduler.
void ask_zone(const ZoneAsking& how, const FoundZone& found,
              std::function<void(AuthorityZone)> then);

// The records of one delegated server that gave the zone's answer.
const std::vector<quorcore::dnsq::ResourceRecord>& answer_records(const AuthorityZone& zone);

// Why a zone gave no answer, in one line.
std::string zone_problem(const AuthorityZone& zone);

}  // namespace dns_propagation
