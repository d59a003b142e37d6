// Package root: the version, the per-user data folder and JSON documents.
//
// A document is one JSON value in ASCII-only text: two blanks of indentation,
// ": " after keys, members in the order the map holds them, \uXXXX escapes
// for everything outside printable ASCII, and the platform's line breaks.
// NaN, Infinity and -Infinity are numbers in this dialect.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorcore {

inline constexpr std::string_view VERSION = "1.0.0";

#ifdef _WIN32
inline constexpr std::string_view LINE_BREAK = "\r\n";
#else
inline constexpr std::string_view LINE_BREAK = "\n";
#endif

// The deepest nesting of arrays and objects that read_json accepts, so that
// hostile input cannot exhaust the stack.
inline constexpr std::size_t MAX_DEPTH = 512;

// Invalid JSON text; what() names the byte offset and the fault.
struct JsonError : std::runtime_error {
  JsonError(std::size_t at, std::string_view what);
  std::size_t offset;
};

// <base>/Quorvel/<product>, created with any missing folders above it.
// The base is APPDATA when it is set and not empty (blanks count as set),
// else the home directory, else the current folder. `product` is UTF-8 and
// must name one folder: empty, ".", ".." or a separator throw
// std::invalid_argument. A failure to create the folder throws
// std::filesystem::filesystem_error.
std::filesystem::path store(std::string_view product);

// The folder store(product) gives, found without creating anything: for a
// program that only reads its documents, so that it leaves no folders
// behind. Throws std::invalid_argument for `product` as store does.
std::filesystem::path store_folder(std::string_view product);

// The value in the document at `path`. Never throws: a missing or unreadable
// file, or text that read_json refuses, gives `fallback` when it holds a
// value (whatever that value is), else an empty object.
nlohmann::ordered_json load_json(const std::filesystem::path& path,
                                 std::optional<nlohmann::ordered_json> fallback = std::nullopt);

// Writes `data` as a document at `path` and returns `path`. Missing folders
// are created; a bare file name saves into the current folder. The text goes
// to a temporary file of this save's own beside `path`, is flushed to the
// disk, then replaces `path` in one atomic rename, so readers and power cuts
// see the whole old document or the whole new one. Every failure throws
// (std::system_error, std::filesystem::filesystem_error, or
// std::invalid_argument from write_json) and leaves the old document and no
// temporary file behind.
//
// When `path` is a symbolic link (or a chain of them), the save goes to the
// file at its end, beside which the temporary file then lies, and the links
// stay as they are. On POSIX the new document keeps the permission bits of
// the one it replaces; a new document is readable and writable by its owner
// only (0600, narrowed further by the umask).
std::filesystem::path save_json(const std::filesystem::path& path,
                                const nlohmann::ordered_json& data);

// Who may read and write a saved document.
enum class Access {
  like_replaced,  // as described above
  // Readable and writable by its owner alone (0600 on POSIX, whatever the
  // document it replaces allowed), for a document that others must not
  // change, such as the list of servers a tool asks. On Windows, as above:
  // the per-user folder's rights, which are the user's own.
  owner_only,
};
std::filesystem::path save_json(const std::filesystem::path& path,
                                const nlohmann::ordered_json& data, Access access);

// Writes `text` at `path` as save_json writes a document, byte for byte and
// with the same guarantees (one atomic rename, links followed, permission
// bits kept), for files that are not JSON documents, such as a web page a
// browser may reload at any moment.
std::filesystem::path save_text(const std::filesystem::path& path, std::string_view text);

// The document text for `value`, lines joined by `newline`, with no line
// break after the last. Invalid UTF-8 in a string or key is written as one
// \ufffd per maximal ill-formed subpart rather than refused. Binary and
// discarded values have no JSON form and throw std::invalid_argument.
std::string write_json(const nlohmann::ordered_json& value, std::string_view newline = LINE_BREAK);

// Parses RFC 8259 JSON plus NaN, Infinity and -Infinity, with blanks, tabs,
// CR and LF around the value. Refuses a byte-order mark, trailing text, raw
// control characters in strings, invalid UTF-8, unpaired surrogate escapes
// and nesting deeper than MAX_DEPTH, throwing JsonError. A repeated key keeps
// its first place and takes the later value. Whole numbers are exact within
// int64 (negative) and uint64 (positive); beyond that, and for every other
// number, the nearest double.
nlohmann::ordered_json read_json(std::string_view text);

}  // namespace quorcore
