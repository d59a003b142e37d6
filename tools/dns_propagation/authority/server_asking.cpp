/*
 * Asks the servers of one zone a name's question and settles what the zone currently says.
 * ask_zone starts a ZoneRound, which counts its open work in left_ through two stages: first the
 * delegated servers and the resolvers' held sets, then any servers those NS sets name beyond the
 * parent's. When the second stage ends, or has nothing to ask, settle picks the answer and the
 * caller receives the AuthorityZone. Serials and NS sets come through the shared cache, answers
 * through the Inquiry. answer_records and zone_problem read a zone already settled.
 */
#include "tools/dns_propagation/authority/server_asking.h"

#include <algorithm>
#include <set>
#include <utility>

#include "tools/dns_propagation/authority/names.h"
#include "tools/dns_propagation/reply_extras.h"

namespace dns_propagation {
namespace {

using quorcore::dnsq::Reply;
using quorcore::dnsq::ResourceRecord;

constexpr std::uint16_t NS = quorcore::dnsq::type_constant("NS");
constexpr std::uint16_t SOA = quorcore::dnsq::type_constant("SOA");
constexpr int RCODE_NOERROR = quorcore::dnsq::rcode_number("NOERROR");
constexpr int RCODE_NXDOMAIN = quorcore::dnsq::rcode_number("NXDOMAIN");

// The root is kept as "" in zone names and cache keys; only the question on the wire needs ".".
std::string query_name(const std::string& zone) {
  return zone.empty() ? "." : zone;
}

// A server's serial and NS set, asked once per run.
void facts_of(const ZoneAsking& how, const std::string& zone, const std::string& ip,
              std::function<void(const ServerFacts&)> then) {
  how.cache->facts().get(
      zone + " " + ip,
      [asking = how.asking, zone, ip](const std::function<void(ServerFacts)>& store) {
        struct Gathering {
          ServerFacts facts;
          // One for the SOA question, one for the NS question. Both count down even when they
          // fail, so the facts are stored with the failed part left empty.
          int left = 2;
        };
        auto g = std::make_shared<Gathering>();
        const auto one_done = [g, store] {
          if (--g->left == 0) store(std::move(g->facts));
        };
        // Stricter than take_answer: a denial is an answer to the name's question, but gives no
        // serial or NS set here.
        const auto authoritative = [](const Asked& a) {
          return a.reply && a.reply->authoritative && a.reply->rcode == RCODE_NOERROR;
        };
        asking->ask(ip, query_name(zone), SOA, false, [g, zone, one_done, authoritative](Asked a) {
          if (authoritative(a)) g->facts.serial = soa_serial(*a.reply, zone);
          one_done();
        });
        asking->ask(ip, query_name(zone), NS, false, [g, zone, one_done, authoritative](Asked a) {
          if (authoritative(a)) g->facts.ns = ns_set_of(*a.reply, zone);
          one_done();
        });
      },
      std::move(then));
}

// The NS set each resolver holds, asked with RD clear: a cache answers from
// what it holds (or refuses), and looks nothing up.
void held_sets(const ZoneAsking& how, const std::string& zone,
               std::function<void(const HeldSets&)> then) {
  how.cache->held().get(
      zone,
      [asking = how.asking, zone,
       resolvers = how.resolvers](const std::function<void(HeldSets)>& store) {
        struct Gathering {
          HeldSets held;
          std::size_t left;
        };
        auto g = std::make_shared<Gathering>(Gathering{{}, resolvers.size()});
        // With no resolver no continuation would run, so nothing would ever store a result.
        if (resolvers.empty()) return store({});
        for (const std::string& resolver : resolvers)
          asking->ask(resolver, query_name(zone), NS, false, [g, zone, resolver, store](Asked a) {
            // AA is not asked for, since a cache answers without it. A resolver that fails,
            // refuses or holds no NS set gets no entry in `held`, but still counts down.
            if (a.reply && a.reply->rcode == RCODE_NOERROR)
              if (NsSet set = ns_set_of(*a.reply, zone); !set.names.empty())
                g->held[resolver] = std::move(set);
            if (--g->left == 0) store(std::move(g->held));
          });
      },
      std::move(then));
}

// Sorts an outcome into an error or an answer. NXDOMAIN with AA set is an answer, with a target of
// its own, so that servers denying the name can be compared with those giving records.
void take_answer(AuthorityServer& s, const Asked& o, const std::string& zone) {
  s.elapsed = o.elapsed;
  if (!o.reply) {
    s.error = o.error;
    return;
  }
  const Reply& r = *o.reply;
  if (r.truncated || (r.rcode != RCODE_NOERROR && r.rcode != RCODE_NXDOMAIN)) {
    s.error = reply_failure(r).value_or("rcode " + std::to_string(r.rcode));
  } else if (!r.authoritative) {
    s.error = unusable_reason(r, zone);
  } else {
    std::vector<std::string> texts;
    texts.reserve(r.answers.size());
    for (const ResourceRecord& record : r.answers) texts.push_back(record.text);
    s.answer = r.rcode == RCODE_NXDOMAIN ? no_such_domain_target() : records_target(texts);
    s.records = r.answers;
    for (const ResourceRecord& record : r.authority)
      if (record.type == SOA) s.negative_ttl = ttl_seconds(record.ttl);
  }
}

// The zone's answer: that of the delegated servers with the latest serial,
// as long as they agree with one another.
void settle(AuthorityZone& z) {
  // Stays empty when no delegated server gave both an answer and a serial; then the answers of all
  // delegated servers are weighed alike.
  std::optional<std::uint32_t> latest;
  for (const AuthorityServer& s : z.servers)
    if (s.delegated && s.answer && s.serial && (!latest || serial_after(*s.serial, *latest)))
      latest = s.serial;
  const AuthorityServer* first = nullptr;
  const AuthorityServer* chosen = nullptr;
  // Unlike servers_disagree, concerns only the servers of the latest serial. Serials 7, 7, 6 with
  // answers A, A, B set servers_disagree but still settle on A; serials 7, 7 with A, B are split
  // and leave the zone without an answer.
  bool split = false;
  for (const AuthorityServer& s : z.servers) {
    if (!s.delegated || !s.answer) continue;
    if (first == nullptr)
      first = &s;
    else if (s.answer != first->answer || s.serial != first->serial)
      z.servers_disagree = true;
    // Once a latest serial is known, this also passes over a server that answered but gave no
    // serial.
    if (latest && s.serial != latest) continue;
    if (chosen == nullptr)
      chosen = &s;
    else if (s.answer != chosen->answer)
      split = true;
  }
  z.serial = latest;
  if (chosen != nullptr && !split) z.answer = chosen->answer;
  // The zone's own NS set: as the servers of the latest serial publish it.
  for (const bool of_latest : {true, false})
    for (const AuthorityServer& s : z.servers)
      if (!z.own_ns && s.delegated && !s.ns.names.empty() && (!of_latest || s.serial == latest))
        z.own_ns = s.ns;
}

// One zone's servers being asked. Continuations hold it.
class ZoneRound : public std::enable_shared_from_this<ZoneRound> {
 public:
  ZoneRound(ZoneAsking how, FoundZone found, std::function<void(AuthorityZone)> then)
      : how_(std::move(how)), found_(std::move(found)), then_(std::move(then)) {
    zone_.zone = found_.zone;
    zone_.name = found_.inquiry->name();
    // The root has no parent, so delegated_ns stays empty and the search for old servers is
    // skipped.
    if (found_.delegation && found_.delegation->parent) {
      zone_.parent = found_.delegation->parent;
      zone_.delegated_ns = found_.delegation->ns;
    }
  }

