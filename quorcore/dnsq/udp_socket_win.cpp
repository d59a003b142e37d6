// Winsock behind UdpSocket.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Winsock's headers must come before windows.h, and mstcpip.h after them.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <mutex>

#include "quorcore/dnsq/portable_errors.h"
#include "quorcore/dnsq/sockaddr.h"
#include "quorcore/dnsq/udp_socket.h"
#include "quorcore/dnsq/winsock.h"

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace quorcore::dnsq::detail {
namespace {

[[noreturn]] void fail(int code) {
  throw DnsError(os_error_text(code));
}

SOCKET sock_of(std::intptr_t handle) {
  return static_cast<SOCKET>(handle);
}

bool is_timeout(int code) {
  return code == WSAETIMEDOUT || code == WSAEWOULDBLOCK;
}

using SockAddr = SockAddrOf<int>;

void report_port_unreachable(SOCKET s, bool report) {
  BOOL value = report ? TRUE : FALSE;
  DWORD returned = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &value, sizeof value, nullptr, 0, &returned, nullptr, nullptr);
}

SockAddr to_sockaddr(const Endpoint& e) {
  return sockaddr_of<int>(e);
}

// One datagram, to `to` or with no address to the connected peer, the send
// bounded by what is left until `deadline` through SO_SNDTIMEO (zero there
// means no limit, so the shortest is 1 ms).
bool send_bounded(SOCKET s, std::span<const std::uint8_t> bytes, const sockaddr* to, int to_length,
                  Clock::time_point deadline) {
  const int wait = poll_wait_ms(deadline);
  const DWORD ms = wait < 0 ? 0 : static_cast<DWORD>(std::max(wait, 1));
  if (setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) != 0)
    fail(WSAGetLastError());
  const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
  const char* data = reinterpret_cast<const char*>(bytes.data());
  const int sent =
      to != nullptr ? sendto(s, data, size, 0, to, to_length) : ::send(s, data, size, 0);
  if (sent != SOCKET_ERROR) return true;
  const int code = WSAGetLastError();
  if (is_timeout(code)) return false;
  fail(code);
}

std::string utf8_of(const wchar_t* text, int length) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

void start_winsock() {
  static std::once_flag once;
  static int started = 0;
  std::call_once(once, [] {
    WSADATA data{};
    started = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (started != 0) fail(started);
}

std::string os_error_text(int code) {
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

Endpoint endpoint_of(std::string_view ip, std::uint16_t port) {
  start_winsock();
  std::optional<Endpoint> e = parse_endpoint(ip, port);
  if (!e) fail(WSAEINVAL);
  return *e;
}

std::string address_text(const Endpoint& e) {
  start_winsock();
  return format_address(e);
}

UdpSocket::UdpSocket(Family family)
    : family_(family), handle_(static_cast<std::intptr_t>(INVALID_SOCKET)) {
  start_winsock();
  const SOCKET s = WSASocketW(family == Family::v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP,
                              nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) fail(WSAGetLastError());
  handle_ = static_cast<std::intptr_t>(s);
  // An ICMP port-unreachable would otherwise end the next recvfrom with
  // WSAECONNRESET; like an unconnected POSIX socket, keep waiting instead.
  report_port_unreachable(s, false);
}

UdpSocket::~UdpSocket() {
  close();
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : family_(other.family_), handle_(other.handle_), connected_(other.connected_) {
  other.handle_ = static_cast<std::intptr_t>(INVALID_SOCKET);
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    close();
    family_ = other.family_;
    handle_ = other.handle_;
    connected_ = other.connected_;
    other.handle_ = static_cast<std::intptr_t>(INVALID_SOCKET);
  }
  return *this;
}

void UdpSocket::close() noexcept {
  if (sock_of(handle_) != INVALID_SOCKET) closesocket(sock_of(handle_));
  handle_ = static_cast<std::intptr_t>(INVALID_SOCKET);
}

void UdpSocket::bind(const Endpoint& local) {
  SockAddr addr = to_sockaddr(local);
  if (::bind(sock_of(handle_), addr.get(), addr.length) != 0) fail(WSAGetLastError());
}

Endpoint UdpSocket::local() const {
  sockaddr_storage storage{};
  int length = sizeof storage;
  if (::getsockname(sock_of(handle_), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    fail(WSAGetLastError());
  }
  return from_sockaddr(storage);
}

void UdpSocket::connect(const Endpoint& peer) {
  SockAddr addr = to_sockaddr(peer);
  if (::connect(sock_of(handle_), addr.get(), addr.length) != 0) fail(WSAGetLastError());
  // A connected socket is meant to hear that nothing listens at the peer.
  report_port_unreachable(sock_of(handle_), true);
  connected_ = true;
}

bool UdpSocket::send_to(const Endpoint& to, std::span<const std::uint8_t> bytes,
                        Clock::time_point deadline) {
  SockAddr addr = to_sockaddr(to);
  return send_bounded(sock_of(handle_), bytes, addr.get(), addr.length, deadline);
}

bool UdpSocket::send(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
  return send_bounded(sock_of(handle_), bytes, nullptr, 0, deadline);
}

std::optional<UdpSocket::Received> UdpSocket::receive_into(std::span<std::uint8_t> buffer,
                                                           Clock::time_point deadline) {
  while (true) {
    WSAPOLLFD pfd{sock_of(handle_), POLLRDNORM, 0};
    const int ready = WSAPoll(&pfd, 1, poll_wait_ms(deadline));
    if (ready == SOCKET_ERROR) fail(WSAGetLastError());
    if (ready == 0) {
      if (poll_wait_ms(deadline) == 0) return std::nullopt;
      continue;  // woke a little before the deadline
    }
    sockaddr_storage storage{};
    int length = sizeof storage;
    const int size = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
    int got = recvfrom(sock_of(handle_), reinterpret_cast<char*>(buffer.data()), size, 0,
                       reinterpret_cast<sockaddr*>(&storage), &length);
    if (got == SOCKET_ERROR) {
      const int code = WSAGetLastError();
      // WSAEMSGSIZE: the buffer holds the datagram's first bytes and the rest
      // is gone, which is the cut that POSIX makes silently.
      if (code == WSAEMSGSIZE) {
        got = size;
      } else if (code == WSAEWOULDBLOCK || code == WSAEINTR) {
        continue;
      } else if (is_timeout(code)) {
        return std::nullopt;
      } else if (connected_ && (code == WSAECONNRESET || code == WSAECONNREFUSED)) {
        // Winsock reports the peer's ICMP port-unreachable as a reset; on a
        // datagram socket it means that nothing listens there.
        fail(WSAECONNREFUSED);
      } else {
        fail(code);
      }
    }
    return Received{static_cast<std::size_t>(got), from_sockaddr(storage)};
  }
}

std::optional<UdpSocket::Received> UdpSocket::try_receive_into(std::span<std::uint8_t> buffer) {
  // A wait that ends at once: WSAPoll says whether a datagram is there, and
  // recvfrom's failures are read as receive_into reads them.
  return receive_into(buffer, Clock::now());
}

}  // namespace quorcore::dnsq::detail

#endif  // _WIN32
