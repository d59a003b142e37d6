#include "tools/dns_propagation/authority/view_asking.h"

#include <algorithm>
#include <utility>

namespace dns_propagation {
namespace {

// Less than this left of the budget is no time to ask anyone.
constexpr std::chrono::milliseconds LEAST_WAIT{1};

struct FirstState {
  std::vector<std::string> servers;
  Inquiry::Usable usable;
  Inquiry::First then;
  std::size_t next = 0, in_flight = 0;
  bool decided = false;
};

void pump(const std::shared_ptr<Inquiry>& inquiry, const std::shared_ptr<FirstState>& state) {
  const std::size_t at_once = std::max<std::size_t>(inquiry->options().walk_at_once, 1);
  while (!state->decided && state->in_flight < at_once && state->next < state->servers.size()) {
    const std::string& server = state->servers[state->next++];
    ++state->in_flight;
    inquiry->outcome(server, [inquiry, state, &server](const Asked& outcome) {
      --state->in_flight;
      if (state->decided) return;
      if (state->usable(outcome)) {
        state->decided = true;
        state->then(&server, &outcome);
        return;
      }
      pump(inquiry, state);
    });
  }
  if (!state->decided && state->in_flight == 0 && state->next == state->servers.size()) {
    state->decided = true;
    state->then(nullptr, nullptr);
  }
}

}  // namespace

ViewAsking::ViewAsking(Asking& asking, const AuthorityOptions& options,
                       SteadyClock::time_point deadline)
    : asking_(asking), options_(options), deadline_(deadline) {}

void ViewAsking::ask(const std::string& server, const std::string& name, std::uint16_t type,
                     bool recursion, std::function<void(Asked)> then) {
  const SteadyClock::duration left = deadline_ - asking_.now();
  std::string refusal;
  if (questions_ >= MAX_VIEW_QUESTIONS)
    refusal =
        "not asked: the view has put its " + std::to_string(MAX_VIEW_QUESTIONS) + " questions";
  else if (left < LEAST_WAIT)
    refusal = "not asked: the view's time ran out";
  if (!refusal.empty()) {
    // Ended from a step, as an answer would be, so that no caller sees its
    // continuation run inside its own call.
    asking_.at(asking_.now(), [then = std::move(then), refusal] {
      Asked failed;
      failed.error = refusal;
      then(std::move(failed));
    });
    return;
  }
  ++questions_;
  quorcore::dnsq::QueryOptions q;
  q.timeout = std::min(options_.timeout, std::chrono::duration<double>(left).count());
  q.connected = true;
  q.readable = options_.readable;
  q.recursion_desired = recursion;
  q.root_by_name = true;
  // A large record set must not read as another answer; a resolver asked to
  // find the zone loses nothing by a truncated reply.
  q.tcp_on_truncation = options_.tcp && !recursion;
  q.tcp_only = options_.tcp_only;
  q.edns = options_.edns;
  // A resolver asked to find the zone says whether it validated (RFC 6840
  // 5.7); a server asked with RD clear has nothing to validate.
  q.authentic_data = recursion && options_.edns.has_value();
  asking_.ask(Purpose::authority, server, name, quorcore::dnsq::type_text(type), q,
              [then = std::move(then)](Asked&& asked) { then(std::move(asked)); });
}

Inquiry::Inquiry(std::shared_ptr<ViewAsking> asking, std::string name, std::uint16_t type)
    : asking_(std::move(asking)), name_(std::move(name)), type_(type) {}

void Inquiry::outcome(const std::string& server, std::function<void(const Asked&)> then) {
  const auto [it, fresh] = entries_.try_emplace(server);
  if (it->second.done) return then(*it->second.done);
  it->second.waiting.push_back(std::move(then));
  if (!fresh) return;
  asking_->ask(server, name_, type_, false, [self = shared_from_this(), server](Asked asked) {
    Entry& entry = self->entries_[server];
    entry.done = std::move(asked);
    const Asked done = *entry.done;
    for (const auto& waiting : std::exchange(entry.waiting, {})) waiting(done);
  });
}

void Inquiry::first(std::vector<std::string> servers, Usable usable, First then) {
  auto state = std::make_shared<FirstState>();
  state->servers = std::move(servers);
  state->usable = std::move(usable);
  state->then = std::move(then);
  pump(shared_from_this(), state);
}

}  // namespace dns_propagation
