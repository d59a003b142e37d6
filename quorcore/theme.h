// The family's palette and fonts as plain constants. No Qt here, so that code
// without a display (the verdict, a command-line front end) can name colours.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace quorcore::theme {

inline constexpr std::string_view GROUND = "#041A34";
inline constexpr std::string_view SURFACE = "#082C55";
inline constexpr std::string_view CARD = "#0B3768";
inline constexpr std::string_view CARD_2 = "#02121F";
inline constexpr std::string_view LINE = "#134A86";
inline constexpr std::string_view INK = "#EAF3FD";
inline constexpr std::string_view INK_2 = "#A9C6E8";
inline constexpr std::string_view INK_3 = "#7093BC";
inline constexpr std::string_view BLUE = "#1A6FD4";
inline constexpr std::string_view CYAN = "#3B93E8";
inline constexpr std::string_view AMBER = "#FFB020";
inline constexpr std::string_view NAVY = "#06254A";
inline constexpr std::string_view GOOD = "#34D399";
inline constexpr std::string_view WARN = "#FFB020";
inline constexpr std::string_view BAD = "#FF6B6B";
inline constexpr std::string_view HIGH = "#FF9C6B";

// A colour for each of a few names, and one colour for every other name.
// The match is exact and case-sensitive: "Medium" is not "medium".
template <std::size_t N>
struct ColourTable {
  std::array<std::pair<std::string_view, std::string_view>, N> rows;
  std::string_view otherwise;

  constexpr std::string_view operator[](std::string_view key) const {
    for (const auto& [name, colour] : rows)
      if (name == key) return colour;
    return otherwise;
  }
};

// Finding severity to colour.
inline constexpr ColourTable<11> SEVERITY{{{
                                              {"critical", BAD},
                                              {"high", HIGH},
                                              {"medium", AMBER},
                                              {"low", INK_3},
                                              {"info", INK_3},
                                              {"good", GOOD},
                                              {"expired", BAD},
                                              {"warning", AMBER},
                                              {"notice", CYAN},
                                              {"ok", GOOD},
                                              {"unknown", INK_3},
                                          }},
                                          INK_3};

// Letter grade to colour.
inline constexpr ColourTable<6> GRADE_COLOUR{{{
                                                 {"A", GOOD},
                                                 {"B", GOOD},
                                                 {"C", AMBER},
                                                 {"D", HIGH},
                                                 {"E", BAD},
                                                 {"F", BAD},
                                             }},
                                             INK_3};

struct Font {
  std::string_view family;
  int points;
  bool bold;
};

inline constexpr std::string_view SANS = "Segoe UI";
inline constexpr std::string_view MONOSPACE = "Consolas";

inline constexpr Font FONT{SANS, 9, false};
inline constexpr Font FONT_B{SANS, 9, true};
inline constexpr Font FONT_H{SANS, 15, true};
inline constexpr Font FONT_SUB{SANS, 8, false};
inline constexpr Font MONO{MONOSPACE, 8, false};
inline constexpr Font MONO_B{MONOSPACE, 8, true};
inline constexpr Font MONO_S{MONOSPACE, 7, false};

// Faces that stand in where the two families are not installed, best first:
// proportional sans-serif faces of similar width and x-height, and monospaced
// faces with a true bold.
inline constexpr std::array<std::string_view, 3> SANS_STAND_INS{"Open Sans", "Noto Sans",
                                                                "DejaVu Sans"};
inline constexpr std::array<std::string_view, 2> MONO_STAND_INS{"DejaVu Sans Mono",
                                                                "Noto Sans Mono"};

// The product's website. The footer link shows its domain, and the
// propagation tool's domain field starts with the same domain.
inline constexpr std::string_view SITE = "https://quorvel.com";
inline constexpr std::string_view SITE_DOMAIN = SITE.substr(SITE.find("//") + 2);

}  // namespace quorcore::theme
