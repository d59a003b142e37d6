// The per-user resolvers file: resolvers the user wants asked on every run,
// kept in the family's per-user folder as a JSON document,
//
//   {
//     "resolvers": [
//       {
//         "name": "Office",
//         "ip": "10.0.0.53"
//       }
//     ]
//   }
//
// `name` may be left out (the address then names the resolver), and so may
// `port` (1 to 65535; the run's port without it, as for @ADDRESS); other
// members are ignored. The file is optional: a missing one adds nothing, and
// a damaged one is reported and adds nothing, never read in part.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/dns_propagation/roster/resolvers.h"

namespace dns_propagation {

// The product whose per-user folder holds the file: dnsprop's own, since
// the window keeps its fixed roster.
inline constexpr std::string_view RESOLVERS_PRODUCT = "dnsprop";
inline constexpr std::string_view RESOLVERS_FILE_NAME = "resolvers.json";
// What a damaged file is renamed to before a save replaces it.
inline constexpr std::string_view DAMAGED_SUFFIX = ".damaged";

// <folder>/resolvers.json, where <folder> is the one quorcore::store("dnsprop")
// gives (APPDATA, else the home directory, then Quorvel/dnsprop), found
// without creating it: a run that only reads must not leave folders behind
// in the user's home. A save creates what is missing.
std::filesystem::path resolvers_file_path();

struct ResolversFile {
  enum class State { missing, read, damaged };
  State state = State::missing;
  std::vector<Resolver> resolvers;  // when read, in the file's order
  std::string problem;              // when damaged: why, in one line
};

// The file's text judged: read, or damaged with the reason (not JSON, not
// an object, no "resolvers" list, an entry that custom_resolver refuses, a
// name given twice).
ResolversFile parse_resolvers_file(std::string_view text);

// The file at `path`: missing when nothing is there, damaged when something
// is there that cannot be read (a folder, a FIFO, no permission) or parsed.
// Never throws and never waits on a FIFO.
ResolversFile read_resolvers_file(const std::filesystem::path& path);

// The document for `resolvers`, in the shape above.
nlohmann::ordered_json resolvers_document(const std::vector<Resolver>& resolvers);

struct SavedResolvers {
  std::filesystem::path path;
  // Where a damaged file that stood at `path` was moved first.
  std::optional<std::filesystem::path> damaged_kept_as;
};

// Replaces the file at `path` with `resolvers`. A damaged file there is not
// lost: it is first renamed to the first free name of <path>.damaged,
// <path>.damaged.2, ... Throws std::system_error or
// std::filesystem::filesystem_error when the file cannot be written, the
// old one then untouched.
SavedResolvers save_resolvers_file(const std::filesystem::path& path,
                                   const std::vector<Resolver>& resolvers);

}  // namespace dns_propagation
