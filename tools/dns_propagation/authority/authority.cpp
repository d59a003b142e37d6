#include "tools/dns_propagation/authority/authority.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <utility>

#include "tools/dns_propagation/authority/delegation_walk.h"
#include "tools/dns_propagation/authority/names.h"
#include "tools/dns_propagation/authority/resolver_finder.h"

namespace dns_propagation {
namespace {

using quorcore::dnsq::DnsError;
using quorcore::dnsq::ResourceRecord;

SteadyClock::duration seconds(double s) {
  return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(s));
}

std::string seconds_text(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", s);
  return text;
}

// One view in the making. Each step starts its questions and hands a
// continuation on; the continuations hold the view, so it lives until its
// last question has come back, and no longer.
class View : public std::enable_shared_from_this<View> {
 public:
  View(Asking& asking, std::vector<std::string> resolvers, const AuthorityOptions& options,
       std::shared_ptr<AuthorityCache> cache, std::string name, std::uint16_t type,
       std::function<void(AuthorityView)> done)
      : scheduler_(asking),
        options_(options),
        cache_(std::move(cache)),
        resolvers_(std::move(resolvers)),
        asked_name_(name),
        name_(std::move(name)),
        type_(type),
        done_(std::move(done)) {}

  void start() {
    const SteadyClock::time_point deadline =
        scheduler_.now() + seconds(view_budget_seconds(options_.timeout, 0));
    asking_ = std::make_shared<ViewAsking>(scheduler_, options_, deadline);
    arm_timer();
    visited_.insert(name_key(name_));
    if (options_.roots.empty()) {
      fall_back();
    } else {
      finder_ = std::make_shared<DelegationWalk>(asking_, cache_);
    }
    next_zone();
  }

 private:
  void arm_timer() {
    if (timer_) scheduler_.cancel(*timer_);
    timer_ = scheduler_.at(asking_->deadline(), [self = shared_from_this()] {
      self->timer_.reset();
      if (!self->answered_)
        self->view_.problem = "the authoritative servers gave no answer within the view's " +
                              seconds_text(view_budget_seconds(self->options_.timeout, self->hop_));
      self->end();
    });
  }

  void fall_back() {
    view_.found_by = FoundBy::resolvers;
    finder_ = std::make_shared<ResolverFinder>(asking_, cache_, resolvers_);
  }

  void next_zone() {
    finder_->find(name_, type_, [self = shared_from_this()](FoundZone found) {
      self->with_found(std::move(found));
    });
  }

  void with_found(FoundZone found) {
    if (!done_) return;
    if (found.fall_back && view_.found_by == FoundBy::root) {
      fall_back();
      return next_zone();
    }
    if (found.problem) {
      view_.problem = std::move(found.problem);
      return finish();
    }
    if (hop_ == 0) check_dnssec(found);
    ZoneAsking how{asking_, cache_, finder_, {}};
    if (view_.found_by == FoundBy::root) how.resolvers = resolvers_;
    ask_zone(how, found,
             [self = shared_from_this()](AuthorityZone zone) { self->on_zone(std::move(zone)); });
  }

  // The chain of trust at the zone's delegation, beside its answer: the
  // parent's servers, which hold the zone's DS set (RFC 4035 2.4), are found
  // as a DS question's zone is, and their DS set checked against the
  // DNSKEY set of the servers the parent delegates to.
  void check_dnssec(const FoundZone& found) {
    if (!options_.dnssec || !options_.edns || found.zone.empty() || !found.servers) return;
    std::vector<NamedServer> named;
    for (const ServerEntry& s : *found.servers)
      if (s.asked && !s.ip.empty()) named.push_back({s.name, s.ip});
    ++checks_;
    finder_->find(found.zone, DS,
                  [self = shared_from_this(), zone = found.zone, named](const FoundZone& parent) {
                    if (!self->done_) return;
                    std::vector<std::string> ips;
                    if (!parent.problem && parent.servers)
                      for (const ServerEntry& s : *parent.servers)
                        if (s.asked && !s.ip.empty()) ips.push_back(s.ip);
                    quorcore::dnsq::QueryOptions q;
                    q.timeout = self->options_.timeout;
                    q.connected = true;
                    q.readable = self->options_.readable;
                    q.tcp_on_truncation = self->options_.tcp;
                    q.tcp_only = self->options_.tcp_only;
                    q.edns = self->options_.edns;
                    start_dnssec_check(
                        self->scheduler_, zone, std::move(ips), named, q,
                        [self](DnssecView v) { self->dnssec_checked(std::move(v)); });
                  });
  }

