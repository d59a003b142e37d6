/*
 * Tries the command's output first and asks for the adapters only when that gives no server at
 * all, so even a single server from the command is kept without topping up.
 */
#include "tools/dns_propagation/discovery/windows_discovery.h"

#include <algorithm>

#include "tools/dns_propagation/roster/resolvers.h"

namespace dns_propagation {

std::vector<std::string> servers_from_adapters(const std::vector<AdapterDns>& adapters) {
  std::vector<std::string> found;
  for (const AdapterDns& adapter : adapters) {
    if (!adapter.up) continue;
    for (const std::string& server : adapter.servers) {
      if (found.size() >= MAX_LOCAL_RESOLVERS) return found;
      // Comparing text is enough to find repeats, because is_ipv4 refuses leading zeros and so
      // leaves one spelling per address.
      if (is_ipv4(server) && std::find(found.begin(), found.end(), server) == found.end())
        found.push_back(server);
    }
  }
  return found;
}

unsigned choose_ipconfig_code_page(unsigned locale_oem, unsigned process_oem) {
  // With 850 and 65001 the result is 850; with 0 and 65001 it is 65001.
  return locale_oem != 0 ? locale_oem : process_oem;
}

std::vector<std::string> servers_from_command_or_adapters(const RunCommand& run,
                                                          const DecodeOutput& decode,
                                                          const ListAdapters& adapters) noexcept {
  std::vector<std::string> found = servers_from_command(run, decode);
  if (!found.empty()) return found;
  // The adapter callback may throw, and an exception leaving this noexcept function would
  // terminate the program.
  try {
    return servers_from_adapters(adapters());
  } catch (...) {
    // Best effort, as the command is: the public resolvers are still asked.
    return {};
  }
}

}  // namespace dns_propagation
