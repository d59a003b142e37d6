// The lookup job as the window runs it: every resolver of the roster asked
// the same question, one result per resolver in roster order. The job itself,
// generic over what one question returns, is in job.h.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/discovery/discovery.h"
#include "tools/dns_propagation/job.h"
#include "tools/dns_propagation/result.h"
#include "tools/dns_propagation/roster/resolvers.h"

namespace dns_propagation {

// Asks one resolver; throws quorcore::dnsq::DnsError for what the client recognises.
using AskOne = std::function<std::vector<std::string>(
    std::string_view server, std::string_view name, std::string_view rtype, double timeout)>;

// The lookup job: the public resolvers in table order, then the machine's own
// ("Your resolver", "Your resolver 2", "Your resolver 3"), asked strictly one
// after another with ASK_TIMEOUT each. A resolver's DnsError becomes its
// result; any other failure leaves the job and drops the results gathered so
// far.
std::vector<ResolverResult> lookup(std::string_view domain, std::string_view rtype,
                                   const AskOne& ask_one, const Discover& discover);
// The same with the DNS client's ask and local_resolvers.
std::vector<ResolverResult> lookup(std::string_view domain, std::string_view rtype);

}  // namespace dns_propagation
