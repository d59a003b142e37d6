/*
 * Finds the zone that holds a name by going down from the root, each step a continuation that runs
 * when the cache or an Inquiry has its result. A Walk takes the root's node, enters a zone by
 * getting its servers' addresses, then descends label by label until a cut sends it into the next
 * zone or the name's own question is due. A server named without glue starts nested walks, which
 * carry a depth and the path of zones above them so that circular delegations end. Nodes, server
 * lists and addresses go through the shared AuthorityCache, so walks use each other's findings. A
 * walk ends in finish, with the zone reached or with the reason there is none.
 */
#include "tools/dns_propagation/authority/delegation_walk.h"

#include <algorithm>
#include <utility>

#include "tools/dns_propagation/authority/names.h"

namespace dns_propagation {
namespace {

using quorcore::dnsq::Reply;

constexpr std::uint16_t A = quorcore::dnsq::type_constant("A");
constexpr std::uint16_t AAAA = quorcore::dnsq::type_constant("AAAA");
constexpr std::uint16_t NS = quorcore::dnsq::type_constant("NS");
constexpr std::uint16_t DS = quorcore::dnsq::type_constant("DS");
constexpr int RCODE_NOERROR = quorcore::dnsq::rcode_number("NOERROR");

// Every view of a run walks through the same cache; each walk asks through
// the view that started it.
struct Context {
  std::shared_ptr<ViewAsking> asking;
  std::shared_ptr<AuthorityCache> cache;
  bool ipv6() const { return asking->options().ipv6; }
};

// The reason for a failed server comes from one of two places: the asking's own error when no
// reply came ("no reply" if that is empty too), or the reading of a reply that came but was of no
// use.
std::string why_not(const Asked& outcome, std::string_view zone) {
  if (!outcome.reply) return outcome.error.empty() ? std::string("no reply") : outcome.error;
  return unusable_reason(*outcome.reply, zone);
}

// Leaves out the entries past MAX_SERVER_NAMES (asked is false) and those that stand for a name
// without an address. The list can therefore be empty though the delegation names servers.
std::vector<std::string> addresses_in(const ServerList& servers) {
  std::vector<std::string> ips;
  for (const ServerEntry& s : servers)
    if (s.asked && !s.ip.empty()) ips.push_back(s.ip);
  return ips;
}

// "no server of test. gave a usable reply (192.0.2.1: refused; ...)".
std::string no_server_text(std::string_view zone, const ServerList& servers,
                           const std::shared_ptr<Inquiry>& inquiry) {
  std::string reasons;
  for (const std::string& ip : addresses_in(servers)) {
    // A server without an outcome in this inquiry adds nothing, so the text gives reasons only for
    // those that were tried.
    const Asked* outcome = inquiry->result(ip);
    if (outcome == nullptr) continue;
    if (!reasons.empty()) reasons += "; ";
    reasons += ip + ": " + why_not(*outcome, zone);
  }
  std::string text = "no server of " + zone_text(zone) + " gave a usable reply";
  // With no address the loop above had nothing to go through, so reasons is empty and this text
  // goes out without brackets.
  if (addresses_in(servers).empty()) text = "no address for any server of " + zone_text(zone);
  return reasons.empty() ? text : text + " (" + reasons + ")";
}

class Walk;
// Declared ahead because the calls form a ring: resolve_servers looks a name up here, this starts
// a Walk, and that walk calls resolve_servers for the zones it enters.
void find_addresses(const Context& ctx, const std::string& name, std::size_t depth,
                    const std::vector<std::string>& path,
                    const std::function<void(const ServerList&)>& then);

// The servers of a delegation with their addresses: glue where the referral
// gave it, a walk of its own for each other name.
void resolve_servers(const Context& ctx, const std::shared_ptr<const Delegation>& d,
                     std::size_t depth, const std::vector<std::string>& path,
                     const std::function<void(ServerList)>& store) {
  // Shared by the callbacks of all the lookups, which can end after resolve_servers has returned.
  struct Gathering {
    ServerList servers;
    std::size_t left = 0;
    std::function<void(ServerList)> store;
  };
  auto g = std::make_shared<Gathering>();
  g->store = store;
  std::vector<std::string> lookups;
  for (std::size_t i = 0; i < d->ns.names.size(); ++i) {
    const std::string& name = d->ns.names[i];
    // Names past the limit stay in the list so that they can be reported, but addresses_in skips
    // them and no lookup is started.
    if (i >= MAX_SERVER_NAMES) {
      g->servers.push_back({name, "", "not asked", false});
      continue;
    }
    bool glued = false;
    for (const Glue& glue : d->glue) {
      // A colon marks an IPv6 address. On a machine without IPv6 such glue is passed over, so a
      // name whose only glue is 2001:db8::1 counts as having none and goes on to the tests below.
      if (glue.name != name || (!ctx.ipv6() && glue.ip.find(':') != std::string::npos)) continue;
      g->servers.push_back({name, glue.ip, std::nullopt, true});
      glued = true;
    }
    if (glued) continue;
    // A server named inside the zone it serves can only be found through that zone's own servers,
    // so a walk for it would need the very address it looks for. It gets an entry with the reason
    // instead.
    if (in_zone(name, d->zone))
      g->servers.push_back({name, "", "no address: the referral gives no glue for it", true});
    else if (depth >= MAX_GLUELESS_DEPTH)
      g->servers.push_back({name, "", "no address: too many referrals without glue", true});
    else
      lookups.push_back(name);
  }
  // One share per lookup and one for this function, given back by the last call below. Two lookups
  // make 3, and the third call stores the list; with no lookup the count is 1, and the closing
  // call stores it at once.
  g->left = lookups.size() + 1;
  const auto one_done = [g] {
    if (--g->left > 0) return;
    // Lookups end in any order; sorting makes the list independent of which came first.
    sort_servers(g->servers);
    g->store(std::move(g->servers));
  };
  std::vector<std::string> inner = path;
  // The nested walks learn that this zone's servers are being looked up, and enter refuses to go
  // into it again.
  inner.push_back(d->zone);
  for (const std::string& name : lookups)
    find_addresses(ctx, name, depth + 1, inner, [g, one_done](const ServerList& found) {
      g->servers.insert(g->servers.end(), found.begin(), found.end());
      one_done();
    });
  one_done();
}

// One walk from the root down to `name`, for a question of `type`.
class Walk : public std::enable_shared_from_this<Walk> {
 public:
  Walk(Context ctx, std::string name, std::uint16_t type, std::size_t depth,
       std::vector<std::string> path, std::function<void(FoundZone)> then)
      : ctx_(std::move(ctx)),
        name_(std::move(name)),
        type_(type),
        depth_(depth),
        path_(std::move(path)),
        then_(std::move(then)) {}