  void start() {
    ask_servers(*found_.servers, true);
    if (reads_held()) {
      ++left_;
      held_sets(how_, zone_.zone, [self = shared_from_this()](const HeldSets& held) {
        self->zone_.held = held;
        self->done_one();
      });
    }
    done_one();  // the count's own hold, kept until everything is under way
  }

 private:
  // Old servers can be told only against a parent's NS set.
  bool reads_held() const {
    return zone_.delegated_ns && !zone_.delegated_ns->names.empty() && !how_.resolvers.empty();
  }

  void ask_servers(const ServerList& servers, bool delegated) {
    for (const ServerEntry& entry : servers) {
      // Continuations keep the index, not a reference: a later emplace_back may move the servers.
      const std::size_t at = zone_.servers.size();
      AuthorityServer& s = zone_.servers.emplace_back();
      s.name = entry.name;
      s.ip = entry.ip;
      s.delegated = delegated;
      s.asked = entry.asked;
      s.error = entry.error;
      // Such a server keeps the error from its entry and adds nothing to the count.
      if (!entry.asked || entry.ip.empty()) continue;
      // Counted before either call, because Inquiry::outcome runs its continuation at once when
      // the outcome is in. Without the hold that left_ starts with, a first server whose two parts
      // were both in would bring the count to zero before the second was asked.
      left_ += 2;
      found_.inquiry->outcome(entry.ip, [self = shared_from_this(), at](const Asked& outcome) {
        take_answer(self->zone_.servers[at], outcome, self->zone_.zone);
        self->done_one();
      });
      facts_of(how_, zone_.zone, entry.ip, [self = shared_from_this(), at](const ServerFacts& f) {
        AuthorityServer& server = self->zone_.servers[at];
        server.serial = f.serial;
        server.ns = f.ns;
        self->done_one();
      });
    }
  }

