// The report's colours, all from the product's palette (quorcore/theme.h):
// the current answer in GOOD, each other answer in a colour of its own in
// order of appearance, failures hatched in BAD. The same in the light and
// the dark scheme and in print, so that a colour means one answer wherever
// the page is read.
#pragma once

#include <array>
#include <string_view>

#include "quorcore/theme.h"
#include "tools/dns_propagation/report/timeline.h"

namespace dns_propagation::report {

inline constexpr std::string_view CURRENT_COLOUR = quorcore::theme::GOOD;
inline constexpr std::array<std::string_view, 6> STALE_COLOURS{
    quorcore::theme::WARN,  quorcore::theme::HIGH, quorcore::theme::CYAN,
    quorcore::theme::INK_2, quorcore::theme::BLUE, quorcore::theme::INK_3};
inline constexpr std::string_view FAILED_COLOUR = quorcore::theme::BAD;
// Text drawn over a coloured stretch, dark on every colour above.
inline constexpr std::string_view ON_COLOUR = quorcore::theme::GROUND;

// A group's colour; past the sixth stale answer the colours come round again
// (the legend and each stretch's title still tell them apart).
constexpr std::string_view group_colour(const Group& group) {
  return group.current ? CURRENT_COLOUR : STALE_COLOURS[group.stale_place % STALE_COLOURS.size()];
}

}  // namespace dns_propagation::report