  // The Walk must already be held by a shared_ptr. Callers drop theirs right after this call, and
  // from then on only the pending continuations keep the walk alive.
  void start() {
    ctx_.cache->nodes().get(
        "", [ctx = ctx_](const std::function<void(WalkNode)>& store) { prime(ctx, store); },
        [self = shared_from_this()](const WalkNode& root) {
          // Without a root there is nothing to walk down from. fall_back is set here, unlike in
          // fail, to tell the caller that the zone may still be found another way.
          if (root.kind != WalkNode::Kind::cut) {
            FoundZone f;
            f.problem = root.why;
            f.fall_back = true;
            return self->finish(std::move(f));
          }
          self->enter(root.delegation);
        });
  }

 private:
  // RFC 8109: the root's NS set and addresses, asked of the hints.
  static void prime(const Context& ctx, const std::function<void(WalkNode)>& store) {
    const std::vector<RootServer>& roots = ctx.asking->options().roots;
    std::vector<std::string> ips;
    ips.reserve(roots.size());
    for (const RootServer& r : roots) ips.push_back(r.ip);
    auto inquiry = std::make_shared<Inquiry>(ctx.asking, ".", NS);
    // A reply counts only if it is authoritative and holds at least one NS name. An answer without
    // the AA flag, as a resolver gives from its cache, is passed over and the next hint can still
    // win.
    const auto primed = [](const Asked& a) {
      return a.reply && a.reply->authoritative && a.reply->rcode == RCODE_NOERROR &&
             !ns_set_of(*a.reply, "").names.empty();
    };
    inquiry->first(
        ips, primed, [ctx, roots, inquiry, store](const std::string* ip, const Asked* outcome) {
          if (ip == nullptr) {
            // The hints are put into a ServerList only so that no_server_text can list what each
            // of them said.
            ServerList hints;
            for (const RootServer& r : roots) hints.push_back({r.name, r.ip, std::nullopt, true});
            std::string why = no_server_text("", hints, inquiry);
            if (roots.empty()) why = "no root server to ask";
            return store(
                {WalkNode::Kind::unreachable, nullptr, "the root cannot be reached: " + why});
          }
          auto d = std::make_shared<Delegation>();
          d->ns = ns_set_of(*outcome->reply, "");
          for (const quorcore::dnsq::ResourceRecord& r : outcome->reply->additional) {
            const std::string owner = name_key(r.owner);
            // Only addresses of names in the NS set are taken as glue. The search needs those
            // names sorted and in the form name_key gives, which is why the owner is converted
            // first.
            if ((r.type == A || r.type == AAAA) &&
                std::binary_search(d->ns.names.begin(), d->ns.names.end(), owner))
              d->glue.push_back({owner, r.text});
          }
          // Names the priming reply gave no address for keep the hints' ones.
          for (const RootServer& r : roots) {
            // The hint's name is compared as it stands, so the hints must be spelled the way
            // name_key writes names.
            const bool glued = std::any_of(d->glue.begin(), d->glue.end(),
                                           [&](const Glue& g) { return g.name == r.name; });
            if (!glued && std::binary_search(d->ns.names.begin(), d->ns.names.end(), r.name))
              d->glue.push_back({r.name, r.ip});
          }
          // Looks for one address this machine can use. There is none if the reply gave no address
          // for its names and the hints name others, or if all the glue is IPv6 on a machine
          // without it.
          if (std::none_of(d->glue.begin(), d->glue.end(), [&](const Glue& g) {
                return ctx.ipv6() || g.ip.find(':') == std::string::npos;
              })) {
            // Root servers by other names than the hints': the hints stand in.
            for (const RootServer& r : roots) d->glue.push_back({r.name, r.ip});
            for (const RootServer& r : roots) d->ns.names.push_back(r.name);
            // A hint's name may already be in the set. Left in twice, it would make
            // resolve_servers list each of its addresses twice.
            std::sort(d->ns.names.begin(), d->ns.names.end());
            d->ns.names.erase(std::unique(d->ns.names.begin(), d->ns.names.end()),
                              d->ns.names.end());
          }
          // The delegation's zone stays empty, which is how the root is written here, and start
          // enters it like any other cut.
          store({WalkNode::Kind::cut, d, {}});
        });
  }

