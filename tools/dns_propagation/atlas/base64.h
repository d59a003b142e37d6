// Base64 as RFC 4648 4 defines it, the form of a RIPE Atlas result's abuf.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dns_propagation::atlas {

// The bytes `text` encodes: the standard alphabet, padded with '=' to a
// multiple of four characters or left unpadded. No value for any other
// character (line breaks included), a length no encoding has, padding
// anywhere but at the end, or bits after the last byte that are not zero
// (RFC 4648 3.5: such text is not the encoding of any bytes).
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace dns_propagation::atlas
