/*
 * Decides how much colour the output gets and wraps text in the matching SGR sequences. paint asks
 * sgr for the opening sequence, which is a 24-bit colour or one of the basic ones, depending on
 * the depth that colour_depth chose. Without a depth or a readable "#rrggbb" the sequence is
 * empty, and the text comes back bare, with no reset after it.
 */
#include "tools/dns_propagation/cli/colour.h"

#include <algorithm>
#include <array>
#include <optional>

namespace dns_propagation::cli {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::array<int, 3>> rgb_of(std::string_view hex) {
  if (hex.size() != 7 || hex[0] != '#') return std::nullopt;
  std::array<int, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    // Each component takes two digits after the "#": "#ffb000" gives 255, 176 and 0.
    const int high = hex_digit(hex[1 + 2 * i]);
    const int low = hex_digit(hex[2 + 2 * i]);
    if (high < 0 || low < 0) return std::nullopt;
    rgb[i] = high * 16 + low;
  }
  return rgb;
}

// The basic colour (SGR 30 + n: red 1, green 2, yellow 3, blue 4, magenta 5,
// cyan 6, white 7) of the hue sector a colour falls in. The sectors lean to
// the colours a reader expects of the theme: its mint "good" reads green,
// its amber "warn" yellow.
int basic_colour(const std::array<int, 3>& rgb) {
  const int high = std::max({rgb[0], rgb[1], rgb[2]});
  const int low = std::min({rgb[0], rgb[1], rgb[2]});
  // Also keeps the divisions below sound, as span is at least 48 from here on.
  if (high - low < 48) return 7;  // a grey: white
  double hue = 0;
  const double span = high - low;
  if (high == rgb[0])
    hue = 60.0 * ((rgb[1] - rgb[2]) / span);
  else if (high == rgb[1])
    hue = 60.0 * ((rgb[2] - rgb[0]) / span) + 120.0;
  else
    hue = 60.0 * ((rgb[0] - rgb[1]) / span) + 240.0;
  // Red highest with more blue than green gives a negative angle: 255, 0, 128 comes to about -30,
  // so 330 after the turn, just short of the red sector and thus magenta.
  if (hue < 0) hue += 360.0;
  if (hue < 20 || hue >= 330) return 1;
  if (hue < 75) return 3;
  if (hue < 165) return 2;
  if (hue < 195) return 6;
  if (hue < 265) return 4;
  return 5;
}

}  // namespace

ColourDepth colour_depth(ColourChoice choice, bool terminal, const ColourEnvironment& environment) {
  if (choice == ColourChoice::never) return ColourDepth::none;
  if (choice == ColourChoice::auto_) {
    // An empty NO_COLOR counts as unset. An explicit request for colour skips this block, so it
    // holds for pipes and dumb terminals too.
    const bool no_color = environment.no_color && !environment.no_color->empty();
    const bool dumb = environment.term && *environment.term == "dumb";
    if (!terminal || no_color || dumb) return ColourDepth::none;
  }
  const bool truecolor = environment.colorterm && (*environment.colorterm == "truecolor" ||
                                                   *environment.colorterm == "24bit");
  return truecolor ? ColourDepth::truecolor : ColourDepth::basic;
}

std::string sgr(std::string_view hex, ColourDepth depth) {
  const std::optional<std::array<int, 3>> rgb = rgb_of(hex);
  if (!rgb || depth == ColourDepth::none) return {};
  if (depth == ColourDepth::basic) return "\x1b[3" + std::to_string(basic_colour(*rgb)) + "m";
  std::string out = "\x1b[38;2";
  for (const int c : *rgb) out += ';' + std::to_string(c);
  return out + 'm';
}

std::string paint(std::string_view text, std::string_view hex, ColourDepth depth) {
  const std::string start = sgr(hex, depth);
  if (start.empty()) return std::string(text);
  return start + std::string(text) + std::string(SGR_RESET);
}

}  // namespace dns_propagation::cli
