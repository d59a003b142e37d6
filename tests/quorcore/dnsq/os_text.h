// The platform's own words for the socket errors the client's tests expect:
// strerror's on POSIX ("Invalid argument", "Connection refused"),
// FormatMessage's for the Winsock codes on Windows, whose texts differ.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#else
#include <cerrno>
#endif

#include <string>

#include "quorcore/dnsq/os_socket.h"

namespace dns_test {

// An address that does not parse.
inline std::string invalid_argument_text() {
#ifdef _WIN32
  return quorcore::dnsq::detail::os::error_text(WSAEINVAL);
#else
  return quorcore::dnsq::detail::os::error_text(EINVAL);
#endif
}

// Nothing listens at the port.
inline std::string connection_refused_text() {
#ifdef _WIN32
  return quorcore::dnsq::detail::os::error_text(WSAECONNREFUSED);
#else
  return quorcore::dnsq::detail::os::error_text(ECONNREFUSED);
#endif
}

}  // namespace dns_test
