// Text from outside (answers from the network, the user's own arguments)
// made safe to write to a terminal: a control character in a TXT record must
// not be able to move the cursor, recolour the screen or retitle the window.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dns_propagation::cli {

// Valid UTF-8 (each ill-formed subpart becomes U+FFFD) with every C0 and C1
// control character, DEL, U+2028, U+2029 and the bidirectional controls
// U+202A..U+202E and U+2066..U+2069 written as \xHH (below U+0080) or \uHHHH.
std::string printable(std::string_view text);

// `text` made printable and quoted with '…', cut to its first `limit`
// characters plus "…" when longer, so that a one-line message stays one
// readable line whatever was typed.
std::string shown(std::string_view text, std::size_t limit = 64);

}  // namespace dns_propagation::cli
