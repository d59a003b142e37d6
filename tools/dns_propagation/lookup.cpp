#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/lookup.h"

namespace dns_propagation {
namespace {

std::vector<std::string> discover_quietly(const Discover& discover) {
  try {
    std::vector<std::string> found = discover();
    if (found.size() > MAX_LOCAL_RESOLVERS) found.resize(MAX_LOCAL_RESOLVERS);
    return found;
  } catch (...) {
    // The machine's own resolvers are a bonus; without them the public
    // resolvers still give a verdict.
    return {};
  }
}

}  // namespace

std::vector<ResolverResult> lookup(std::string_view domain, std::string_view rtype,
                                   const AskOne& ask_one, const Discover& discover) {
  std::vector<Resolver> servers(RESOLVERS.begin(), RESOLVERS.end());
  const std::vector<std::string> local = discover_quietly(discover);
  for (std::size_t i = 0; i < local.size(); ++i)
    servers.push_back({local_resolver_name(i + 1), local[i]});

  std::vector<ResolverResult> results;
  results.reserve(servers.size());
  // Strictly one after another: no two queries overlap, so the machine sends
  // one small datagram at a time and each resolver's time limit is its own.
  for (Resolver& server : servers) {
    ResolverResult result;
    try {
      result.answers = ask_one(server.ip, domain, rtype, ASK_TIMEOUT);
      std::sort(result.answers.begin(), result.answers.end());
      result.ok = true;
    } catch (const quorcore::dnsq::DnsError& e) {
      result.error = e.what();
    }
    result.name = std::move(server.name);
    result.ip = std::move(server.ip);
    results.push_back(std::move(result));
  }
  return results;
}

}  // namespace dns_propagation
