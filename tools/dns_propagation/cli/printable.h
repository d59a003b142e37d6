// Text from outside (answers from the network, the user's own arguments)
// made safe to write to a terminal: a control character in a TXT record must
// not be able to move the cursor, recolour the screen or retitle the window.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dns_propagation::cli {

// `text` as the window shows it too (quorcore::text::visible): valid UTF-8
// with every control character, line separator and bidirectional or
// invisible format control written as an escape.
std::string printable(std::string_view text);

// `text` made printable and quoted with '…', cut to its first `limit`
// characters plus "…" when longer, so that a one-line message stays one
// readable line whatever was typed.
std::string shown(std::string_view text, std::size_t limit = 64);

}  // namespace dns_propagation::cli
