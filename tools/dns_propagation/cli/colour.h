// Colour on a terminal: whether to paint (--color=WHEN and the environment's
// conventions), and a theme colour as an SGR escape sequence, in 16 colours
// or 24-bit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dns_propagation::cli {

// --color=WHEN: auto paints a terminal only, and only when NO_COLOR is unset
// or empty and TERM is not "dumb".
enum class ColourChoice { auto_, always, never };

// How a line is painted: not at all, with the 16 colours every terminal
// has (SGR 30 to 37), or with the theme's own colours (SGR 38;2).
enum class ColourDepth { none, basic, truecolor };

// What the environment says of colour, each variable as set; no value when
// unset.
struct ColourEnvironment {
  std::optional<std::string> no_color;   // NO_COLOR, https://no-color.org
  std::optional<std::string> term;       // TERM
  std::optional<std::string> colorterm;  // COLORTERM
};

// The depth for `choice` on standard output: with auto, none unless
// `terminal`, NO_COLOR is unset or empty and TERM is not "dumb"; always
// paints whatever they say (a command-line choice outranks NO_COLOR). 24-bit
// when COLORTERM is "truecolor" or "24bit", else 16 colours.
ColourDepth colour_depth(ColourChoice choice, bool terminal, const ColourEnvironment& environment);

// The SGR sequence for a theme colour: "#34D399" gives "\x1b[38;2;52;211;153m"
// in 24-bit, and the SGR code of the hue it has among the eight basic
// colours in 16 ("\x1b[32m", green; a grey is white); empty for anything
// that is not #RRGGBB, and with ColourDepth::none.
std::string sgr(std::string_view hex, ColourDepth depth = ColourDepth::truecolor);
inline constexpr std::string_view SGR_RESET = "\x1b[0m";

// `text` in `hex` at `depth`; `text` alone with ColourDepth::none.
std::string paint(std::string_view text, std::string_view hex, ColourDepth depth);

}  // namespace dns_propagation::cli
