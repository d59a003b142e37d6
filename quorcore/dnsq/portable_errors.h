// The words a socket error is reported in, the same on every platform. On
// POSIX they are strerror's (glibc: "Connection refused", "Network is
// unreachable"); Windows' FormatMessage has sentences of its own for the same
// faults, in the user's language, so a Winsock code with a POSIX counterpart
// is given that counterpart's text instead, and the rows and the JSON
// `error` of a run read alike wherever it ran.
#pragma once

#include <optional>
#include <string_view>

namespace quorcore::dnsq::detail {

// The POSIX text for Winsock error `code` (WSAECONNREFUSED, 10061, gives
// "Connection refused"), or no value for a code without a POSIX
// counterpart (WSANOTINITIALISED, WSASYSNOTREADY, ...), whose system
// sentence is kept. Pure: numbers in, text out, on any platform.
std::optional<std::string_view> posix_text_of_winsock(int code);

}  // namespace quorcore::dnsq::detail
