// Guards the programs that ask the real resolver addresses: they run only
// inside the test world, where no interface but lo exists and every address
// they ask is bound to it, so not one query can leave the machine.
#pragma once

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

inline bool inside_world(const std::vector<std::string>& addresses) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, freeifaddrs);
  std::set<std::string> bound;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (std::string_view(a->ifa_name) != "lo") return false;
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) bound.insert(text);
  }
  for (const std::string& ip : addresses)
    if (!bound.contains(ip)) return false;
  return true;
}

}  // namespace e2e
