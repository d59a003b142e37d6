/*
 * Takes an option's value either from the rest of the same argument or through the callback, which
 * runs only on an exact match, and turns plain decimal text into a double.
 */
#include "tools/dns_propagation/cli/option_values.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace dns_propagation::cli {

std::optional<std::string_view> long_value(std::string_view arg, std::string_view name,
                                           const NextValue& next) {
  if (arg == name) return next(name);
  // The '=' test keeps "--root" from claiming "--root-hints"; "--rate=" still matches and gives an
  // empty value.
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
    return arg.substr(name.size() + 1);
  return std::nullopt;
}

std::optional<std::string_view> short_value(std::string_view arg, std::string_view name,
                                            const NextValue& next) {
  if (arg == name) return next(name);
  if (arg.size() > name.size() && arg.starts_with(name)) return arg.substr(name.size());
  return std::nullopt;
}

std::optional<double> plain_number(std::string_view text) {
  // from_chars would also take "-1", "inf" and "nan", so the characters are checked first; "5."
  // and ".5" both pass.
  const bool shape = !text.empty() && std::count(text.begin(), text.end(), '.') <= 1 &&
                     text != "." && std::all_of(text.begin(), text.end(), [](char c) {
                       return (c >= '0' && c <= '9') || c == '.';
                     });
  if (!shape) return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace dns_propagation::cli
