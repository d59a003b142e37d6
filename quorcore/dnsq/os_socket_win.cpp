// Winsock behind os_socket.h.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Winsock's fd_set is an array of handles, not a bit map: its size bounds how
// many sockets one wait takes, not which. Room for the most questions a
// caller keeps in flight. Only this file sees an fd_set.
#define FD_SETSIZE 4096
// Winsock's headers must come before windows.h, and mstcpip.h after them.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

#include "quorcore/dnsq/os_socket.h"
#include "quorcore/dnsq/portable_errors.h"
#include "quorcore/dnsq/select_until.h"
#include "quorcore/dnsq/sockaddr.h"
#include "quorcore/precise_wait.h"

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace quorcore::dnsq::detail::os {
namespace {

SOCKET sock_of(Handle socket) {
  return static_cast<SOCKET>(socket);
}

using SockAddr = SockAddrOf<int>;

// Winsock is started once per process, before the first call that needs it,
// and stays started until the process ends. False, with WSAStartup's error
// as the last error, when it could not start.
bool winsock_started() {
  static const int result = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (result != 0) WSASetLastError(result);
  return result == 0;
}

// SIO_UDP_CONNRESET: whether recvfrom reports an ICMP port-unreachable as
// WSAECONNRESET. Best effort: a stack without it only ever times out.
void report_port_unreachable(SOCKET s, bool report) {
  BOOL value = report ? TRUE : FALSE;
  DWORD returned = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &value, sizeof value, nullptr, 0, &returned, nullptr, nullptr);
}

bool make_nonblocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

// Closes `s` when the call that set it up failed, keeping that call's error.
Handle give_up(SOCKET s) {
  const int code = WSAGetLastError();
  closesocket(s);
  WSASetLastError(code);
  return NO_HANDLE;
}

int clamp_size(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

std::string utf8_of(const wchar_t* text, int length) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

Handle open(Family family, Kind kind) {
  if (!winsock_started()) return NO_HANDLE;
  const bool udp = kind == Kind::udp;
  const SOCKET s =
      WSASocketW(family == Family::v6 ? AF_INET6 : AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM,
                 udp ? IPPROTO_UDP : IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return NO_HANDLE;
  if (!make_nonblocking(s)) return give_up(s);
  // An ICMP port-unreachable would otherwise end the next recvfrom with
  // WSAECONNRESET; like an unconnected POSIX socket, keep waiting instead.
  if (udp) report_port_unreachable(s, false);
  return static_cast<Handle>(s);
}

void close(Handle socket) {
  if (sock_of(socket) != INVALID_SOCKET) closesocket(sock_of(socket));
}

int last_error() {
  return WSAGetLastError();
}

bool would_block(int code) {
  return code == WSAEWOULDBLOCK;
}

bool interrupted(int code) {
  return code == WSAEINTR;
}

bool timed_out(int code) {
  return code == WSAETIMEDOUT;
}

// WSAENOBUFS is what socket() gives when Winsock has no room for another
// ("No buffer space is available. The socket cannot be created":
// https://learn.microsoft.com/windows/win32/api/winsock2/nf-winsock2-socket).
bool out_of_descriptors(int code) {
  return code == WSAEMFILE || code == WSAENOBUFS;
}

bool in_progress(int code) {
  // A non-blocking connect (Microsoft's connect documentation).
  return code == WSAEWOULDBLOCK;
}

bool connection_aborted(int code) {
  // Microsoft's accept documentation: the peer ended it before the call.
  return code == WSAECONNRESET;
}

std::string error_text(int code) {
  // The same text as on POSIX wherever Winsock's code has a counterpart, so
  // that a fault reads alike on both platforms.
  if (const auto posix = posix_text_of_winsock(code)) return std::string(*posix);
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length == 0 || message == nullptr) return "Windows error " + std::to_string(code);
  std::string text = utf8_of(message, static_cast<int>(length));
  LocalFree(message);
  // FormatMessage ends its text with a line break.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

bool parse_address(std::string_view ip, std::uint16_t port, Endpoint& out) {
  if (!winsock_started()) return false;
  const std::optional<Endpoint> parsed = parse_endpoint(ip, port);
  if (!parsed) {
    WSASetLastError(WSAEINVAL);
    return false;
  }
  out = *parsed;
  return true;
}

std::string address_text(const Endpoint& endpoint) {
  winsock_started();
  return format_address(endpoint);
}

bool bind(Handle socket, const Endpoint& local) {
  SockAddr addr = sockaddr_of<int>(local);
  return ::bind(sock_of(socket), addr.get(), addr.length) == 0;
}

bool reuse_address(Handle) {
  return true;
}

bool local_address(Handle socket, Endpoint& out) {
  sockaddr_storage storage{};
  int length = sizeof storage;
  if (::getsockname(sock_of(socket), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
    return false;
  out = from_sockaddr(storage);
  return true;
}

bool listen(Handle socket) {
  return ::listen(sock_of(socket), SOMAXCONN) == 0;
}

Handle accept(Handle listener) {
  // The new socket has the listener's properties (Microsoft's accept
  // documentation); non-blocking mode is set again all the same.
  const SOCKET s = ::accept(sock_of(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return NO_HANDLE;
  if (!make_nonblocking(s)) return give_up(s);
  return static_cast<Handle>(s);
}

bool connect(Handle socket, const Endpoint& peer) {
  SockAddr addr = sockaddr_of<int>(peer);
  return ::connect(sock_of(socket), addr.get(), addr.length) == 0;
}

int connect_error(Handle socket) {
  int error = 0;
  int length = sizeof error;
  if (getsockopt(sock_of(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) !=
      0)
    return WSAGetLastError();
  return error;
}

void hear_port_unreachable(Handle socket) {
  report_port_unreachable(sock_of(socket), true);
}

std::ptrdiff_t send(Handle socket, std::span<const std::uint8_t> bytes) {
  // Winsock raises no signal for a closed peer; the send fails instead.
  const int sent = ::send(sock_of(socket), reinterpret_cast<const char*>(bytes.data()),
                          clamp_size(bytes.size()), 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

std::ptrdiff_t send_to(Handle socket, std::span<const std::uint8_t> bytes, const Endpoint& to) {
  SockAddr addr = sockaddr_of<int>(to);
  const int sent = ::sendto(sock_of(socket), reinterpret_cast<const char*>(bytes.data()),
                            clamp_size(bytes.size()), 0, addr.get(), addr.length);
  return sent == SOCKET_ERROR ? -1 : sent;
}

std::ptrdiff_t recv(Handle socket, std::span<std::uint8_t> buffer) {
  const int got =
      ::recv(sock_of(socket), reinterpret_cast<char*>(buffer.data()), clamp_size(buffer.size()), 0);
  return got == SOCKET_ERROR ? -1 : got;
}

std::ptrdiff_t recv_from(Handle socket, std::span<std::uint8_t> buffer, Endpoint& from) {
  sockaddr_storage storage{};
  int length = sizeof storage;
  const int size = clamp_size(buffer.size());
  int got = recvfrom(sock_of(socket), reinterpret_cast<char*>(buffer.data()), size, 0,
                     reinterpret_cast<sockaddr*>(&storage), &length);
  if (got == SOCKET_ERROR) {
    const int code = WSAGetLastError();
    if (code == WSAEMSGSIZE) {
      // The buffer holds the datagram's first bytes and the rest is gone,
      // which is the cut that POSIX makes silently.
      got = size;
    } else {
      // On a datagram socket WSAECONNRESET means an ICMP port-unreachable
      // from the peer (Microsoft's recvfrom documentation): nothing listens
      // there, which POSIX calls "connection refused".
      if (code == WSAECONNRESET) WSASetLastError(WSAECONNREFUSED);
      return -1;
    }
  }
  from = from_sockaddr(storage);
  return got;
}

std::ptrdiff_t recv_many(Handle socket, std::span<std::uint8_t> buffer, std::size_t slot,
                         std::span<Slot> got) {
  // Winsock has no call that takes several datagrams (WSARecvMsg takes one),
  // so a shared socket's replies come one call each.
  if (got.empty() || slot == 0 || buffer.size() < slot) return 0;
  const std::ptrdiff_t size = recv_from(socket, buffer.first(slot), got[0].from);
  if (size < 0) return -1;
  got[0].size = static_cast<std::size_t>(size);
  return 1;
}

int poll(std::span<Waiting> sockets, std::chrono::steady_clock::time_point deadline) {
  if (sockets.empty()) {
    // select refuses to wait on nothing.
    quorcore::platform::sleep_until(deadline);
    return 0;
  }
  if (sockets.size() > FD_SETSIZE) {
    WSASetLastError(WSAEINVAL);
    return -1;
  }
  // Three sets of FD_SETSIZE handles are too big for the stack.
  const auto readable = std::make_unique<fd_set>();
  const auto writable = std::make_unique<fd_set>();
  const auto failed = std::make_unique<fd_set>();
  FD_ZERO(readable.get());
  FD_ZERO(writable.get());
  FD_ZERO(failed.get());
  for (const Waiting& w : sockets) {
    const SOCKET s = sock_of(w.handle);
    if (w.read) FD_SET(s, readable.get());
    // A connection that failed shows in the failed set, not as writable
    // (Microsoft's select documentation).
    if (w.write) {
      FD_SET(s, writable.get());
      FD_SET(s, failed.get());
    }
  }
  const int ready = select_until(readable.get(), writable.get(), failed.get(), deadline);
  if (ready == SOCKET_ERROR) return -1;
  for (Waiting& w : sockets) {
    const SOCKET s = sock_of(w.handle);
    w.ready =
        FD_ISSET(s, readable.get()) || FD_ISSET(s, writable.get()) || FD_ISSET(s, failed.get());
  }
  return ready;
}

}  // namespace quorcore::dnsq::detail::os

#endif  // _WIN32
