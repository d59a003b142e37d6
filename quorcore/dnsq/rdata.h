// Record data as display text, with the condition that stops a rendering
// handed back as a value: the reply parser drops such a record without
// unwinding, and _rdata turns the condition into DnsError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "quorcore/dnsq/fault.h"

namespace quorcore::dnsq::detail {

// Appends what _rdata gives for the record data to `out`, or with
// `readable` what _rdata_readable gives. On a fault `out` holds a partial
// text, which the caller drops.
Fault render_rdata(std::span<const std::uint8_t> buf, std::size_t pos, std::size_t length,
                   int rtype, std::string& out, bool readable = false);

}  // namespace quorcore::dnsq::detail
