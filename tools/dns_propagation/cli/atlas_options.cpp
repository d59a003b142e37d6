/*
 * Turns the RIPE Atlas part of the command line into an AtlasChoice in two passes.
 * read_atlas_option takes one argument at a time: it leaves one that is not its own to the caller,
 * or notes the option's name in `given` and stores its value. check_atlas_choice judges
 * combinations, so it needs the finished choice; through `given` it tells an option that was typed
 * from a field still holding its default. Both report trouble as UsageError.
 */
#include "tools/dns_propagation/cli/atlas_options.h"

#include <algorithm>
#include <charconv>

#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/printable.h"

namespace dns_propagation::cli {
namespace {

bool digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t whole_number(std::string_view option, std::string_view text, std::uint64_t least,
                           std::uint64_t most) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Each test catches something the others miss. from_chars reads "12x" as 12 without an error, so
  // digits looks at the whole text. A number too large for 64 bits leaves value at 0, which
  // --atlas-wait would accept as in range, so error is tested too.
  if (!digits(text) || error != std::errc() || value < least || value > most)
    throw UsageError(std::string(option) + " takes a whole number from " + std::to_string(least) +
                     " to " + std::to_string(most) + ", not " + shown(text));
  return value;
}

}  // namespace

bool read_atlas_option(std::string_view arg, const NextValue& next, AtlasChoice& choice) {
  static constexpr std::string_view NAMES[] = {
      "--atlas", "--atlas-only", "--dry-run",        "--atlas-measurement", "--probes",
      "--from",  "--atlas-wait", "--atlas-key-file", "--atlas-api",         "--atlas-ca-file"};
  // Matches the bare name or the name followed by "=". "--atlas" does not claim "--atlas-only",
  // whose next character is "-", and the size test keeps the index inside arg.
  const auto name = std::find_if(std::begin(NAMES), std::end(NAMES), [&](std::string_view n) {
    return arg == n || (arg.starts_with(n) && arg.size() > n.size() && arg[n.size()] == '=');
  });
  if (name == std::end(NAMES)) return false;
  // Stores the view of the literal in NAMES, not of arg, so it stays valid after the argument's
  // text is gone.
  choice.given.push_back(*name);
  if (arg == "--atlas") {
    choice.create = true;
  } else if (arg == "--atlas-only") {
    choice.create = true;
    choice.only = true;
  } else if (arg == "--dry-run") {
    choice.dry_run = true;
  } else if (const auto id = long_value(arg, "--atlas-measurement", next)) {
    choice.measurement = whole_number("--atlas-measurement", *id, 1, 9'007'199'254'740'991u);
  } else if (const auto n = long_value(arg, "--probes", next)) {
    choice.probes = static_cast<int>(whole_number("--probes", *n, 1, atlas::MAX_PROBES));
  } else if (const auto from = long_value(arg, "--from", next)) {
    const std::optional<atlas::ProbeSelection> s = atlas::parse_selection(*from);
    if (!s)
      throw UsageError(
          "--from takes WW or an area (West, North-Central, South-Central, "
          "North-East, South-East), a country code (DE) or a network (AS64500), "
          "not " +
          shown(*from));
    // Repeated --from options add up, while a repeated single value such as --probes replaces the
    // earlier one.
    choice.from.push_back(*s);
  } else if (const auto wait = long_value(arg, "--atlas-wait", next)) {
    choice.wait = static_cast<int>(whole_number("--atlas-wait", *wait, 0, MAX_ATLAS_WAIT));
  } else if (const auto file = long_value(arg, "--atlas-key-file", next)) {
    if (file->empty()) throw UsageError("--atlas-key-file needs a FILE");
    choice.key_file = *file;
  } else if (const auto api = long_value(arg, "--atlas-api", next)) {
    choice.api = *api;
  } else if (const auto ca = long_value(arg, "--atlas-ca-file", next)) {
    if (ca->empty()) throw UsageError("--atlas-ca-file needs a FILE");
    choice.ca_file = *ca;
  } else {
    // Reached by a flag given a value, such as --dry-run=yes: the name search accepts it, but
    // flags are compared whole.
    throw UsageError("unknown option " + shown(arg));
  }
  return true;
}

void check_atlas_choice(const AtlasChoice& choice) {
  const auto given = [&](std::string_view option) {
    return std::find(choice.given.begin(), choice.given.end(), option) != choice.given.end();
  };
  // Looks for the typed name because --atlas-only sets `create` too, and that one may accompany
  // --atlas-measurement.
  if (given("--atlas") && choice.measurement)
    throw UsageError(
        "--atlas creates a measurement and --atlas-measurement reads one: give one of them "
        "(--atlas-only leaves the local resolvers out of either)");
  // With --atlas-only and a measurement, `create` is set but nothing is created, so the probe
  // options are refused there as well.
  if (!choice.create || choice.measurement) {
    for (const std::string_view option : {"--probes", "--from", "--dry-run"})
      if (given(option))
        throw UsageError(std::string(option) +
                         " goes with --atlas or --atlas-only, which create a measurement");
  }
  if (!choice.any()) {
    for (const std::string_view option :
         {"--atlas-wait", "--atlas-key-file", "--atlas-api", "--atlas-ca-file"})
      if (given(option))
        throw UsageError(std::string(option) +
                         " goes with --atlas, --atlas-only or --atlas-measurement");
  }
  // Fewer shares than selections means that some --from got no probe: two shares for three
  // selections are refused.
  const std::vector<atlas::ProbeSelection> shared = atlas::share_probes(choice.from, choice.probes);
  if (choice.create && !choice.from.empty() && shared.size() < choice.from.size())
    throw UsageError("--probes " + std::to_string(choice.probes) + " cannot cover " +
                     std::to_string(choice.from.size()) + " --from selections");
}

}  // namespace dns_propagation::cli
