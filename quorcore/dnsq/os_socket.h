// The operating system's sockets as a handful of calls, so that the socket
// classes (udp_socket.h, tcp_socket.h) and the wait on many sockets
// (poll.h) are written once: os_socket_posix.cpp holds the POSIX calls,
// os_socket_win.cpp the Winsock ones, and nothing else includes a
// platform's socket header. Where the platforms differ in what a call means,
// the call here says which meaning it has on both.
//
// As in the sockets API, a call that fails returns -1 (NO_HANDLE, false)
// and leaves the error's code for last_error(); nothing here throws.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quorcore/dnsq/endpoint.h"

namespace quorcore::dnsq::detail {

// One socket to wait on, and what for. `ready` is set when the socket can be
// read or written as asked, or has an error for the next call on it to
// report.
struct Waiting {
  std::intptr_t handle = 0;
  bool read = false;
  bool write = false;
  bool ready = false;
};

namespace os {

using Handle = std::intptr_t;  // a file descriptor, or a Winsock SOCKET
// -1 on POSIX; Winsock's INVALID_SOCKET, (SOCKET)~0, is -1 as an intptr_t.
inline constexpr Handle NO_HANDLE = -1;

enum class Kind { udp, tcp };

// A new socket of the family and kind, non-blocking (every wait is a poll
// with the time left) and kept from child processes (SOCK_CLOEXEC;
// WSA_FLAG_NO_HANDLE_INHERIT). A UDP socket is not told of ICMP
// port-unreachable until it is connected, on Windows too (see
// hear_port_unreachable). The first call on Windows starts Winsock.
Handle open(Family family, Kind kind);
void close(Handle socket);

int last_error();
bool would_block(int code);  // not ready: wait for the socket, then try again
bool interrupted(int code);  // a signal came first: try again at once
bool timed_out(int code);    // the system's own time limit ran out
bool in_progress(int code);  // a non-blocking connect goes on in the background
// No descriptor left for a new socket, in the process or the system
// (EMFILE, ENFILE; WSAEMFILE, WSAENOBUFS): a socket may open later, once
// another is closed.
bool out_of_descriptors(int code);
// A connection that ended before accept took it: take the next one.
bool connection_aborted(int code);
// The platform's description of an error code (strerror; FormatMessage).
std::string error_text(int code);

// An IP address literal (IPv6 when it holds ':'), parsed strictly by
// inet_pton; false with an "invalid argument" code when it is not one.
bool parse_address(std::string_view ip, std::uint16_t port, Endpoint& out);
std::string address_text(const Endpoint& endpoint);

bool bind(Handle socket, const Endpoint& local);
// Lets a listener bind a port that connections in TIME_WAIT still hold
// (SO_REUSEADDR on POSIX). Nothing on Windows, whose SO_REUSEADDR would let
// another socket take a port in use.
bool reuse_address(Handle socket);
bool local_address(Handle socket, Endpoint& out);
bool listen(Handle socket);
// The next connection, non-blocking and not inherited like open's.
Handle accept(Handle listener);

// Starts a connection, or fixes a datagram socket's peer. For a stream,
// false with in_progress(last_error()) while it goes on; connect_error
// then gives its outcome once the socket is writable.
bool connect(Handle socket, const Endpoint& peer);
// SO_ERROR: 0 when the connection was made, else why it was not.
int connect_error(Handle socket);
// Has a connected datagram socket report an ICMP port-unreachable from its
// peer to the next receive, which POSIX does by itself and Windows only
// with SIO_UDP_CONNRESET (best effort: a stack without it only times out).
void hear_port_unreachable(Handle socket);

// Bytes sent or received, or -1. A stream send never raises SIGPIPE
// (MSG_NOSIGNAL): a closed peer fails it instead. recv gives 0 when a
// stream's peer has closed.
std::ptrdiff_t send(Handle socket, std::span<const std::uint8_t> bytes);
std::ptrdiff_t send_to(Handle socket, std::span<const std::uint8_t> bytes, const Endpoint& to);
std::ptrdiff_t recv(Handle socket, std::span<std::uint8_t> buffer);
// One datagram, cut to the buffer when longer (the rest is discarded), and
// its sender. On a connected socket, a peer's port-unreachable fails it
// with the platform's "connection refused".
std::ptrdiff_t recv_from(Handle socket, std::span<std::uint8_t> buffer, Endpoint& from);

// A datagram that recv_many took: its size in its slot, and its sender.
struct Slot {
  std::size_t size = 0;
  Endpoint from;
};
// Up to `got.size()` datagrams in one call where the platform has one
// (recvmmsg on Linux), else one by recv_from: the i-th into the i-th
// `slot` bytes of `buffer`, cut as recv_from cuts. Returns how many came,
// or -1 as recv_from does when none did.
std::ptrdiff_t recv_many(Handle socket, std::span<std::uint8_t> buffer, std::size_t slot,
                         std::span<Slot> got);

// Waits until one of `sockets` is ready or `deadline` comes (time_point::max:
// no limit), and marks the ready ones. Returns how many are, 0 when the time
// ran out (with no sockets, after sleeping until then), or -1. A connection
// that failed counts as ready for writing on both platforms: on Windows
// this is select, since WSAPoll before Windows 10 2004 does not report one,
// kept to the deadline past the system tick (select_until.h).
int poll(std::span<Waiting> sockets, std::chrono::steady_clock::time_point deadline);

}  // namespace os
}  // namespace quorcore::dnsq::detail
