// The record data a renderer is handed, and the presentation formats of the
// types shown readably from their RFCs' own text forms. Each present_*
// appends its type's form of the data to `out` and returns true, or returns
// false when the data does not fit the type's layout; `out` then holds part
// of a text, which the caller cuts back before writing the generic form.
// They are called only with the whole record in hand (held is length bytes
// long) and read nothing but those bytes, but for a NAPTR replacement's
// pointer back into the datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quorcore::dnsq::detail {

struct RecordData {
  std::span<const std::uint8_t> buf;   // the whole datagram, for names and fixed fields
  std::size_t pos = 0;                 // where the record data starts
  std::size_t length = 0;              // RDLENGTH
  std::span<const std::uint8_t> held;  // the record's bytes that the datagram holds
};

// DS and CDS (RFC 4034 5.3): "key_tag algorithm digest_type DIGEST".
bool present_ds(const RecordData& d, std::string& out);
// DNSKEY and CDNSKEY (RFC 4034 2.2): "flags protocol algorithm KEY".
bool present_dnskey(const RecordData& d, std::string& out);
// TLSA (RFC 6698 2.2): "usage selector matching_type DATA".
bool present_tlsa(const RecordData& d, std::string& out);
// SSHFP (RFC 4255 3.2): "algorithm fp_type FINGERPRINT".
bool present_sshfp(const RecordData& d, std::string& out);
// SVCB and HTTPS (RFC 9460 2.1): "priority target key=value ...".
bool present_svcb(const RecordData& d, std::string& out);
// NAPTR (RFC 3403 4.1): order preference "flags" "service" "regexp" replacement.
bool present_naptr(const RecordData& d, std::string& out);

}  // namespace quorcore::dnsq::detail
