// Pieces of the DNS presentation format (RFC 1035 5.1 and each type's own
// RFC) that the renderers of record data share. Each appends to `out` and
// looks only at the bytes it is handed, which the caller has taken through
// the wire reader; the texts are always valid UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quorcore::dnsq::detail {

using ByteSpan = std::span<const std::uint8_t>;

// Whether every byte is below 0x80.
bool all_ascii(ByteSpan bytes);

// Bytes as in names: ASCII as itself, anything else as U+FFFD.
void append_ascii_or_replacement(std::string& out, ByteSpan bytes);

// Upper-case hexadecimal, two digits a byte, nothing between them: how dig
// and kdig print digests, fingerprints and certificate data.
void append_hex_upper(std::string& out, ByteSpan bytes);

// Base64 with padding (RFC 4648 4), in one piece.
void append_base64(std::string& out, ByteSpan bytes);

// A character-string between double quotes (RFC 1035 5.1) as dig writes it:
// '"' and '\' behind a backslash, the blank and the rest of printable ASCII
// as themselves, every other byte as a backslash and three decimal digits.
void append_quoted(std::string& out, ByteSpan bytes);

// One byte as append_quoted writes it between the quotes.
void append_escaped(std::string& out, std::uint8_t b);

// Up to four bytes in dotted decimal (RFC 1035 3.4.1); fewer give fewer
// numbers.
void append_ipv4(std::string& out, ByteSpan four);

// Sixteen bytes in the text form of RFC 5952 4: lower-case groups without
// leading zeros, the longest run of two or more zero groups (the first of
// equals) written "::"; an IPv4-mapped address with its last 32 bits in
// dotted decimal (RFC 5952 5), as inet_ntop gives it.
void append_ipv6(std::string& out, ByteSpan sixteen);

// RFC 3597 5's generic form: "\# ", the number of bytes, then after one more
// blank the bytes in upper-case hexadecimal; "\# 0" for none.
void append_generic(std::string& out, ByteSpan bytes);

}  // namespace quorcore::dnsq::detail
