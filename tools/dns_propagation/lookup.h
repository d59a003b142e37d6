// The lookup job: every resolver of the roster asked the same question, one
// result per resolver in roster order.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/discovery.h"
#include "tools/dns_propagation/resolvers.h"
#include "tools/dns_propagation/result.h"

namespace dns_propagation {

// Asks one resolver; throws quorcore::dnsq::DnsError for what the client recognises.
using AskOne = std::function<std::vector<std::string>(
    std::string_view server, std::string_view name, std::string_view rtype, double timeout)>;

// Seconds each resolver has to answer.
inline constexpr double ASK_TIMEOUT = 4.0;

// The lookup job: the public resolvers in table order, then the machine's own
// ("Your resolver", "Your resolver 2", "Your resolver 3"), asked strictly one
// after another. A resolver's DnsError becomes its result; any other failure
// leaves the job and drops the results gathered so far.
std::vector<ResolverResult> lookup(std::string_view domain, std::string_view rtype,
                                   const AskOne& ask_one, const Discover& discover);
// The same with the DNS client's ask and local_resolvers.
std::vector<ResolverResult> lookup(std::string_view domain, std::string_view rtype);

}  // namespace dns_propagation
