/*
 * Builds the window's sequential plan and runs it on the calling thread through a scheduler made
 * for that one run. Both lookup overloads end in window_lookup and keep just the per-resolver
 * results; the one taking a plain ask function first wraps it as a blocking engine.
 */
#include "tools/dns_propagation/lookup.h"

#include <memory>
#include <utility>

namespace dns_propagation {

quorcore::dnsq::QueryOptions window_question() {
  quorcore::dnsq::QueryOptions q;
  q.timeout = ASK_TIMEOUT;
  q.recursion_desired = true;
  q.connected = false;
  q.tcp_on_truncation = false;
  q.readable = false;
  return q;
}

AuthorityOptions window_view_options(const std::vector<RootServer>& roots) {
  AuthorityOptions options;
  options.timeout = ASK_TIMEOUT;
  // Taken from window_question so that the view's texts and the resolvers', which judge_run weighs
  // together, are rendered alike.
  options.readable = window_question().readable;
  options.roots = usable_root_servers(roots, false);
  // Asked one at a time anyway: a second server is asked only when the
  // first fails, as a resolver asking in turn would.
  options.walk_at_once = 1;
  options.at_once = 1;
  return options;
}

LookupPlan window_plan(std::string_view domain, std::string_view rtype, const Discover& discover,
                       const std::optional<AuthorityOptions>& view) {
  LookupPlan plan;
  plan.query = {std::string(domain), std::string(rtype)};
  for (Resolver& r : discovered_roster(discover)) {
    // The size before the push is this entry's index. This relies on roster() putting the whole
    // public table first: index RESOLVERS.size() is the first local one.
    const bool public_one = plan.roster.size() < RESOLVERS.size();
    plan.roster.push_back({std::move(r), public_one ? Source::public_resolver : Source::local});
  }
  plan.pace = Pace::sequential;
  plan.question = window_question();
  if (view) {
    plan.currency.authority = true;
    plan.currency.options = *view;
  }
  return plan;
}

Run window_lookup(Engine& engine, const LookupPlan& plan) {
  // Local to the call, so a JobStopped from run_lookup destroys the scheduler while the caller's
  // engine lives on.
  Asking asking(engine, Limits{1, 0});
  return run_lookup(asking, plan);
}

QueryFn query_through(AskOne ask_one) {
  // Of the options only the timeout reaches ask_one; port and flags are dropped. Its exceptions
  // pass through.
  return [ask_one = std::move(ask_one)](std::string_view server, std::string_view name,
                                        std::string_view rtype,
                                        const quorcore::dnsq::QueryOptions& options) {
    quorcore::dnsq::Reply reply;
    // Texts alone: no type or TTL to give, and none that the window reads.
    for (std::string& text : ask_one(server, name, rtype, options.timeout))
      reply.answers.push_back({std::string(name), 0, 0, std::move(text)});
    return reply;
  };
}

std::vector<ResolverResult> lookup(std::string_view domain, std::string_view rtype, Engine& engine,
                                   const Discover& discover) {
  return results_of(window_lookup(engine, window_plan(domain, rtype, discover)).outcomes);
}

std::vector<ResolverResult> lookup(std::string_view domain, std::string_view rtype,
                                   const AskOne& ask_one, const Discover& discover) {
  const std::unique_ptr<Engine> engine = blocking_engine(query_through(ask_one));
  return lookup(domain, rtype, *engine, discover);
}

}  // namespace dns_propagation
