// What the socket classes (udp_socket.h, tcp_socket.h) throw when a system
// call fails: DnsError with the platform's text, and for a socket that
// could not be opened for want of a descriptor, the NoDescriptor kind of
// it, so that Exchanges can tell the caller the question never went.
#pragma once

#include "quorcore/dnsq.h"
#include "quorcore/dnsq/os_socket.h"

namespace quorcore::dnsq::detail {

// No socket: the process or the system has no descriptor free.
struct NoDescriptor : DnsError {
  using DnsError::DnsError;
};

[[noreturn]] inline void throw_socket_error(int code) {
  if (os::out_of_descriptors(code)) throw NoDescriptor(os::error_text(code));
  throw DnsError(os::error_text(code));
}

}  // namespace quorcore::dnsq::detail
