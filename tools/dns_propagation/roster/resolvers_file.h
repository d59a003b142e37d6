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
// a damaged one is reported and adds nothing, never read in part. It is
// bounded: a file over MAX_RESOLVERS_FILE_BYTES is not read at all, and one
// that lists more than MAX_FILE_RESOLVERS resolvers counts as damaged, since
// every resolver is asked about every domain under way.
#pragma once

#include <cstddef>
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
// The largest file read (1 MiB: a thousand resolvers take some 60 KB) and
// the most resolvers it may list.
inline constexpr std::size_t MAX_RESOLVERS_FILE_BYTES = std::size_t{1} << 20;
inline constexpr std::size_t MAX_FILE_RESOLVERS = 1000;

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
  // Users besides its owner may write it, and so choose whom a run asks
  // (quorcore::platform::others_may_write).
  bool others_may_write = false;
};

// The file's text judged: read, or damaged with the reason (over
// MAX_RESOLVERS_FILE_BYTES, not JSON, not an object, no "resolvers" list,
// more than MAX_FILE_RESOLVERS entries, an entry that custom_resolver
// refuses, a name given twice). Takes time in proportion to the text.
ResolversFile parse_resolvers_file(std::string_view text);

// The file at `path`: missing when nothing is there, damaged when something
// is there that cannot be read (a folder, a FIFO, no permission), is too big
// (read no further than one byte past the limit) or cannot be parsed.
// Never throws and never waits on a FIFO.
ResolversFile read_resolvers_file(const std::filesystem::path& path);

// The document for `resolvers`, in the shape above.
nlohmann::ordered_json resolvers_document(const std::vector<Resolver>& resolvers);

struct SavedResolvers {
  std::filesystem::path path;
  // Where a damaged file that stood at `path` was moved first.
  std::optional<std::filesystem::path> damaged_kept_as;
};

// Replaces the file at `path` with `resolvers`, readable and writable by
// the user alone (quorcore::Access::owner_only: 0600 on POSIX, whatever the
// old file allowed). A damaged file there is not lost: it is first renamed
// to the first free name of <path>.damaged, <path>.damaged.2, ... Throws
// std::system_error or std::filesystem::filesystem_error when the file
// cannot be written, the old one then untouched, and std::length_error for
// more than MAX_FILE_RESOLVERS resolvers, a file it would not read back.
SavedResolvers save_resolvers_file(const std::filesystem::path& path,
                                   const std::vector<Resolver>& resolvers);

}  // namespace dns_propagation
