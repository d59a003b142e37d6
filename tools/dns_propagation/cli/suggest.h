// "Did you mean ...?" for an option dnsprop does not know: the known option
// closest to what was typed, or the hint for what a dig or kdig user types.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dns_propagation::cli {

// Edits (insertions, deletions, substitutions and swaps of two neighbours)
// that turn `a` into `b`.
std::size_t edit_distance(std::string_view a, std::string_view b);

// What to say after "unknown option 'X'" for `typed` (its value after '='
// left out): "did you mean --json?" for a known option within two edits,
// and less than half of what was typed, the long spelling of a long option
// written with one dash, a hint for dig's and kdig's own spellings (-q,
// +tcp, ...); no value when nothing is close.
std::optional<std::string> suggestion(std::string_view typed,
                                      std::span<const std::string_view> known);

}  // namespace dns_propagation::cli
