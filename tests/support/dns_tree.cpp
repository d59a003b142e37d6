/*
 * Builds small DNS zones in memory and computes a reply to each question from their records. Setup
 * calls fill the maps: a parent has to be defined before its child for the delegation to appear in
 * it, and copy() and delegate() need a zone that exists. A question enters through reply(), which
 * logs it and tries dead servers, resolvers and refusing servers in that order; then zone_at()
 * picks the data and from_zone() walks it. Only the log is behind the mutex, so setup has to be
 * finished before several threads ask.
 */
#include "tests/support/dns_tree.h"

#include <algorithm>

#include "tools/dns_propagation/authority/names.h"

namespace test_support {
namespace {

using dns_propagation::in_zone;
using dns_propagation::name_key;
using dns_propagation::same_name;

constexpr int REFUSED = 5, NXDOMAIN = 3;

Reply with_rcode(int rcode) {
  Reply r;
  r.rcode = rcode;
  return r;
}

bool is_address(std::uint16_t type) {
  return type == T_A || type == T_AAAA;
}

}  // namespace

// The arguments come in another order than the fields they fill: text is third here, and ttl last.
ResourceRecord record(std::string owner, std::uint16_t type, std::string text, std::uint32_t ttl) {
  return {std::move(owner), type, ttl, std::move(text)};
}

// Defining a name again replaces its records, including delegations added for its children, while
// the servers named earlier go on serving it.
void DnsTree::zone(const std::string& name, std::vector<Server> servers,
                   std::vector<ResourceRecord> records, std::uint32_t serial) {
  Zone z;
  z.name = name_key(name);
  z.serial = serial;
  const std::string primary = servers.empty() ? "ns." + z.name : servers.front().name;
  // The text has three fields, as in "ns1.a.com hostmaster.a.com 7"; copy() relies on the serial
  // standing behind the last space.
  z.records.push_back(
      record(z.name, T_SOA, primary + " hostmaster." + z.name + " " + std::to_string(serial), 8));
  for (const Server& s : servers) {
    z.records.push_back(record(z.name, T_NS, s.name));
    // A server named outside the zone gets no address record here. A colon in the address tells
    // AAAA from A.
    if (in_zone(s.name, z.name))
      z.records.push_back(record(s.name, s.ip.find(':') == std::string::npos ? T_A : T_AAAA, s.ip));
    serves_[s.ip].push_back(z.name);
  }
  z.records.insert(z.records.end(), records.begin(), records.end());
  zones_[z.name] = z;
  // The parent: the deepest zone above.
  const std::string* parent = nullptr;
  // Every candidate is a suffix of the same name, so the longest is the deepest: for a.b.com with
  // com and b.com defined, b.com wins.
  for (const auto& [other, data] : zones_)
    if (other != z.name && in_zone(z.name, other) &&
        (parent == nullptr || other.size() > parent->size()))
      parent = &other;
  if (parent != nullptr) delegate(*parent, z.name, servers);
}

// An unknown parent makes at() throw std::out_of_range.
void DnsTree::delegate(const std::string& parent, const std::string& child,
                       const std::vector<Server>& servers, bool glue) {
  Zone& p = zones_.at(name_key(parent));
  const std::string cut = name_key(child);
  std::erase_if(p.records, [&](const ResourceRecord& r) {
    if (r.type == T_NS && same_name(r.owner, cut)) return true;
    // Without glue, the parent holds no address of the servers.
    return !glue && is_address(r.type) &&
           std::any_of(servers.begin(), servers.end(),
                       [&](const Server& s) { return same_name(r.owner, s.name); });
  });
  for (const Server& s : servers) {
    p.records.push_back(record(cut, T_NS, s.name));
    // One server may serve two children of this parent; without this check its address would be
    // stored twice and appear twice in referrals.
    const bool present =
        std::any_of(p.records.begin(), p.records.end(), [&](const ResourceRecord& r) {
          return same_name(r.owner, s.name) && is_address(r.type) && r.text == s.ip;
        });
    if (glue && in_zone(s.name, p.name) && !present)
      p.records.push_back(record(s.name, s.ip.find(':') == std::string::npos ? T_A : T_AAAA, s.ip));
  }
}

// The copy is a snapshot that later zone() and delegate() calls leave alone. Besides the SOA it
// takes over only the NS records at the zone's own name, and those only when `records` has none;
// addresses of servers inside the zone have to be passed in.
void DnsTree::copy(const std::string& ip, const std::string& zone,
                   std::vector<ResourceRecord> records, std::uint32_t serial) {
  const Zone& original = zones_.at(name_key(zone));
  Zone z;
  z.name = original.name;
  z.serial = serial;
  const bool own_ns = std::any_of(records.begin(), records.end(), [&](const ResourceRecord& r) {
    return r.type == T_NS && same_name(r.owner, z.name);
  });
  for (const ResourceRecord& r : original.records) {
    if (r.type == T_SOA) {
      // Cuts the old serial off: "ns1.a.com hostmaster.a.com 7" with serial 3 ends in 3 instead.
      const std::string mname = r.text.substr(0, r.text.rfind(' '));
      z.records.push_back(record(z.name, T_SOA, mname + " " + std::to_string(serial), r.ttl));
    } else if (r.type == T_NS && same_name(r.owner, z.name) && !own_ns) {
      z.records.push_back(r);
    }
  }
  z.records.insert(z.records.end(), records.begin(), records.end());
  copies_[{ip, z.name}] = z;
  // zone_at() looks only among the zones an address serves, so without this a copy on a new
  // address would not be found.
  also_serve(ip, zone);
}

void DnsTree::also_serve(const std::string& ip, const std::string& zone) {
  std::vector<std::string>& zones = serves_[ip];
  if (std::find(zones.begin(), zones.end(), name_key(zone)) == zones.end())
    zones.push_back(name_key(zone));
}

void DnsTree::dead(const std::string& ip, std::string message) {
  dead_[ip] = std::move(message);
}

void DnsTree::refuse(const std::string& ip) {
  refusing_[ip] = true;
}

// An empty `ns` still leaves an entry, and reply() then answers without records rather than with
// REFUSED. The set is read only if `resolver` is also listed in `resolvers`.
void DnsTree::hold(const std::string& resolver, const std::string& zone,
                   const std::vector<std::string>& ns, std::uint32_t ttl_left) {
  std::vector<ResourceRecord>& set = held[resolver][name_key(zone)];
  set.clear();
  for (const std::string& name : ns) set.push_back(record(name_key(zone), T_NS, name, ttl_left));
}

// Returns null when the address serves no zone that covers the name. The address's own copy goes
// before the shared zone. The pointer leads into a map, where adding other entries does not move
// it.
const DnsTree::Zone* DnsTree::zone_at(const std::string& ip, const std::string& qname) const {
  const auto served = serves_.find(ip);
  if (served == serves_.end()) return nullptr;
  const std::string* best = nullptr;
  for (const std::string& z : served->second)
    if (in_zone(qname, z) && (best == nullptr || z.size() > best->size())) best = &z;
  if (best == nullptr) return nullptr;
  if (const auto copy = copies_.find({ip, *best}); copy != copies_.end()) return &copy->second;
  return &zones_.at(*best);
}

Reply DnsTree::from_zone(const Zone& z, const Question& q) const {
  const std::string qname = name_key(q.name);
  // An unknown type name becomes 0, which none of the T_ constants has.
  const std::uint16_t qtype = quorcore::dnsq::type_number_of(q.type).value_or(0);
  // The cut nearest the zone's apex on the way to the name.
  std::string cut;
  // With NS records at b.com and c.b.com in the zone com, a question for x.c.b.com is referred at
  // b.com.
  for (const ResourceRecord& r : z.records)
    if (r.type == T_NS && !same_name(r.owner, z.name) && in_zone(qname, r.owner) &&
        (cut.empty() || r.owner.size() < cut.size()))
      cut = name_key(r.owner);
  Reply reply;
  // A child's DS records live in the parent, so DS at the cut itself is answered from this zone.
  // Everything else at or below the cut returns before the authoritative flag is set, even a
  // question for a glue address.
  if (!cut.empty() && !(qtype == T_DS && same_name(qname, cut))) {
    for (const ResourceRecord& r : z.records)
      if (r.type == T_NS && same_name(r.owner, cut)) reply.authority.push_back(r);
    for (const ResourceRecord& ns : reply.authority)
      for (const ResourceRecord& r : z.records)
        if (is_address(r.type) && same_name(r.owner, ns.text)) reply.additional.push_back(r);
    return reply;
  }
  reply.authoritative = true;
  std::string at = qname;
  // The limit ends aliases that lead back to themselves: a to b to a stops after eight CNAME
  // records.
  for (int hops = 0; hops < 8; ++hops) {
    bool aliased = false;
    // `at` changes during the scan. Comparing with it would add records of the target in this pass
    // and again in the next.
    const std::string here = at;
    for (const ResourceRecord& r : z.records) {
      if (!same_name(r.owner, here)) continue;
      if (r.type == qtype) reply.answers.push_back(r);
      if (r.type == T_CNAME && qtype != T_CNAME) {
        reply.answers.push_back(r);
        at = name_key(r.text);
        aliased = true;
      }
    }
    if (!aliased || !in_zone(at, z.name)) break;
  }
  // The servers' addresses with an NS answer, as the glue of a priming
  // reply (RFC 8109 4).
  for (const ResourceRecord& ns : reply.answers)
    if (ns.type == T_NS)
      for (const ResourceRecord& r : z.records)
        if (is_address(r.type) && same_name(r.owner, ns.text)) reply.additional.push_back(r);
  if (!reply.answers.empty()) return reply;
  // A name also exists when only names below it have records: with a record at a.b.com, b.com gets
  // an empty answer, not NXDOMAIN.
  const bool exists = std::any_of(z.records.begin(), z.records.end(),
                                  [&](const ResourceRecord& r) { return in_zone(r.owner, qname); });
  if (!exists) reply.rcode = NXDOMAIN;
  // The SOA goes with both negative answers, a missing name and a missing type (RFC 2308).
  for (const ResourceRecord& r : z.records)
    if (r.type == T_SOA) reply.authority.push_back(r);
  return reply;
}

Reply DnsTree::reply(const Question& q) const {
  {
    // Logged before anything can throw, so questions to dead servers count too. The lock is
    // released at once, which lets `recursive` call reply() or asked() without a deadlock.
    const std::lock_guard<std::mutex> lock(mutex_);
    asked_.push_back(q);
  }
  if (const auto it = dead_.find(q.server); it != dead_.end())
    throw quorcore::dnsq::DnsError(it->second);
  // Each path in this branch returns, so refuse() and served zones have no effect on a listed
  // resolver.
  if (std::find(resolvers.begin(), resolvers.end(), q.server) != resolvers.end()) {
    if (q.rd) return recursive ? recursive(q) : with_rcode(REFUSED);
    const auto by_zone = held.find(q.server);
    if (q.type == "NS" && by_zone != held.end())
      if (const auto set = by_zone->second.find(name_key(q.name)); set != by_zone->second.end()) {
        Reply r;
        r.recursion_available = true;
        r.answers = set->second;
        return r;
      }
    return with_rcode(REFUSED);
  }
  if (refusing_.count(q.server) > 0) return with_rcode(REFUSED);
  const Zone* z = zone_at(q.server, name_key(q.name));
  if (z == nullptr) return with_rcode(REFUSED);
  return from_zone(*z, q);
}

// Only DnsError becomes text; a std::out_of_range from an undefined zone goes on to the caller.
Asked DnsTree::answer(const VirtualEngine::Sent& sent) {
  Asked asked;
  try {
    asked.reply = reply({sent.server, sent.name, sent.type, sent.options.recursion_desired});
  } catch (const quorcore::dnsq::DnsError& e) {
    asked.error = e.what();
  }
  return asked;
}

// The function holds `this`, so the tree has to outlive it.
dns_propagation::QueryFn DnsTree::query() {
  return [this](std::string_view server, std::string_view name, std::string_view type,
                const quorcore::dnsq::QueryOptions& options) {
    return reply(
        {std::string(server), std::string(name), std::string(type), options.recursion_desired});
  };
}

std::vector<DnsTree::Question> DnsTree::asked() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return asked_;
}

std::size_t DnsTree::asked_of(std::string_view server) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      asked_.begin(), asked_.end(), [&](const Question& q) { return q.server == server; }));
}

}  // namespace test_support
