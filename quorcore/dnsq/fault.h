// What the reader and the parser found wrong in a datagram, as a value.
// Reading a reply never throws: every step hands back a Fault, and the
// client's API turns the first one into DnsError once, at its edge, with the
// text below. A reply of unreadable records then costs what a good one does.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorcore::dnsq::detail {

enum class Fault : std::uint8_t {
  none,
  short_reply,        // a reply under 12 bytes
  truncated_name,     // a name runs past the end of the datagram
  truncated_pointer,  // a compression pointer's second byte is missing
  compression_loop,   // a twenty-first pointer while reading one name
  truncated_record,   // a question's or record's fixed fields are cut off
};

// The DnsError text for a fault; empty for Fault::none.
constexpr std::string_view fault_text(Fault fault) {
  switch (fault) {
    case Fault::none:
      return {};
    case Fault::short_reply:
      return "short reply";
    case Fault::truncated_name:
      return "truncated name";
    case Fault::truncated_pointer:
      return "truncated pointer";
    case Fault::compression_loop:
      return "compression loop";
    case Fault::truncated_record:
      return "truncated record";
  }
  return {};
}

}  // namespace quorcore::dnsq::detail