  void enter(const std::shared_ptr<const Delegation>& d) {
    // Say a.test is served by ns.b.test and b.test by ns.a.test. The walk for ns.b.test has a.test
    // in its path and enters b.test; the walk for ns.a.test then has both, comes to a.test and
    // stops here. Without this test the lookups would go round between the two zones.
    if (std::find(path_.begin(), path_.end(), d->zone) != path_.end())
      return fail("no address for a server: its name needs the servers of " + zone_text(d->zone) +
                  " themselves");
    zone_ = d;
    // The descent starts again from the top of the new zone; what was reached in the zone above no
    // longer counts.
    reached_ = d->zone;
    ctx_.cache->servers().get(
        d->zone,
        [ctx = ctx_, d, depth = depth_, path = path_](const std::function<void(ServerList)>& s) {
          resolve_servers(ctx, d, depth, path, s);
        },
        [self = shared_from_this()](const ServerList& servers) {
          self->servers_ = std::make_shared<const ServerList>(servers);
          self->descend();
        });
  }

  void descend() {
    // Counts over the whole walk and is not reset on entering a zone. A referral drawn by
    // final_step comes back here through enter, so this bounds that loop too.
    if (++steps_ > MAX_WALK_STEPS)
      return fail("the walk down to " + name_ + " took more than " +
                  std::to_string(MAX_WALK_STEPS) + " steps");
    // The name is the top of the zone itself, so no label is left to step over.
    if (same_name(reached_, name_)) return final_step();
    const std::string next = next_below(name_, reached_);
    // The last label gets no step of its own: the name's own question draws the same referral, or
    // the answer, with one question fewer.
    if (next == name_) {
      // A zone cut known from an earlier name, but for DS, which the zone
      // above holds.
      const WalkNode* known = ctx_.cache->nodes().known(next);
      if (type_ != DS && known != nullptr && known->kind == WalkNode::Kind::cut)
        return enter(known->delegation);
      return final_step();
    }
    // A name with very many labels would cost a question for each. Past the limit the whole name
    // is asked at once, and a cut still to come shows as a referral in answered.
    if (minimised_ == MAX_MINIMISED_STEPS) return final_step();
    ++minimised_;
    // The result is kept under the label's full name, so another name below it takes the node from
    // the cache and asks nothing for this step.
    ctx_.cache->nodes().get(
        next,
        [ctx = ctx_, zone = zone_, servers = servers_, next](
            const std::function<void(WalkNode)>& store) { step(ctx, zone, servers, next, store); },
        [self = shared_from_this(), next](const WalkNode& node) {
          switch (node.kind) {
            case WalkNode::Kind::cut:
              return self->enter(node.delegation);
            case WalkNode::Kind::inside:
              // Only the name moves down: zone_ and servers_ stay, and the same servers are asked
              // about the next label.
              self->reached_ = next;
              return self->descend();
            case WalkNode::Kind::absent:
              // The name's own question settles it: RFC 8020 says nothing
              // lies below a denied name, and a server that wrongly denies
              // an empty non-terminal still answers the name itself.
              return self->final_step();
            case WalkNode::Kind::broken:
            case WalkNode::Kind::unreachable:
              return self->fail(node.why);
          }
        });
  }