  // Reaching zero the first time starts the search for old servers; the next time settles the
  // zone. With two old servers, the hold taken here makes left_ 1, asking them makes it 5,
  // releasing the hold 4, and their four continuations bring it back to 0.
  void done_one() {
    if (--left_ > 0) return;
    if (!looked_for_old_) {
      // Set before asking, so names that the old servers' own NS sets bring up are not followed
      // further.
      looked_for_old_ = true;
      if (std::vector<std::string> old = old_names(); !old.empty()) {
        ++left_;
        how_.finder->addresses_of(std::move(old),
                                  [self = shared_from_this()](const ServerList& servers) {
                                    self->ask_servers(servers, false);
                                    self->done_one();
                                  });
        return;
      }
    }
    // The old servers are in zone_.servers by now, but settle passes over them, as they are not
    // delegated.
    settle(zone_);
    then_(std::move(zone_));
  }

  // Names that the zone's own servers or the resolvers' caches give for the
  // zone, which the parent does not delegate to.
  std::vector<std::string> old_names() const {
    // Without a parent's NS set to compare with, every name would look old.
    if (!reads_held()) return {};
    const std::vector<std::string>& delegated = zone_.delegated_ns->names;
    // A set, since several servers and resolvers usually give the same names. binary_search below
    // needs the delegated names sorted. With ns1.a.test and ns2.a.test delegated, and ns1.a.test
    // and ns3.b.test named, only ns3.b.test is old.
    std::set<std::string> named;
    for (const AuthorityServer& s : zone_.servers)
      named.insert(s.ns.names.begin(), s.ns.names.end());
    for (const auto& [resolver, set] : zone_.held) named.insert(set.names.begin(), set.names.end());
    std::vector<std::string> old;
    for (const std::string& name : named)
      if (!std::binary_search(delegated.begin(), delegated.end(), name)) old.push_back(name);
    return old;
  }

  ZoneAsking how_;
  FoundZone found_;
  std::function<void(AuthorityZone)> then_;
  AuthorityZone zone_;
  // Starts at 1 for the hold that start() releases last.
  std::size_t left_ = 1;
  bool looked_for_old_ = false;
};

}  // namespace

void ask_zone(const ZoneAsking& how, const FoundZone& found,
              std::function<void(AuthorityZone)> then) {
  // The round must be owned by a shared_ptr before start(), which calls shared_from_this();
  // afterwards only the continuations keep it alive.
  std::make_shared<ZoneRound>(how, found, std::move(then))->start();
}

// The reference points into `z`, which must outlive it, or to a static empty list when the zone
// has no answer. A server with the same answer but an older serial is passed over, as its TTLs may
// differ.
const std::vector<ResourceRecord>& answer_records(const AuthorityZone& z) {
  static const std::vector<ResourceRecord> none;
  for (const AuthorityServer& s : z.servers)
    if (s.delegated && s.answer && s.answer == z.answer && (!z.serial || s.serial == z.serial))
      return s.records;
  return none;
}

// Meant for a zone without an answer, which it does not check: when some delegated server
// answered, the split in settle is the only cause left.
std::string zone_problem(const AuthorityZone& z) {
  const std::string zone = zone_text(z.zone);
  const bool answered =
      std::any_of(z.servers.begin(), z.servers.end(),
                  [](const AuthorityServer& s) { return s.delegated && s.answer.has_value(); });
  if (!answered) return "no server of " + zone + " answered with authority";
  return "the servers of " + zone + " with the latest serial disagree";
}

}  // namespace dns_propagation
