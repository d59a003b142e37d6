#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// Winsock's headers must come before windows.h, iphlpapi.h after it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <string>
#include <vector>

#include "tools/dns_propagation/discovery_ipv6.h"

namespace dns_propagation {
namespace {

// An IPv6 DNS server's address as text; empty for anything else. The zone
// is not written: discovery passes over the addresses that need one.
std::string ipv6_text(const SOCKET_ADDRESS& address) {
  const sockaddr* sa = address.lpSockaddr;
  if (sa == nullptr || sa->sa_family != AF_INET6 ||
      address.iSockaddrLength < static_cast<INT>(sizeof(sockaddr_in6))) {
    return {};
  }
  in6_addr a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET6, &a, text, sizeof text) == nullptr) return {};
  return text;
}

// The adapters with their IPv6 DNS servers, as GetAdaptersAddresses lists
// them with the 15 KB buffer its documentation recommends, grown when it
// asks for more; none when it fails. No child process, so nothing to wait
// for.
// https://learn.microsoft.com/windows/win32/api/iphlpapi/nf-iphlpapi-getadaptersaddresses
std::vector<AdapterServers> list_ipv6_adapters() {
  constexpr ULONG FLAGS = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                          GAA_FLAG_SKIP_FRIENDLY_NAME;
  ULONG size = 15 * 1024;
  std::vector<unsigned char> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size, 0);
    status = GetAdaptersAddresses(AF_INET6, FLAGS, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  std::vector<AdapterServers> adapters;
  if (status != NO_ERROR) return adapters;
  for (const IP_ADAPTER_ADDRESSES* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
       a != nullptr; a = a->Next) {
    AdapterServers adapter;
    adapter.up = a->OperStatus == IfOperStatusUp;
    for (const IP_ADAPTER_DNS_SERVER_ADDRESS* d = a->FirstDnsServerAddress; d != nullptr;
         d = d->Next) {
      adapter.servers.push_back(ipv6_text(d->Address));
    }
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

}  // namespace

std::vector<std::string> local_ipv6_resolvers() {
  try {
    return ipv6_servers_from_adapters(list_ipv6_adapters());
  } catch (...) {
    // Discovery is best effort: without these the rest of the roster asks.
    return {};
  }
}

}  // namespace dns_propagation

#endif
