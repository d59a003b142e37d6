// How dnsprop's long options take their values, and the plain numbers that
// several of them read; shared by the options of the run and those of the
// roster.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace dns_propagation::cli {

// Gives the value of `option` from the next argument; throws UsageError
// when there is none.
using NextValue = std::function<std::string_view(std::string_view option)>;

// The value of the long option `name` (say --rate), written either as
// "--rate 20" or as "--rate=20"; no value when `arg` is another option.
std::optional<std::string_view> long_value(std::string_view arg, std::string_view name,
                                           const NextValue& next);

// The value of the short option `name` (say -t), written either as "-t MX"
// or joined, as dig takes it: "-tMX"; no value when `arg` is another option.
std::optional<std::string_view> short_value(std::string_view arg, std::string_view name,
                                            const NextValue& next);

// Digits with at most one point among them, as a number; no value for
// anything else (no sign, no exponent, nothing around it).
std::optional<double> plain_number(std::string_view text);

}  // namespace dns_propagation::cli
