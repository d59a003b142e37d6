// One question over TCP (RFC 1035 4.2.2, RFC 7766): what the client does
// after a truncated UDP reply, to the same server and within what is left of
// the same deadline.
#pragma once

#include <cstdint>
#include <span>

#include "quorcore/dnsq.h"
#include "quorcore/dnsq/udp_socket.h"

namespace quorcore::dnsq::detail {

// Connects to `server`, sends `query` behind its two-byte length in one
// write, and reads the two-byte length of the reply and then exactly that
// many bytes, however the reads split them. Returns the reply's message
// without its length. Throws DnsError: "no answer within <timeout>s" when
// `deadline` comes first, the OS's text for a refused or reset connection,
// "connection closed without a reply", "connection closed inside the
// reply's length", "connection closed after <k> of <n> bytes", and "reply
// for another query" when the reply's ID is not `id`.
Bytes ask_over_tcp(const Endpoint& server, std::span<const std::uint8_t> query, std::uint16_t id,
                   Clock::time_point deadline, double timeout);

}  // namespace quorcore::dnsq::detail