  // What one label below the zone is, asked as RFC 9156 asks it: with the
  // label's own name and type A, so the servers of the zone say whether a
  // cut begins there without learning the rest of the name.
  static void step(const Context& ctx, const std::shared_ptr<const Delegation>& zone,
                   const std::shared_ptr<const ServerList>& servers, const std::string& next,
                   const std::function<void(WalkNode)>& store) {
    auto inquiry = std::make_shared<Inquiry>(ctx.asking, next, A);
    inquiry->first(
        addresses_in(*servers),
        [next, z = zone->zone](const Asked& a) {
          return a.reply && read_step(*a.reply, next, z).kind != Step::Kind::unusable;
        },
        [ctx, zone, servers, next, inquiry, store](const std::string* ip, const Asked* outcome) {
          if (ip == nullptr)
            return store(
                {WalkNode::Kind::broken, nullptr, no_server_text(zone->zone, *servers, inquiry)});
          Step s = read_step(*outcome->reply, next, zone->zone);
          if (s.kind == Step::Kind::referral) {
            // Every name between the zone and next was already found to lie inside the zone, so
            // the only cut a referral can rightly name is next itself.
            if (!same_name(s.zone, next))
              return store({WalkNode::Kind::broken, nullptr,
                            "the servers of " + zone_text(zone->zone) + " refer " + next + " to " +
                                zone_text(s.zone)});
            auto d = std::make_shared<Delegation>();
            // The node keeps names and glue only. The addresses are worked out when a walk enters
            // the zone, so a cut that is merely learnt costs no lookups.
            d->zone = s.zone;
            d->parent = zone->zone;
            d->ns = std::move(s.ns);
            d->glue = std::move(s.glue);
            return store({WalkNode::Kind::cut, d, {}});
          }
          if (same_name(s.zone, next)) {
            // A zone of its own on the same servers: they answer for it
            // without a referral.
            auto d = std::make_shared<Delegation>();
            d->zone = next;
            d->parent = zone->zone;
            // This delegation has no NS names, so resolve_servers would make an empty list of it.
            // The servers must be offered before the node is stored, since storing it can send a
            // walk straight into enter, which asks the cache for them.
            ctx.cache->servers().offer(next, *servers);
            return store({WalkNode::Kind::cut, d, {}});
          }
          store({s.kind == Step::Kind::denied ? WalkNode::Kind::absent : WalkNode::Kind::inside,
                 nullptr,
                 {}});
        });
  }

