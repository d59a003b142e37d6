// Guards the programs that ask the real resolver addresses: they run only
// inside the test world, where no interface but lo exists and every address
// they ask is bound to it, so not one query can leave the machine. A Windows
// build runs there under Wine, which lists the namespace's lo as a loopback
// adapter.
#pragma once

#ifdef _WIN32
// Winsock's headers must come before windows.h, iphlpapi.h after it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#endif

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

#ifdef _WIN32
// Collects the IPv4 addresses bound to the machine's interfaces; false when
// an interface other than loopback has one, or the list cannot be read.
inline bool loopback_addresses(std::set<std::string>& bound) {
  ULONG size = 64 * 1024;
  std::vector<unsigned char> buffer(size);
  auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  if (GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_DNS_SERVER, nullptr, list, &size) != NO_ERROR)
    return false;
  for (const IP_ADAPTER_ADDRESSES* a = list; a != nullptr; a = a->Next) {
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      if (a->IfType != IF_TYPE_SOFTWARE_LOOPBACK) return false;
      const sockaddr* sa = u->Address.lpSockaddr;
      if (sa == nullptr || sa->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      in_addr address = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr;
      if (inet_ntop(AF_INET, &address, text, sizeof text) != nullptr) bound.insert(text);
    }
  }
  return true;
}
#else
inline bool loopback_addresses(std::set<std::string>& bound) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, freeifaddrs);
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (std::string_view(a->ifa_name) != "lo") return false;
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) bound.insert(text);
  }
  return true;
}
#endif

inline bool inside_world(const std::vector<std::string>& addresses) {
  std::set<std::string> bound;
  if (!loopback_addresses(bound)) return false;
  for (const std::string& ip : addresses)
    if (!bound.contains(ip)) return false;
  return true;
}

}  // namespace e2e
