// Resolver discovery over hostile configuration text: the output of
// `ipconfig /all` and a resolv.conf, neither of which need be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "tools/dns_propagation/roster.h"

namespace {

// Four non-empty groups of ASCII digits joined by single dots.
bool is_dotted_quad(std::string_view s) {
  int groups = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
    ++groups;
    if (i == s.size()) return groups == 4;
    if (s[i] != '.' || groups == 4) return false;
    ++i;
  }
}

void check_servers(const std::vector<std::string>& servers, std::string_view input) {
  CHECK(servers.size() <= 3);
  for (std::size_t i = 0; i < servers.size(); ++i) {
    CHECK(is_dotted_quad(servers[i]));
    CHECK(input.find(servers[i]) != std::string_view::npos);
    for (std::size_t j = 0; j < i; ++j) CHECK(servers[i] != servers[j]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto from_ipconfig = dns_propagation::servers_from_ipconfig(input);
  check_servers(from_ipconfig, input);
  // Addresses are only ever found inside a server block.
  CHECK(from_ipconfig.empty() || input.find("DNS Servers") != std::string_view::npos);

  const auto from_resolv_conf = dns_propagation::servers_from_resolv_conf(input);
  check_servers(from_resolv_conf, input);
  CHECK(from_resolv_conf.empty() || input.find("nameserver") != std::string_view::npos);
  return 0;
}
