// The options that ask from many places through RIPE Atlas: --atlas,
// --atlas-only and --atlas-measurement, the probes (--probes, --from), the
// wait, the key file, the API's base and CA bundle, and --dry-run. Read
// beside the rest of the command line; what they do is atlas_run.h's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/atlas/definition.h"
#include "tools/dns_propagation/cli/option_values.h"

namespace dns_propagation::cli {

inline constexpr int DEFAULT_ATLAS_WAIT = 300;
inline constexpr int MAX_ATLAS_WAIT = 3600;

struct AtlasChoice {
  bool create = false;                       // --atlas or --atlas-only without --atlas-measurement
  bool only = false;                         // --atlas-only: the local roster is left out
  std::optional<std::uint64_t> measurement;  // --atlas-measurement ID
  int probes = atlas::DEFAULT_PROBES;
  std::vector<atlas::ProbeSelection> from;  // --from, in the order given
  int wait = DEFAULT_ATLAS_WAIT;            // --atlas-wait
  std::string key_file;                     // --atlas-key-file
  std::string api;                          // --atlas-api; empty for the default
  std::string ca_file;                      // --atlas-ca-file
  bool dry_run = false;                     // --dry-run
  std::vector<std::string_view> given;      // the options read, each as named

  // Whether the run asks from RIPE Atlas at all.
  bool any() const { return create || measurement.has_value(); }

  friend bool operator==(const AtlasChoice&, const AtlasChoice&) = default;
};

// Reads `arg` into `choice` when it is one of these options, values in the
// next argument or after "="; false for any other argument. Throws
// UsageError for a bad value.
bool read_atlas_option(std::string_view arg, const NextValue& next, AtlasChoice& choice);

// Checks what only the whole command line shows: --atlas with
// --atlas-measurement, the probe options without a measurement to create,
// the other Atlas options without any Atlas run, more --from than probes.
// Throws UsageError.
void check_atlas_choice(const AtlasChoice& choice);

}  // namespace dns_propagation::cli
