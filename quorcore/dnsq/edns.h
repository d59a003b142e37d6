// The OPT pseudo-record of EDNS(0) (RFC 6891 6): written into a question,
// and read from a reply together with the options the client knows (NSID,
// RFC 5001; client subnet, RFC 7871; extended errors, RFC 8914). Pure
// functions over bytes; every read goes through the wire reader.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "quorcore/dnsq.h"

namespace quorcore::dnsq::detail {

// The TYPE of the OPT record.
inline constexpr std::uint16_t TYPE_OPT = 41;

// Appends a whole OPT record for `edns` to `out`: the root as owner, the UDP
// size as CLASS, extended RCODE and version 0, DO as asked, then an empty
// NSID option and a client subnet option when asked, in that order. The
// caller counts it in ARCOUNT.
void append_opt(Bytes& out, const EdnsQuestion& edns);

// The OPT record whose CLASS, TTL and RDATA are given. Never fails: an
// option that runs past the data ends the list, and one the client knows
// that does not add up is kept undecoded.
ReplyEdns read_opt(std::uint16_t rclass, std::uint32_t ttl, std::span<const std::uint8_t> rdata);

// One client subnet option's data (RFC 7871 6): no value when it is too
// short, of another family than 1 or 2, with a prefix longer than its
// family's addresses, or with an address of more bytes than the source
// prefix covers.
std::optional<ClientSubnet> read_client_subnet(std::span<const std::uint8_t> data);

// One extended error option's data (RFC 8914 2): no value under two bytes.
// The EXTRA-TEXT is made valid UTF-8; a NUL that ends it is dropped.
std::optional<ExtendedError> read_extended_error(std::span<const std::uint8_t> data);

}  // namespace quorcore::dnsq::detail
