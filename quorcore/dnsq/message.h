// Building the query message and reading a whole reply (RFC 1035 4.1). Pure
// functions over bytes, with no socket: the exchange, the fuzzers and the
// benchmarks all call them directly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"

namespace quorcore::dnsq::detail {

// The number of a type name from TYPES, matched after Unicode upper-casing.
// Throws DnsError("unsupported record type " + rtype), rtype as written.
std::uint16_t type_number(std::string_view rtype);

// A standard query with only RD set, one question of class IN, and no other
// records. Throws DnsError from _encode_name.
Bytes build_query(std::string_view name, std::uint16_t qtype, std::uint16_t id);

// Whether a datagram can be the reply to the query with `id`: at least two
// bytes, and its first sixteen bits equal the ID. The sender is checked by
// the exchange.
bool carries_id(std::span<const std::uint8_t> datagram, std::uint16_t id);

// The offset just after the name at `pos`, with the checks and failures of
// _read_name but without making its text: for names that are not shown.
std::size_t skip_name(std::span<const std::uint8_t> buf, std::size_t pos);

// Appends the text _read_name gives for the name at `pos` to `out`, and
// returns the offset just after the name's own bytes. Throws as _read_name.
std::size_t append_name(std::span<const std::uint8_t> buf, std::size_t pos, std::string& out);

// The answer records of an accepted reply, in reply order. Throws DnsError:
// "short reply", "reply truncated (needs TCP)", the RCODE message, a name
// error from _read_name, or "truncated record" when a question's four bytes
// or an answer's ten fixed bytes are cut off. A record whose data cannot be
// rendered is dropped.
std::vector<Record> parse_reply(std::span<const std::uint8_t> reply);

// "no answer within %gs", with the limit in printf's %g form.
std::string timeout_message(double timeout);

}  // namespace quorcore::dnsq::detail
