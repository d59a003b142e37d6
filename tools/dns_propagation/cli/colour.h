// Colour on a terminal: a theme colour as an SGR escape sequence. Whether to
// paint at all is the caller's choice (terminal.h's want_colour).
#pragma once

#include <string>
#include <string_view>

namespace dns_propagation::cli {

// The 24-bit SGR sequence for a theme colour ("#34D399" gives
// "\x1b[38;2;52;211;153m"); empty for anything that is not #RRGGBB.
std::string sgr(std::string_view hex);
inline constexpr std::string_view SGR_RESET = "\x1b[0m";

// `text` in `hex` when `colour` is set, else `text` alone.
std::string paint(std::string_view text, std::string_view hex, bool colour);

}  // namespace dns_propagation::cli