  // The name's own question, put to the servers of the zone reached.
  void final_step() {
    // This inquiry goes out with the FoundZone, so the caller can read from it what the servers
    // said, even when none gave a usable reply.
    auto inquiry = std::make_shared<Inquiry>(ctx_.asking, name_, type_);
    inquiry->first(
        addresses_in(*servers_),
        [name = name_, z = zone_->zone](const Asked& a) {
          return a.reply && read_step(*a.reply, name, z).kind != Step::Kind::unusable;
        },
        [self = shared_from_this(), inquiry](const std::string* ip, const Asked* outcome) {
          // The pointer leads into the inquiry's outcome; answered copies the reply into the
          // FoundZone and does not keep the pointer.
          self->answered(inquiry, ip == nullptr ? nullptr : &*outcome->reply);
        });
  }

  void answered(const std::shared_ptr<Inquiry>& inquiry, const Reply* reply) {
    FoundZone f;
    f.zone = zone_->zone;
    f.delegation = zone_;
    f.servers = servers_;
    f.inquiry = inquiry;
    // Every server failed: the zone stands, with each server's failure.
    if (reply == nullptr) return finish(std::move(f));
    Step s = read_step(*reply, name_, zone_->zone);
    // The name is itself a cut, or lies below one that the steps did not reach because their limit
    // came first. The cut may thus be several labels down, and its name is not compared with the
    // next label as step does.
    if (s.kind == Step::Kind::referral) {
      auto d = std::make_shared<Delegation>();
      d->zone = s.zone;
      d->parent = zone_->zone;
      d->ns = std::move(s.ns);
      d->glue = std::move(s.glue);
      // Offered to the cache so that later walks for names below this cut enter it without asking
      // for it again.
      ctx_.cache->nodes().offer(d->zone, {WalkNode::Kind::cut, d, {}});
      return enter(d);
    }
    if (!same_name(s.zone, zone_->zone)) {
      // A zone below, served by the same servers.
      auto d = std::make_shared<Delegation>();
      d->zone = s.zone;
      d->parent = zone_->zone;
      // The zone changes but servers_ stays, since the servers that answered are the ones that
      // serve it.
      f.zone = s.zone;
      f.delegation = d;
    }
    // A top-level domain the root denies is no name of the public tree: a
    // private one (.internal, .lan) only the resolvers may know.
    f.fall_back = zone_->zone.empty() && s.kind == Step::Kind::denied;
    f.first_reply = *reply;
    finish(std::move(f));
  }

  // Sets the reason alone: no zone, no servers and no fall_back, since the root did answer.
  void fail(std::string why) {
    FoundZone f;
    f.problem = std::move(why);
    finish(std::move(f));
  }

  // The callback is taken out before it is called, so it runs once at most, and what it holds is
  // released as soon as it returns.
  void finish(FoundZone f) {
    if (then_) std::exchange(then_, nullptr)(std::move(f));
  }

