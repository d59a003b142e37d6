// Winsock's start-up, shared by the Windows socket files.
#pragma once

#ifdef _WIN32
namespace quorcore::dnsq::detail {

// Starts Winsock once per process before any socket call; it stays started
// until the process ends. Throws DnsError when it cannot start.
void start_winsock();

}  // namespace quorcore::dnsq::detail
#endif
