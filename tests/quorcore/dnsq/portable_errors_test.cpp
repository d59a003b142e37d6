#include "quorcore/dnsq/portable_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "quorcore/dnsq/os_socket.h"

namespace {

using quorcore::dnsq::detail::posix_text_of_winsock;
using quorcore::dnsq::detail::os::error_text;

// On Linux each row's text is checked against glibc's strerror for the errno
// that the Winsock code stands for; Windows has other numbers for errno.
#ifdef _WIN32
#define POSIX(name) 0
#else
#define POSIX(name) name
#endif

struct Row {
  const char* name;
  int winsock;
  int posix;
  const char* text;
};

const Row ROWS[] = {
    {"WSAECONNREFUSED", 10061, POSIX(ECONNREFUSED), "Connection refused"},
    {"WSAENETUNREACH", 10051, POSIX(ENETUNREACH), "Network is unreachable"},
    {"WSAEHOSTUNREACH", 10065, POSIX(EHOSTUNREACH), "No route to host"},
    {"WSAETIMEDOUT", 10060, POSIX(ETIMEDOUT), "Connection timed out"},
    {"WSAECONNRESET", 10054, POSIX(ECONNRESET), "Connection reset by peer"},
    {"WSAEINVAL", 10022, POSIX(EINVAL), "Invalid argument"},
    {"WSAEADDRNOTAVAIL", 10049, POSIX(EADDRNOTAVAIL), "Cannot assign requested address"},
    {"WSAEADDRINUSE", 10048, POSIX(EADDRINUSE), "Address already in use"},
    {"WSAEAFNOSUPPORT", 10047, POSIX(EAFNOSUPPORT), "Address family not supported by protocol"},
    {"WSAENETDOWN", 10050, POSIX(ENETDOWN), "Network is down"},
    {"WSAEMSGSIZE", 10040, POSIX(EMSGSIZE), "Message too long"},
    {"WSAEWOULDBLOCK", 10035, POSIX(EWOULDBLOCK), "Resource temporarily unavailable"},
    {"WSAEACCES", 10013, POSIX(EACCES), "Permission denied"},
    {"WSAEMFILE", 10024, POSIX(EMFILE), "Too many open files"},
    {"WSAENOBUFS", 10055, POSIX(ENOBUFS), "No buffer space available"},
    {"WSAENOTCONN", 10057, POSIX(ENOTCONN), "Transport endpoint is not connected"},
    {"WSAEUSERS", 10068, POSIX(EUSERS), "Too many users"},
    {"WSAESTALE", 10070, POSIX(ESTALE), "Stale file handle"},
    {"WSA_NOT_ENOUGH_MEMORY", 8, POSIX(ENOMEM), "Cannot allocate memory"},
    {"WSAECANCELLED", 10103, POSIX(ECANCELED), "Operation canceled"},
};

TEST(PortableErrors, WinsockCodesReadAsTheirPosixCounterparts) {
  for (const Row& row : ROWS) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(posix_text_of_winsock(row.winsock).has_value());
    EXPECT_EQ(*posix_text_of_winsock(row.winsock), row.text);
#ifndef _WIN32
    EXPECT_EQ(row.text, std::string(std::strerror(row.posix)));
#endif
  }
}

TEST(PortableErrors, CodesWithoutACounterpartHaveNoText) {
  // WSASYSNOTREADY, WSAVERNOTSUPPORTED, WSANOTINITIALISED, WSAEPROCLIM,
  // WSAEDISCON, WSAHOST_NOT_FOUND, and codes that are no Winsock error.
  for (const int code : {10091, 10092, 10093, 10067, 10101, 11001, 0, -1, 10000, 10072}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(posix_text_of_winsock(code).has_value());
  }
}

#ifdef _WIN32
// What a run reports is os::error_text's: the portable text where there is
// one, and the system's own sentence, never empty, where there is none.
TEST(PortableErrors, SocketErrorTextsOnWindows) {
  EXPECT_EQ(error_text(10061), "Connection refused");
  EXPECT_EQ(error_text(10051), "Network is unreachable");
  const std::string not_started = error_text(10093);  // WSANOTINITIALISED
  EXPECT_FALSE(not_started.empty());
  EXPECT_NE(not_started.back(), '\n');
}
#endif

}  // namespace