  Context ctx_;
  std::string name_;
  const std::uint16_t type_;
  // How many lookups of servers without glue this walk is nested in; resolve_servers starts no
  // more of them at MAX_GLUELESS_DEPTH.
  const std::size_t depth_;
  const std::vector<std::string> path_;  // zones whose servers are being looked up above this walk
  std::function<void(FoundZone)> then_;
  std::shared_ptr<const Delegation> zone_;
  std::shared_ptr<const ServerList> servers_;
  std::string reached_;  // the deepest name known to lie in zone_
  // Calls of descend and questions for single labels, each counted over the whole walk.
  std::size_t steps_ = 0, minimised_ = 0;
};

// The addresses of one server name, A and, where the machine has IPv6, AAAA,
// each found by a walk of its own.
void find_addresses(const Context& ctx, const std::string& name, std::size_t depth,
                    const std::vector<std::string>& path,
                    const std::function<void(const ServerList&)>& then) {
  // Both families are kept together under the one name, so a server shared by many zones is looked
  // up once.
  ctx.cache->addresses().get(
      name,
      [ctx, name, depth, path](const std::function<void(ServerList)>& store) {
        struct Gathering {
          ServerList found;
          std::size_t left;
        };
        std::vector<std::uint16_t> families = {A};
        if (ctx.ipv6()) families.push_back(AAAA);
        // The full count is set before the first walk starts. A walk can end at once on cached
        // nodes, and the A addresses alone would otherwise be stored as the whole result.
        auto g = std::make_shared<Gathering>(Gathering{{}, families.size()});
        for (const std::uint16_t family : families) {
          std::make_shared<Walk>(ctx, name, family, depth, path,
                                 [g, name, family, store](FoundZone f) {
                                   // A walk that failed brings no first reply and adds nothing, so
                                   // one family can fail without losing the other.
                                   if (f.first_reply)
                                     for (const std::string& ip : addresses(*f.first_reply, family))
                                       g->found.push_back({name, ip, std::nullopt, true});
                                   if (--g->left > 0) return;
                                   // An entry without an address, rather than an empty list, keeps
                                   // the server's name and the reason in view.
                                   if (g->found.empty())
                                     g->found.push_back({name, "", "no address found", true});
                                   store(std::move(g->found));
                                 })
              ->start();
        }
      },
      then);
}

}  // namespace

DelegationWalk::DelegationWalk(std::shared_ptr<ViewAsking> asking,
                               std::shared_ptr<AuthorityCache> cache)
    : asking_(std::move(asking)), cache_(std::move(cache)) {}

void DelegationWalk::find(const std::string& name, std::uint16_t type,
                          std::function<void(FoundZone)> then) {
  // The outermost walk: depth 0, and no zone above it waiting for its result.
  std::make_shared<Walk>(Context{asking_, cache_}, name, type, 0, std::vector<std::string>{},
                         std::move(then))
      ->start();
}

void DelegationWalk::addresses_of(std::vector<std::string> names,
                                  std::function<void(ServerList)> then) {
  struct Gathering {
    ServerList servers;
    std::size_t left;
    std::function<void(ServerList)> then;
  };
  // The count starts at 1 for this function's own share and grows with each lookup. Without that
  // share a first lookup answered at once from the cache would bring it to 0 and call then before
  // the other names were started.
  auto g = std::make_shared<Gathering>(Gathering{{}, 1, std::move(then)});
  const auto one_done = [g] {
    if (--g->left > 0) return;
    sort_servers(g->servers);
    g->then(std::move(g->servers));
  };
  const Context ctx{asking_, cache_};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i >= MAX_SERVER_NAMES) {
      g->servers.push_back({names[i], "", "not asked", false});
      continue;
    }
    ++g->left;
    // Depth 1, as for a server named without glue by a first referral, but with an empty path
    // since no zone is waiting.
    find_addresses(ctx, names[i], 1, {}, [g, one_done](const ServerList& found) {
      g->servers.insert(g->servers.end(), found.begin(), found.end());
      one_done();
    });
  }
  one_done();
}

}  // namespace dns_propagation
