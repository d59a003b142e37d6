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
// still under way when a step has its reply go on in the background and end
// by themselves, so dead resolvers cost one time limit at most, however many
// they are.
//
// Every server address is then asked the question itself and the zone's SOA,
// RD clear, over connected UDP (a closed port fails at once); only replies
// with AA set count. When the answer is a CNAME that leaves the zone, the
// target's zone is discovered and asked the same way, and the records of
// every zone on the way make up the answer.
//
// The view is a chain of continuations on an Asking scheduler (asking.h):
// many views go on at once on one thread, beside the lookups, and a run
// over a list shares what discovery found (AuthorityCache).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/asking.h"
#include "tools/dns_propagation/authority/dnssec_check.h"
#include "tools/dns_propagation/authority/freshness.h"

namespace dns_propagation {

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
// each once, in byte order of their lower-case form; empty when the reply
// names none. An RRset has no order (RFC 2181 5), and caches shuffle it, so
// the report would otherwise change with whichever resolver answered first.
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
  // The chain of trust at the first zone's delegation (AuthorityOptions::
  // dnssec); no value when it was not checked.
  std::optional<DnssecView> dnssec = {};
};

struct AuthorityOptions {
  double timeout = quorcore::dnsq::DEFAULT_TIMEOUT;  // each question's own limit, in seconds
  bool ipv6 = false;                                 // also ask the servers' AAAA addresses
  // Resolvers asked at once for discovery (the first ones of the list), and
  // server addresses asked per zone.
  std::size_t at_once = 16;
  std::size_t max_zones = 8;  // CNAME hops followed across zones
  // Records in their readable form (quorcore::dnsq::QueryOptions::readable),
  // as the resolvers' answers are shown, or a server's SRV answer would
  // never match a resolver's.
  bool readable = false;
  // The servers' truncated replies asked again over TCP (never the
  // resolvers' discovery replies, whose truncation only loses them).
  bool tcp = true;
  // An OPT record in every question of the view, as dnsprop's own carry;
  // none for the plain query.
  std::optional<quorcore::dnsq::EdnsQuestion> edns;
  // With `edns`, also check the chain of trust at the first zone's
  // delegation: the DS set from the servers of its parent zone (found as
  // the zone is) against the DNSKEY set of its servers.
  bool dnssec = false;
};

// What a run over many names finds once and shares: the zone of each name
// asked, and the servers of each zone, each found by the first view that
// needs it while the others that need it wait for the same answer. Bounded:
// beyond `most` entries of each kind the oldest settled ones go.
class AuthorityCache {
 public:
  explicit AuthorityCache(std::size_t most = 4096) : most_(most) {}

  // No value when no resolver named the zone.
  using Zone = std::optional<std::string>;
  // One entry per address, an entry without an address for a server whose
  // name gave none; empty when no resolver named any server.
  using Servers = std::vector<AuthorityServer>;

  template <class Value>
  class Found {
   public:
    using Then = std::function<void(const Value&)>;
    // A find is handed the continuation that stores its value.
    using Find = std::function<void(std::function<void(Value)>)>;
    explicit Found(std::size_t most) : most_(most) {}
    // Calls `then` with the value of `key`: at once when it is known, else
    // once `find` (started by the first caller only) gives it.
    void get(const std::string& key, const Find& find, Then then);
    std::size_t size() const { return entries_.size(); }

   private:
    struct Entry {
      std::optional<Value> value;
      std::vector<Then> waiting;
    };
    void settle(const std::string& key, Value value);
    std::size_t most_;
    std::map<std::string, Entry> entries_;
    std::deque<std::string> order_;  // keys in the order settled, oldest first
  };

  Found<Zone>& zones() { return zones_; }
  Found<Servers>& servers() { return servers_; }

 private:
  std::size_t most_;
  Found<Zone> zones_{most_};
  Found<Servers> servers_{most_};
};

// The authoritative view, asked through `asking` without waiting for it:
// `done` is called from a step of `asking` once the view is complete (at
// once, for a view that cannot start). Questions of its discovery still
// under way then end by themselves. With `cache`, zones and servers found
// by earlier views are taken from it; it must outlive `asking`'s questions.
void start_view(Asking& asking, std::string_view name, std::string_view rtype,
                const std::vector<std::string>& resolvers, const AuthorityOptions& options,
                std::function<void(AuthorityView)> done, AuthorityCache* cache = nullptr);

// The authoritative view of `name` and `rtype` (one of the client's types),
// discovered through `resolvers` (addresses) and asked with `ask`. Never
// fails for what the network does: a view that cannot be had says why in
// `problem`. Anything `ask` throws other than DnsError leaves this function
// once every question has finished. Each question is asked on a thread of
// its own (threaded_engine), and the call returns when all have ended.
AuthorityView view_authority(std::string_view name, std::string_view rtype,
                             const std::vector<std::string>& resolvers, const QueryFn& ask,
                             const AuthorityOptions& options = {});

}  // namespace dns_propagation