  void dnssec_checked(DnssecView checked) {
    if (!done_) return;
    view_.dnssec = std::move(checked);
    --checks_;
    finish_when_complete();
  }

  void on_zone(AuthorityZone zone) {
    if (!done_) return;
    view_.zones.push_back(std::move(zone));
    const AuthorityZone& z = view_.zones.back();
    if (!z.answer) {
      view_.problem = zone_problem(z);
      return finish();
    }
    const std::vector<ResourceRecord>& records = answer_records(z);
    view_.records.insert(view_.records.end(), records.begin(), records.end());
    if (z.answer->kind == Target::Kind::no_such_domain) {
      view_.answer = no_such_domain_target();
      return finish();
    }
    texts_.insert(texts_.end(), z.answer->answers.begin(), z.answer->answers.end());
    const std::optional<std::string> alias = open_alias(records, name_, type_);
    if (!alias || in_zone(*alias, z.zone)) {
      view_.answer = records_target(std::move(texts_));
      return finish();
    }
    // A loop is seen by the names already asked, however many zones it
    // spans; the line names the name the user asked.
    if (!visited_.insert(name_key(*alias)).second) {
      view_.problem = "the CNAME chain of " + asked_name_ + " loops back to " + *alias;
      return finish();
    }
    if (hop_ + 1 > options_.max_zones) {
      view_.problem = "the CNAME chain of " + asked_name_ + " crosses more than " +
                      std::to_string(options_.max_zones) + " zones";
      return finish();
    }
    name_ = *alias;
    ++hop_;
    asking_->extend(seconds(options_.timeout));
    arm_timer();
    next_zone();
  }

  // The answer is in (or why there is none); the view is complete once the
  // checks beside it are in too.
  void finish() {
    answered_ = true;
    finish_when_complete();
  }

  void finish_when_complete() {
    if (!answered_ || checks_ > 0) return;
    end();
  }

  // At the end of the view's time the view ends whatever is still under way.
  void end() {
    if (timer_) scheduler_.cancel(*timer_);
    timer_.reset();
    if (done_) std::exchange(done_, nullptr)(std::move(view_));
  }

  Asking& scheduler_;
  const AuthorityOptions options_;
  std::shared_ptr<AuthorityCache> cache_;
  const std::vector<std::string> resolvers_;
  const std::string asked_name_;
  std::string name_;  // the name asked now: the asked one, then each alias
  const std::uint16_t type_;
  std::function<void(AuthorityView)> done_;  // empty once called
  std::shared_ptr<ViewAsking> asking_;
  std::shared_ptr<ZoneFinder> finder_;
  std::optional<std::size_t> timer_;
  std::size_t hop_ = 0;
  std::set<std::string> visited_;
  std::vector<std::string> texts_;  // the answers of the zones so far
  bool answered_ = false;           // the answer is in (or why there is none)
  int checks_ = 0;                  // checks under way beside it
  AuthorityView view_;
};

}  // namespace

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
  if (options.roots.empty() && resolvers.empty()) {
    view.found_by = FoundBy::resolvers;
    view.problem = "no resolver to ask for the zone of " + asked_name;
    return done(std::move(view));
  }
  // A run's cache is the run's to keep; a lone view keeps one of its own.
  std::shared_ptr<AuthorityCache> shared =
      cache != nullptr ? std::shared_ptr<AuthorityCache>(cache, [](AuthorityCache*) {})
                       : std::make_shared<AuthorityCache>();
  std::make_shared<View>(asking, resolvers, options, std::move(shared), std::move(asked_name),
                         *type, std::move(done))
      ->start();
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
