/*
 * Fetches the adapter list into a byte buffer, then answers true at the first IPv6 unicast address
 * on an operational adapter that passes reaches_out. The linked structures and the addresses they
 * point to lie inside that buffer, so it must stay alive and unresized during the walk. A list
 * that cannot be read counts as no IPv6.
 */
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
// After the Winsock headers, which it needs.
#include <iphlpapi.h>

#include <array>
#include <cstring>
#include <vector>

#include "tools/dns_propagation/discovery/machine_ipv6.h"

namespace dns_propagation {

bool machine_has_ipv6() {
  constexpr ULONG FLAGS =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The adapters change between two calls now and then; the second call
  // says how much room the list needs by then.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> room;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  // The initial overflow status lets the first pass run. After three overflows the status is still
  // an error, so the answer is false.
  for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    room.resize(size);
    status = GetAdaptersAddresses(AF_INET6, FLAGS, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(room.data()), &size);
  }
  if (status != NO_ERROR) return false;
  for (const IP_ADAPTER_ADDRESSES* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(room.data());
       a != nullptr; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp) continue;
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const SOCKADDR* sa = u->Address.lpSockaddr;
      if (sa == nullptr || sa->sa_family != AF_INET6) continue;
      sockaddr_in6 in6{};
      std::memcpy(&in6, sa, sizeof in6);
      std::array<std::uint8_t, 16> bytes{};
      std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
      // The loopback address ::1 needs no test of its own: its first byte is 0, which reaches_out
      // rejects.
      if (reaches_out(bytes)) return true;
    }
  }
  return false;
}

}  // namespace dns_propagation

#endif
