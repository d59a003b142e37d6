// The lookup as the window runs it: every resolver of the roster asked the
// same question strictly one after another, one result per resolver in
// roster order, and then, when asked for, the authoritative view at the
// same pace. A thin front to the one job (job.h): the window's roster, pace
// and question, on the calling thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/authority/options.h"
#include "tools/dns_propagation/discovery/discovery.h"
#include "tools/dns_propagation/job.h"
#include "tools/dns_propagation/result.h"

namespace dns_propagation {

// Asks one resolver; throws quorcore::dnsq::DnsError for what the client recognises.
using AskOne = std::function<std::vector<std::string>(
    std::string_view server, std::string_view name, std::string_view rtype, double timeout)>;

// How the window asks each resolver, as the client's `ask` does: RD set, an
// unconnected UDP socket (a closed port waits out the limit like a silent
// one), no TCP, ASK_TIMEOUT, the answers as `ask` renders them.
quorcore::dnsq::QueryOptions window_question();

// How the window's view asks: from `roots` (their IPv4 addresses, as the
// roster is), each question with ASK_TIMEOUT, the answers rendered as
// window_question() renders the resolvers', and one server at a time on
// the walk down.
AuthorityOptions window_view_options(const std::vector<RootServer>& roots);

// The window's plan for `domain` and `rtype`: the public resolvers in table
// order, then the machine's own ("Your resolver", "Your resolver 2", "Your
// resolver 3") found afresh with `discover`, asked one after another with
// window_question(); with `view`, then the authoritative view.
LookupPlan window_plan(std::string_view domain, std::string_view rtype, const Discover& discover,
                       const std::optional<AuthorityOptions>& view = std::nullopt);

// The window's whole lookup of `plan` through `engine`, waited for on the
// calling thread: one question in flight at a time, the view's included.
Run window_lookup(Engine& engine, const LookupPlan& plan);

// The window's plan asked through `engine`, waited for on the calling
// thread: the results in roster order.
std::vector<ResolverResult> lookup(std::string_view domain, std::string_view rtype, Engine& engine,
                                   const Discover& discover);

// The lookup job: the window's plan asked with `ask_one`, each question on
// the calling thread. A resolver's DnsError becomes its result; any other
// failure leaves the job and drops the results gathered so far.
std::vector<ResolverResult> lookup(std::string_view domain, std::string_view rtype,
                                   const AskOne& ask_one, const Discover& discover);
// The same over the network: the client's Exchanges, the machine's own
// resolvers found with `discover`.
std::vector<ResolverResult> lookup_on_network(std::string_view domain, std::string_view rtype,
                                              const Discover& discover);
// The same with local_resolvers.
std::vector<ResolverResult> lookup(std::string_view domain, std::string_view rtype);

// The QueryFn that asks through `ask_one`, its texts as the reply's answers.
QueryFn query_through(AskOne ask_one);

}  // namespace dns_propagation
