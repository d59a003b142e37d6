#include "quorcore/dnsq/portable_errors.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorcore::dnsq::detail {
namespace {

// Winsock's codes (winerror.h, and
// https://learn.microsoft.com/windows/win32/winsock/windows-sockets-error-codes-2)
// beside the text of the errno each stands for, as glibc's strerror gives
// it. The WSAE codes are 10000 plus the BSD errno of the same name; the
// first few are the Win32 errors that WSA_NOT_ENOUGH_MEMORY and its kind are
// defined as.
constexpr std::array<std::pair<int, std::string_view>, 47> TEXTS{{
    {8, "Cannot allocate memory"},       // WSA_NOT_ENOUGH_MEMORY: ENOMEM
    {87, "Invalid argument"},            // WSA_INVALID_PARAMETER: EINVAL
    {995, "Operation canceled"},         // WSA_OPERATION_ABORTED: ECANCELED
    {997, "Operation now in progress"},  // WSA_IO_PENDING: EINPROGRESS
    {10004, "Interrupted system call"},
    {10009, "Bad file descriptor"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Resource temporarily unavailable"},  // WSAEWOULDBLOCK: EAGAIN
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol"},
    {10048, "Address already in use"},
    {10049, "Cannot assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Transport endpoint is already connected"},
    {10057, "Transport endpoint is not connected"},
    {10058, "Cannot send after transport endpoint shutdown"},
    {10059, "Too many references: cannot splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10068, "Too many users"},
    {10069, "Disk quota exceeded"},
    {10070, "Stale file handle"},
    {10071, "Object is remote"},
    {10103, "Operation canceled"},  // WSAECANCELLED
}};

static_assert(std::is_sorted(TEXTS.begin(), TEXTS.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

}  // namespace

std::optional<std::string_view> posix_text_of_winsock(int code) {
  const auto it = std::lower_bound(TEXTS.begin(), TEXTS.end(), code,
                                   [](const auto& entry, int c) { return entry.first < c; });
  if (it == TEXTS.end() || it->first != code) return std::nullopt;
  return it->second;
}

}  // namespace quorcore::dnsq::detail
