// The few file-system and environment calls that differ between POSIX and
// Windows. Paths are std::filesystem::path, so Windows code works on wide
// strings throughout, and on Windows every path is given to the system at
// any length (long_path.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorcore::platform {

// APPDATA's value when it is set and not empty; a value of blanks counts.
std::optional<std::filesystem::path> appdata();

// The user's home directory, or nothing when none is known.
std::optional<std::filesystem::path> home_directory();

std::uint64_t process_id();

// The whole content of the regular file at `path`; nothing when it is
// missing, not a regular file, or cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);
// The same, reading at most `limit` + 1 bytes: a text longer than `limit`
// says that the file holds more than the caller takes, which is then never
// read whole.
std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t limit);

// True when users besides the owner may write the file at `path`: on POSIX
// its group or others write bit; on Windows an entry of its access list
// that lets Everyone, Authenticated Users or Users write it (or no list at
// all). False when nothing is there or it cannot be told.
bool others_may_write(const std::filesystem::path& path);

// Creates `path`, which must not exist yet, writes `bytes`, forces them to
// the disk and closes it. Returns false, touching nothing, when `path`
// already exists. Any other failure removes the file and throws
// std::system_error.
//
// The file is made to stand in for the regular file at `replacing`: on
// POSIX it takes that file's permission bits, or, when there is none, is
// readable and writable by its owner only (0600, narrowed further by the
// umask); with `owner_only` it is 0600 whatever the file it replaces was.
// On Windows it takes the folder's inherited access rights, as every new
// file does.
bool create_file_durably(const std::filesystem::path& path, std::string_view bytes,
                         const std::filesystem::path& replacing, bool owner_only = false);

// Creates `folder` and every missing folder above it, at any length of
// path. Throws std::filesystem::filesystem_error.
void create_folders(const std::filesystem::path& folder);

// Moves `from` over `to` in one atomic step that replaces an existing file.
// Throws std::system_error; `from` then still exists.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quorcore::platform
