#include "tools/dns_propagation/authority/authority.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "tools/dns_propagation/reply_extras.h"

namespace dns_propagation {
namespace {

using quorcore::dnsq::DnsError;
using quorcore::dnsq::QueryOptions;
using quorcore::dnsq::Reply;
using quorcore::dnsq::ResourceRecord;

constexpr std::uint16_t A = quorcore::dnsq::type_constant("A");
constexpr std::uint16_t NS = quorcore::dnsq::type_constant("NS");
constexpr std::uint16_t CNAME = quorcore::dnsq::type_constant("CNAME");
constexpr std::uint16_t SOA = quorcore::dnsq::type_constant("SOA");
constexpr std::uint16_t AAAA = quorcore::dnsq::type_constant("AAAA");
constexpr int RCODE_NOERROR = quorcore::dnsq::rcode_number("NOERROR");
constexpr int RCODE_NXDOMAIN = quorcore::dnsq::rcode_number("NXDOMAIN");

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view without_trailing_dots(std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

// The name as the servers write it: labels beyond ASCII in their IDNA form,
// in lower case (DNS ignores ASCII case, and so do the comparisons here).
std::string wire_form(std::string_view name) {
  const quorcore::dnsq::Bytes wire = quorcore::dnsq::_encode_name(name);
  std::string out = quorcore::dnsq::_read_name(wire, 0).first;
  for (char& c : out) c = ascii_lower(c);
  return out;
}

using quorcore::dnsq::type_text;

// The first reply, in order of arrival, that `useful` accepts, of one
// question put to several servers at once; no value once every server has
// replied or failed without one. Answers after the first useful one are
// dropped as they come.
void race(Asking& asking, const std::vector<std::string>& servers, const std::string& name,
          std::uint16_t type, const QueryOptions& q, std::function<bool(const Reply&)> useful,
          std::function<void(std::optional<Reply>)> then) {
  struct State {
    std::size_t left;
    std::function<bool(const Reply&)> useful;
    std::function<void(std::optional<Reply>)> then;  // empty once called
  };
  auto state = std::make_shared<State>(State{servers.size(), std::move(useful), std::move(then)});
  if (servers.empty()) return std::exchange(state->then, nullptr)(std::nullopt);
  for (const std::string& server : servers) {
    asking.ask(Purpose::authority, server, name, type_text(type), q, [state](Asked&& a) {
      --state->left;
      if (!state->then) return;
      if (a.reply && state->useful(*a.reply))
        return std::exchange(state->then, nullptr)(std::move(a.reply));
      if (state->left == 0) std::exchange(state->then, nullptr)(std::nullopt);
    });
  }
}

// Every server's outcome of one question, in the order given.
void gather(Asking& asking, const std::vector<std::string>& servers, const std::string& name,
            std::uint16_t type, const QueryOptions& q,
            std::function<void(std::vector<Asked>)> then) {
  struct State {
    std::vector<Asked> outcomes;
    std::size_t left;
    std::function<void(std::vector<Asked>)> then;
  };
  auto state = std::make_shared<State>(
      State{std::vector<Asked>(servers.size()), servers.size(), std::move(then)});
  if (servers.empty()) return state->then({});
  for (std::size_t i = 0; i < servers.size(); ++i) {
    asking.ask(Purpose::authority, servers[i], name, type_text(type), q, [state, i](Asked&& a) {
      state->outcomes[i] = std::move(a);
      if (--state->left == 0) state->then(std::move(state->outcomes));
    });
  }
}

std::string zone_text(std::string_view zone);
std::string zone_problem(const AuthorityZone& z);
const std::vector<ResourceRecord>& answer_records(const AuthorityZone& z);

using Zone = AuthorityCache::Zone;
using Servers = AuthorityCache::Servers;

// One view in the making. Each step starts its questions and hands a
// continuation on; the continuations hold the view, so it lives until its
// last question has come back, and no longer.
class View : public std::enable_shared_from_this<View> {
 public:
  View(Asking& asking, const std::vector<std::string>& resolvers, const AuthorityOptions& options,
       AuthorityCache* cache, std::string name, std::uint16_t type,
       std::function<void(AuthorityView)> done)
      : asking_(asking),
        options_(options),
        cache_(cache),
        asked_name_(std::move(name)),
        type_(type),
        done_(std::move(done)) {
    const std::size_t n = std::min(resolvers.size(), std::max<std::size_t>(options.at_once, 1));
    resolvers_.assign(resolvers.begin(), resolvers.begin() + static_cast<std::ptrdiff_t>(n));
  }

  void next_zone() {
    if (hop_ == options_.max_zones) {
      view_.problem = "the CNAME chain of " + asked_name_ + " crosses more than " +
                      std::to_string(options_.max_zones) + " zones";
      return finish();
    }
    zone_of(asked_name_, [self = shared_from_this()](const Zone& zone) { self->with_zone(zone); });
  }

 private:
  // Resolvers are asked as a client of theirs would ask, recursion desired.
  QueryOptions through_resolvers() const {
    QueryOptions q;
    q.timeout = options_.timeout;
    q.connected = true;
    q.readable = options_.readable;
    q.edns = options_.edns;
    q.authentic_data = options_.edns.has_value();
    return q;
  }

  // The servers directly, without recursion; a large record set must not
  // read as a different answer, so TCP after truncation.
  QueryOptions to_servers() const {
    QueryOptions q = through_resolvers();
    q.recursion_desired = false;
    q.authentic_data = false;
    q.tcp_on_truncation = options_.tcp;
    return q;
  }

  void servers_of(const std::string& zone, const std::function<void(const Servers&)>& then) {
    if (cache_ == nullptr) return find_servers(zone, then);
    cache_->servers().get(
        zone,
        [self = shared_from_this(), zone](const std::function<void(const Servers&)>& store) {
          self->find_servers(zone, store);
        },
        then);
  }

  // The chain of trust at the zone's delegation, beside its answer: the
  // parent zone is found as any zone is, and its servers' DS set checked
  // against the DNSKEY set of `servers`.
  void check_dnssec(const Servers& servers) {
    std::vector<NamedServer> named;
    for (const AuthorityServer& s : servers)
      if (!s.ip.empty() && named.size() < options_.at_once) named.push_back({s.name, s.ip});
    ++checks_;
    zone_of(parent_of(zone_), [self = shared_from_this(), named](const Zone& parent) {
      if (!parent) {
        DnssecView unread{self->zone_, {}, {}, {}, {}};
        judge_dnssec(unread);
        return self->dnssec_checked(std::move(unread));
      }
      self->servers_of(*parent, [self, named](const Servers& parent_servers) {
        std::vector<std::string> ips;
        for (const AuthorityServer& s : parent_servers)
          if (!s.ip.empty() && ips.size() < self->options_.at_once) ips.push_back(s.ip);
        start_dnssec_check(self->asking_, self->zone_, ips, named, self->to_servers(),
                           [self](DnssecView v) { self->dnssec_checked(std::move(v)); });
      });
    });
  }

  void dnssec_checked(DnssecView checked) {
    view_.dnssec = std::move(checked);
    --checks_;
    finish_when_complete();
  }

  void zone_of(const std::string& name, const std::function<void(const Zone&)>& then) {
    if (cache_ == nullptr) return find_zone(name, then);
    cache_->zones().get(
        name,
        [self = shared_from_this(), name](const std::function<void(const Zone&)>& store) {
          self->find_zone(name, store);
        },
        then);
  }

  // The SOA owner names the zone; an alias sends the search up one label.
  void find_zone(const std::string& name, const std::function<void(const Zone&)>& then) {
    race(
        asking_, resolvers_, name, SOA, through_resolvers(),
        [name](const Reply& r) { return zone_clue(r, name).kind != ZoneClue::Kind::none; },
        [self = shared_from_this(), name, then](std::optional<Reply> reply) {
          if (!reply) return then(std::nullopt);
          const ZoneClue clue = zone_clue(*reply, name);
          if (clue.kind == ZoneClue::Kind::zone) return then(clue.zone);
          if (name.empty()) return then(std::nullopt);
          self->zone_of(parent_of(name), then);
        });
  }

  void with_zone(const Zone& zone) {
    if (!zone) {
      view_.problem = "no resolver named the zone of " + asked_name_;
      return finish();
    }
    zone_ = *zone;
    servers_of(zone_, [self = shared_from_this()](const Servers& servers) {
      self->with_servers(servers);
    });
  }

  // The zone's servers, one entry per address (an entry without an address
  // for a server whose name gave none), in the order of the NS reply.
  void find_servers(const std::string& zone, const std::function<void(const Servers&)>& then) {
    race(
        asking_, resolvers_, zone, NS, through_resolvers(),
        [zone](const Reply& r) { return !name_servers(r, zone).empty(); },
        [self = shared_from_this(), zone, then](std::optional<Reply> reply) {
          if (!reply) return then({});
          self->find_addresses(name_servers(*reply, zone), then);
        });
  }

  void find_addresses(std::vector<std::string> names,
                      const std::function<void(const Servers&)>& then) {
    std::vector<std::uint16_t> families = {A};
    if (options_.ipv6) families.push_back(AAAA);
    struct Found {
      std::vector<std::string> names;
      std::vector<std::uint16_t> families;
      // Per name and family, in that order: the addresses found.
      std::vector<std::vector<std::string>> addresses;
      std::size_t left;
      std::function<void(const Servers&)> then;
    };
    const std::size_t lookups = names.size() * families.size();
    auto found = std::make_shared<Found>(Found{
        std::move(names), families, std::vector<std::vector<std::string>>(lookups), lookups, then});
    for (std::size_t i = 0; i < lookups; ++i) {
      const std::uint16_t family = families[i % families.size()];
      race(
          asking_, resolvers_, found->names[i / families.size()], family, through_resolvers(),
          [family](const Reply& r) { return !addresses(r, family).empty(); },
          [found, i, family](std::optional<Reply> reply) {
            if (reply) found->addresses[i] = addresses(*reply, family);
            if (--found->left > 0) return;
            Servers servers;
            for (std::size_t n = 0; n < found->names.size(); ++n) {
              bool any = false;
              for (std::size_t f = 0; f < found->families.size(); ++f) {
                for (std::string& ip : found->addresses[n * found->families.size() + f]) {
                  any = true;
                  AuthorityServer server;
                  server.name = found->names[n];
                  server.ip = std::move(ip);
                  servers.push_back(std::move(server));
                }
              }
              if (!any) {
                AuthorityServer server;
                server.name = found->names[n];
                server.error = "no address found";
                servers.push_back(std::move(server));
              }
            }
            found->then(servers);
          });
    }
  }

  void with_servers(const Servers& servers) {
    if (servers.empty()) {
      view_.problem = "no resolver named the servers of " + zone_text(zone_);
      return finish();
    }
    struct ServersAsked {
      AuthorityZone zone;
      std::vector<std::size_t> asked;  // places in zone.servers of the addresses asked
      std::vector<Asked> serials, answers;
      int left = 2;
    };
    auto z = std::make_shared<ServersAsked>();
    z->zone.zone = zone_;
    z->zone.name = asked_name_;
    z->zone.servers = servers;
    std::vector<std::string> ips;
    for (std::size_t i = 0; i < servers.size() && ips.size() < options_.at_once; ++i) {
      if (servers[i].ip.empty()) continue;
      ips.push_back(servers[i].ip);
      z->asked.push_back(i);
    }
    const auto both = [self = shared_from_this(), z] {
      if (--z->left == 0) self->take_answers(*z);
    };
    if (options_.dnssec && options_.edns && hop_ == 0 && !zone_.empty()) check_dnssec(servers);
    gather(asking_, ips, zone_, SOA, to_servers(), [z, both](std::vector<Asked> outcomes) {
      z->serials = std::move(outcomes);
      both();
    });
    gather(asking_, ips, asked_name_, type_, to_servers(), [z, both](std::vector<Asked> outcomes) {
      z->answers = std::move(outcomes);
      both();
    });
  }

  template <class Gathered>
  void take_answers(Gathered& g) {
    AuthorityZone& z = g.zone;
    for (std::size_t k = 0; k < g.asked.size(); ++k) {
      AuthorityServer& s = z.servers[g.asked[k]];
      const Asked& o = g.serials[k];
      if (o.reply && o.reply->authoritative && o.reply->rcode == RCODE_NOERROR)
        s.serial = soa_serial(*o.reply, z.zone);
      take_answer(s, std::move(g.answers[k]), z.zone);
    }
    for (AuthorityServer& s : z.servers)
      if (!s.error && s.ip.empty()) s.error = "no address found";
    settle(z);
    on_zone(std::move(z));
  }

  void on_zone(AuthorityZone zone) {
    view_.zones.push_back(std::move(zone));
    const AuthorityZone& z = view_.zones.back();
    if (!z.answer) {
      view_.problem = zone_problem(z);
      return finish();
    }
    if (z.answer->kind == Target::Kind::no_such_domain) {
      view_.answer = no_such_domain_target();
      return finish();
    }
    texts_.insert(texts_.end(), z.answer->answers.begin(), z.answer->answers.end());
    const std::optional<std::string> alias = open_alias(answer_records(z), asked_name_, type_);
    if (!alias || in_zone(*alias, z.zone)) {
      view_.answer = records_target(std::move(texts_));
      return finish();
    }
    asked_name_ = *alias;
    ++hop_;
    next_zone();
  }

  void finish() {
    answered_ = true;
    finish_when_complete();
  }

  // The view is complete once its answer and every check beside it are in.
  void finish_when_complete() {
    if (answered_ && checks_ == 0 && done_) std::exchange(done_, nullptr)(std::move(view_));
  }

  static void take_answer(AuthorityServer& s, Asked o, const std::string& zone) {
    s.elapsed = o.elapsed;
    if (!o.reply) {
      s.error = std::move(o.error);
      return;
    }
    const Reply& r = *o.reply;
    if (r.truncated || (r.rcode != RCODE_NOERROR && r.rcode != RCODE_NXDOMAIN)) {
      s.error = reply_failure(r).value_or("rcode " + std::to_string(r.rcode));
    } else if (!r.authoritative) {
      s.error = "not authoritative for " + (zone.empty() ? std::string(".") : zone);
    } else if (r.rcode == RCODE_NXDOMAIN) {
      s.answer = no_such_domain_target();
      s.records = r.answers;
    } else {
      std::vector<std::string> texts;
      texts.reserve(r.answers.size());
      for (const ResourceRecord& record : r.answers) texts.push_back(record.text);
      s.answer = records_target(std::move(texts));
      s.records = r.answers;
    }
  }

  // The zone's answer: that of the servers with the latest serial, as long
  // as they agree with one another.
  static void settle(AuthorityZone& z) {
    std::optional<std::uint32_t> latest;
    for (const AuthorityServer& s : z.servers)
      if (s.answer && s.serial && (!latest || serial_after(*s.serial, *latest))) latest = s.serial;
    const AuthorityServer* first = nullptr;
    bool split = false;
    for (const AuthorityServer& s : z.servers) {
      if (!s.answer) continue;
      if (first == nullptr) {
        first = &s;
        continue;
      }
      if (s.answer != first->answer || s.serial != first->serial) z.servers_disagree = true;
    }
    const AuthorityServer* chosen = nullptr;
    for (const AuthorityServer& s : z.servers) {
      if (!s.answer || (latest && s.serial != latest)) continue;
      if (chosen == nullptr)
        chosen = &s;
      else if (s.answer != chosen->answer)
        split = true;
    }
    z.serial = latest;
    if (chosen != nullptr && !split) z.answer = chosen->answer;
  }

  Asking& asking_;
  const AuthorityOptions options_;
  AuthorityCache* cache_;
  std::vector<std::string> resolvers_;
  std::string asked_name_;
  const std::uint16_t type_;
  std::function<void(AuthorityView)> done_;  // empty once called
  std::size_t hop_ = 0;
  std::string zone_;
  std::vector<std::string> texts_;  // the answers of the zones so far
  bool answered_ = false;           // the answer is in (or why there is none)
  int checks_ = 0;                  // checks under way beside it
  AuthorityView view_;
};

std::string zone_text(std::string_view zone) {
  return zone.empty() ? std::string(".") : std::string(zone);
}

// Why a zone gave no answer, in one line.
std::string zone_problem(const AuthorityZone& z) {
  const std::string zone = zone_text(z.zone);
  const bool answered = std::any_of(z.servers.begin(), z.servers.end(),
                                    [](const AuthorityServer& s) { return s.answer.has_value(); });
  if (!answered) return "no server of " + zone + " answered with authority";
  return "the servers of " + zone + " with the latest serial disagree";
}

// The records of one server that gave the zone's answer.
const std::vector<ResourceRecord>& answer_records(const AuthorityZone& z) {
  static const std::vector<ResourceRecord> none;
  for (const AuthorityServer& s : z.servers)
    if (s.answer && s.answer == z.answer && (!z.serial || s.serial == z.serial)) return s.records;
  return none;
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
  a = without_trailing_dots(a);
  b = without_trailing_dots(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool in_zone(std::string_view name, std::string_view zone) {
  name = without_trailing_dots(name);
  zone = without_trailing_dots(zone);
  if (zone.empty()) return true;
  if (name.size() == zone.size()) return same_name(name, zone);
  if (name.size() < zone.size() + 1) return false;
  const std::size_t cut = name.size() - zone.size();
  return name[cut - 1] == '.' && same_name(name.substr(cut), zone);
}

std::string parent_of(std::string_view name) {
  name = without_trailing_dots(name);
  const std::size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

bool serial_after(std::uint32_t a, std::uint32_t b) {
  // RFC 1982 3.2: a is later when the distance forward from b is under 2^31.
  return a != b && static_cast<std::uint32_t>(a - b) < 0x80000000U;
}

ZoneClue zone_clue(const Reply& reply, std::string_view name) {
  if (reply.rcode != RCODE_NOERROR && reply.rcode != RCODE_NXDOMAIN) return {};
  // The SOA that follows a CNAME for the name is the target's, not the
  // name's own zone.
  for (const ResourceRecord& r : reply.answers)
    if (r.type == CNAME && same_name(r.owner, name)) return {ZoneClue::Kind::alias, {}};
  for (const ResourceRecord& r : reply.answers)
    if (r.type == SOA && same_name(r.owner, name))
      return {ZoneClue::Kind::zone, std::string(without_trailing_dots(r.owner))};
  // A denial or an empty answer names the zone in its authority section. A
  // referral (NS records, no SOA) only points further down, so it names
  // nothing here.
  for (const ResourceRecord& r : reply.authority)
    if (r.type == SOA && in_zone(name, r.owner))
      return {ZoneClue::Kind::zone, std::string(without_trailing_dots(r.owner))};
  return {};
}

std::vector<std::string> name_servers(const Reply& reply, std::string_view zone) {
  std::vector<std::string> names;
  if (reply.rcode != RCODE_NOERROR) return names;
  for (const ResourceRecord& r : reply.answers) {
    if (r.type != NS || !same_name(r.owner, zone) || r.text.empty()) continue;
    const bool seen = std::any_of(names.begin(), names.end(),
                                  [&](const std::string& n) { return same_name(n, r.text); });
    if (!seen) names.emplace_back(without_trailing_dots(r.text));
  }
  const auto lower = [](std::string s) {
    for (char& c : s) c = ascii_lower(c);
    return s;
  };
  std::sort(names.begin(), names.end(),
            [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  return names;
}

std::vector<std::string> addresses(const Reply& reply, std::uint16_t type) {
  std::vector<std::string> out;
  if (reply.rcode != RCODE_NOERROR) return out;
  for (const ResourceRecord& r : reply.answers)
    if (r.type == type && std::find(out.begin(), out.end(), r.text) == out.end())
      out.push_back(r.text);
  return out;
}

std::optional<std::uint32_t> soa_serial(const Reply& reply, std::string_view zone) {
  for (const ResourceRecord& r : reply.answers) {
    if (r.type != SOA || !same_name(r.owner, zone)) continue;
    // "MNAME RNAME SERIAL", as the client renders an SOA.
    const std::size_t space = r.text.rfind(' ');
    if (space == std::string::npos) return std::nullopt;
    std::uint64_t serial = 0;
    const std::string_view digits = std::string_view(r.text).substr(space + 1);
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      serial = serial * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (serial > 0xFFFFFFFFU) return std::nullopt;
    return static_cast<std::uint32_t>(serial);
  }
  return std::nullopt;
}

std::optional<std::string> open_alias(const std::vector<ResourceRecord>& answers,
                                      std::string_view name, std::uint16_t type) {
  if (type == CNAME) return std::nullopt;
  std::string at(without_trailing_dots(name));
  bool aliased = false;
  // Each hop moves on to a CNAME owned by the current name; the bound stops
  // a loop of aliases.
  for (std::size_t hops = 0; hops <= answers.size(); ++hops) {
    const auto next = std::find_if(answers.begin(), answers.end(), [&](const ResourceRecord& r) {
      return r.type == CNAME && same_name(r.owner, at);
    });
    if (next == answers.end()) break;
    at = std::string(without_trailing_dots(next->text));
    aliased = true;
  }
  if (!aliased) return std::nullopt;
  const bool complete = std::any_of(answers.begin(), answers.end(), [&](const ResourceRecord& r) {
    return r.type == type && same_name(r.owner, at);
  });
  if (complete) return std::nullopt;
  return at;
}

template <class Value>
void AuthorityCache::Found<Value>::get(const std::string& key, const Find& find, Then then) {
  const auto [it, fresh] = entries_.try_emplace(key);
  if (it->second.value) return then(*it->second.value);
  it->second.waiting.push_back(std::move(then));
  if (fresh) find([this, key](const Value& value) { settle(key, value); });
}

template <class Value>
void AuthorityCache::Found<Value>::settle(const std::string& key, Value value) {
  const auto it = entries_.find(key);
  if (it == entries_.end() || it->second.value) return;
  std::vector<Then> waiting = std::exchange(it->second.waiting, {});
  it->second.value = value;
  order_.push_back(key);
  // Only settled entries go: a view waiting on one would never hear of it.
  while (order_.size() > std::max<std::size_t>(most_, 1)) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
  for (const Then& then : waiting) then(value);
}

template class AuthorityCache::Found<AuthorityCache::Zone>;
template class AuthorityCache::Found<AuthorityCache::Servers>;

void start_view(Asking& asking, std::string_view name, std::string_view rtype,
                const std::vector<std::string>& resolvers, const AuthorityOptions& options,
                std::function<void(AuthorityView)> done, AuthorityCache* cache) {
  AuthorityView view;
  const std::optional<std::uint16_t> type = quorcore::dnsq::type_number_of(rtype);
  std::string asked_name;
  try {
    asked_name = wire_form(name);
  } catch (const DnsError& e) {
    view.problem = e.what();
    return done(std::move(view));
  }
  if (!type) {
    view.problem = "unsupported record type " + std::string(rtype);
    return done(std::move(view));
  }
  if (resolvers.empty()) {
    view.problem = "no resolver to ask for the zone of " + asked_name;
    return done(std::move(view));
  }
  std::make_shared<View>(asking, resolvers, options, cache, std::move(asked_name), *type,
                         std::move(done))
      ->next_zone();
}

AuthorityView view_authority(std::string_view name, std::string_view rtype,
                             const std::vector<std::string>& resolvers, const QueryFn& ask,
                             const AuthorityOptions& options) {
  const std::unique_ptr<Engine> engine = threaded_engine(ask, ask);
  Asking asking(*engine);
  AuthorityView view;
  start_view(asking, name, rtype, resolvers, options,
             [&view](AuthorityView v) { view = std::move(v); });
  // Every question ends, the slow ones after the view is done.
  asking.run();
  return view;
}

}  // namespace dns_propagation
