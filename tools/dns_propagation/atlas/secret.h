// The RIPE Atlas API key: read from RIPE_ATLAS_KEY or from a key file that
// only its owner can read, held in memory until the request that sends it,
// and wiped when it goes. It has no stream operator and no conversion to
// text: the one way to its characters is reveal(), which only the HTTP
// client calls, for the Authorization header. Every message that could
// quote it passes through scrub().
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dns_propagation::atlas {

// A key that cannot be used: what() is one line for the user and never
// holds the key.
struct KeyError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What stands in a message in place of the key.
inline constexpr std::string_view REDACTED = "[key redacted]";

// The longest key taken. RIPE Atlas keys are UUIDs (36 characters).
inline constexpr std::size_t MAX_KEY = 128;

class ApiKey {
 public:
  // Takes `text` with blanks and line breaks at both ends removed. Throws
  // KeyError for an empty key, one over MAX_KEY characters, or one with a
  // character outside printable ASCII or a blank inside: such a key would
  // change the header it is sent in (a line break starts another header).
  // The message names where the key came from (`origin`), never the key.
  ApiKey(std::string text, std::string_view origin);
  ~ApiKey();
  ApiKey(ApiKey&& other) noexcept;
  ApiKey& operator=(ApiKey&& other) noexcept;
  ApiKey(const ApiKey&) = delete;
  ApiKey& operator=(const ApiKey&) = delete;

  // The key itself, for the Authorization header alone.
  const std::string& reveal() const { return text_; }
  // `text` with every occurrence of the key replaced by REDACTED.
  std::string scrub(std::string text) const;

 private:
  void wipe() noexcept;
  std::string text_;
};

// Why a key file's permission bits let others at it ("readable by its
// group", ...), or no value when only its owner may read or write it:
// group and others may neither read nor write (mode & 066), the way ssh
// treats a private key.
std::optional<std::string> mode_exposure(std::uint32_t mode);

// One entry of a Windows file's access list, reduced to what the check
// needs: who it names and whether it lets them read (FILE_READ_DATA,
// GENERIC_READ, GENERIC_ALL) or write (FILE_WRITE_DATA, FILE_APPEND_DATA,
// GENERIC_WRITE, GENERIC_ALL, WRITE_DAC, WRITE_OWNER).
struct AccessEntry {
  enum class Who {
    owner,           // the file's owner or the user running the program
    system,          // LocalSystem, S-1-5-18
    administrators,  // BUILTIN\Administrators, S-1-5-32-544
    everyone,        // S-1-1-0
    users,           // BUILTIN\Users, S-1-5-32-545
    authenticated,   // Authenticated Users, S-1-5-11
    guests,          // BUILTIN\Guests, S-1-5-32-546
    anonymous,       // ANONYMOUS LOGON, S-1-5-7
    other,           // any other account or group
  };
  Who who = Who::other;
  bool allow = true;  // an access-allowed entry; false for access-denied
  bool read = false;
  bool write = false;
};

// The entry for an access mask (winnt.h's bits, as the DACL holds them).
AccessEntry access_entry(AccessEntry::Who who, bool allow, std::uint32_t mask);

// Why a Windows access list lets others at a key file, or no value when
// only the owner, SYSTEM and the administrators may read or write it. No
// access list at all (`has_list` false) grants everyone everything.
// Entries are taken in order, as Windows checks them: a deny entry before
// an allow entry for the same group wins. Other accounts and groups count
// as others: a shared folder's inherited entries refuse the file.
std::optional<std::string> acl_exposure(bool has_list, const std::vector<AccessEntry>& entries);

// The reason the key file at `path` may not be used, or no value: not a
// regular file (a folder, a FIFO), or open to others (mode_exposure on
// POSIX; acl_exposure over the file's DACL on Windows). Throws KeyError
// when the file's permissions cannot be read.
std::optional<std::string> key_file_exposure(const std::filesystem::path& path);

// The key in the file at `path` (its first line), after key_file_exposure.
// Throws KeyError naming the file and the reason.
ApiKey read_key_file(const std::filesystem::path& path);

// The key a run uses: the file of --atlas-key-file when given (`file` not
// empty), else RIPE_ATLAS_KEY (`environment`, null when unset); no value
// when there is neither. Throws KeyError as above.
std::optional<ApiKey> find_key(const std::filesystem::path& file, const char* environment);

}  // namespace dns_propagation::atlas
