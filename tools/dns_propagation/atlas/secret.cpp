/*
 * Finds the API key, checks it and holds it. find_key() chooses the source; a key file must pass
 * key_file_exposure() before it is opened, and text from either source ends in the ApiKey
 * constructor, which trims it and throws KeyError if it cannot be sent. mode_exposure() and
 * acl_exposure() only judge the bits or entries handed to them and touch no file, so both can be
 * used on any platform.
 */
#include "tools/dns_propagation/atlas/secret.h"

#include <fstream>
#include <utility>

namespace dns_propagation::atlas {
namespace {

// '\r' counts as blank, so a key file with CRLF line ends still gives the bare key.
bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// In place, so that no second copy of the key is left behind in memory.
void trim(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && blank(text[end - 1])) --end;
  text.resize(end);
  std::size_t start = 0;
  while (start < end && blank(text[start])) ++start;
  text.erase(0, start);
}

}  // namespace

ApiKey::ApiKey(std::string text, std::string_view origin) : text_(std::move(text)) {
  trim(text_);
  const std::string where(origin);
  if (text_.empty()) throw KeyError("the RIPE Atlas key in " + where + " is empty");
  if (text_.size() > MAX_KEY)
    throw KeyError("the RIPE Atlas key in " + where + " is longer than " + std::to_string(MAX_KEY) +
                   " characters");
  for (const char c : text_) {
    // RFC 9110 5.5: a header value is visible ASCII; a blank inside would be
    // legal there but is no part of any key.
    if (c <= ' ' || c > '~') {
      // The destructor does not run for an object whose constructor throws, so the text is wiped
      // here.
      wipe();
      throw KeyError("the RIPE Atlas key in " + where +
                     " holds a character that cannot be sent (a blank, a line break or "
                     "a character outside ASCII)");
    }
  }
}

ApiKey::~ApiKey() {
  wipe();
}

ApiKey::ApiKey(ApiKey&& other) noexcept : text_(std::move(other.text_)) {
  other.wipe();
}

ApiKey& ApiKey::operator=(ApiKey&& other) noexcept {
  // Without this test, moving a key onto itself would wipe it before the move.
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    other.wipe();
  }
  return *this;
}

void ApiKey::wipe() noexcept {
  // Through a volatile pointer, so the stores are not dropped as dead.
  volatile char* p = text_.data();
  // The loop relies on size(), so clear() has to come after it.
  for (std::size_t i = 0; i < text_.size(); ++i) p[i] = '\0';
  text_.clear();
}

std::string ApiKey::scrub(std::string text) const {
  // An empty key would match at every position, and the loop would insert the marker without end.
  if (text_.empty()) return text;
  // The search resumes behind the inserted marker. Otherwise a key that is itself part of the
  // marker, such as "key", would be found again in each replacement.
  for (std::size_t at = text.find(text_); at != std::string::npos;
       at = text.find(text_, at + REDACTED.size()))
    text.replace(at, text_.size(), REDACTED);
  return text;
}

// The widest exposure is named first: 0644 gives "readable by every user", 0640 "readable by its
// group", 0600 no value. Execute bits are ignored.
std::optional<std::string> mode_exposure(std::uint32_t mode) {
  constexpr std::uint32_t GROUP_READ = 040, GROUP_WRITE = 020, OTHER_READ = 04, OTHER_WRITE = 02;
  if ((mode & (OTHER_READ | OTHER_WRITE)) != 0)
    return (mode & OTHER_READ) != 0 ? "readable by every user" : "writable by every user";
  if ((mode & (GROUP_READ | GROUP_WRITE)) != 0)
    return (mode & GROUP_READ) != 0 ? "readable by its group" : "writable by its group";
  return std::nullopt;
}

AccessEntry access_entry(AccessEntry::Who who, bool allow, std::uint32_t mask) {
  constexpr std::uint32_t FILE_READ_DATA = 0x1, FILE_WRITE_DATA = 0x2, FILE_APPEND_DATA = 0x4,
                          WRITE_DAC = 0x40000, WRITE_OWNER = 0x80000, GENERIC_ALL = 0x10000000,
                          GENERIC_WRITE = 0x40000000, GENERIC_READ = 0x80000000;
  AccessEntry e;
  e.who = who;
  e.allow = allow;
  e.read = (mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) != 0;
  // WRITE_DAC and WRITE_OWNER count as writing because whoever holds them can grant themselves the
  // rest.
  e.write = (mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC |
                     WRITE_OWNER)) != 0;
  return e;
}

std::optional<std::string> acl_exposure(bool has_list, const std::vector<AccessEntry>& entries) {
  // A list that exists but is empty is another case: it grants nobody anything, and the loop below
  // finds no exposure.
  if (!has_list) return "open to every user (it has no access list)";
  using Who = AccessEntry::Who;
  // What an earlier deny entry took away from each kind of trustee.
  struct Denied {
    bool read = false, write = false;
  };
  // One slot for each Who value. `other` must stay the last enumerator, or the index would run
  // past the array.
  Denied denied[static_cast<int>(Who::other) + 1]{};
  for (const AccessEntry& e : entries) {
    Denied& d = denied[static_cast<int>(e.who)];
    if (!e.allow) {
      d.read = d.read || e.read;
      d.write = d.write || e.write;
      continue;
    }
    if (e.who == Who::owner || e.who == Who::system || e.who == Who::administrators) continue;
    // Only what earlier denials left over counts: after a deny of writing for Everyone, an allow
    // of both still gives "readable by Everyone".
    const bool reads = e.read && !d.read, writes = e.write && !d.write;
    if (!reads && !writes) continue;
    const char* whom = e.who == Who::everyone        ? "Everyone"
                       : e.who == Who::users         ? "the Users group"
                       : e.who == Who::authenticated ? "Authenticated Users"
                       : e.who == Who::guests        ? "Guests"
                       : e.who == Who::anonymous     ? "anonymous users"
                                                     : "another account or group";
    return std::string(reads ? "readable by " : "writable by ") + whom;
  }
  return std::nullopt;
}

ApiKey read_key_file(const std::filesystem::path& path) {
  const std::string shown = "the key file " + path.string();
  // This also turns away a FIFO before the open, which could wait for a writer.
  if (const std::optional<std::string> problem = key_file_exposure(path))
    throw KeyError("refusing " + shown + ": " + *problem +
                   " (only its owner may read it; chmod 600 on POSIX)");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw KeyError("cannot read " + shown);
  std::string line;
  // The loop stops at 131 characters, still over MAX_KEY (128), so an overlong run of visible
  // characters is refused by the constructor instead of being taken as a shortened key.
  char c = 0;
  while (line.size() <= MAX_KEY + 2 && in.get(c) && c != '\n') line += c;
  return ApiKey(std::move(line), shown);
}

std::optional<ApiKey> find_key(const std::filesystem::path& file, const char* environment) {
  // A given file is final: if it fails, KeyError goes to the caller and the environment is not
  // tried.
  if (!file.empty()) return read_key_file(file);
  // An empty variable counts as unset, but one holding only blanks reaches the constructor and
  // throws.
  if (environment != nullptr && *environment != '\0') return ApiKey(environment, "RIPE_ATLAS_KEY");
  return std::nullopt;
}

}  // namespace dns_propagation::atlas
