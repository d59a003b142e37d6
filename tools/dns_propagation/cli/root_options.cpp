/*
 * Picks the servers where a walk from the root starts, trying the sources in a fixed order and
 * stopping at the first that applies. A source the user named must work or the run ends with
 * CannotReadHints, whereas the machine's own file may fail without a word. Both files go through
 * read_small_file, which limits how much is read.
 */
#include "tools/dns_propagation/cli/root_options.h"

#include <fstream>
#include <optional>
#include <system_error>

#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/roster/ip_address.h"

namespace dns_propagation::cli {
namespace {

std::filesystem::path path_of(std::string_view utf8) {
  // The arguments are UTF-8 on every platform.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The file's text, or why there is none.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::string& why) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) {
    why = error.message();
    return std::nullopt;
  }
  // Checked before opening, since a directory or a pipe would fail or block in ways that are
  // harder to explain.
  if (!std::filesystem::is_regular_file(status)) {
    why = "it is not a file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "it cannot be opened";
    return std::nullopt;
  }
  // One byte more than allowed is asked for: a file of exactly the limit passes, and a larger one
  // shows itself without being read to its end.
  std::string text(MAX_ROOT_HINTS_BYTES + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets eof and fail on the stream, which is normal here; only bad
  // means that reading went wrong.
  if (in.bad()) {
    why = "it cannot be read";
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > MAX_ROOT_HINTS_BYTES) {
    why = "it is larger than " + std::to_string(MAX_ROOT_HINTS_BYTES / 1024) + " KiB";
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::vector<RootServer> root_servers(const std::vector<std::string>& addresses,
                                     const std::string& hints,
                                     const std::filesystem::path& machine_hints) {
  if (!addresses.empty()) {
    std::vector<RootServer> out;
    for (const std::string& a : addresses) {
      // The optional is used unchecked, so the addresses must have been validated before this
      // call.
      const std::string ip = format_ip(*parse_ip(a));
      out.push_back({ip, ip});
    }
    return out;
  }
  std::string why;
  if (!hints.empty()) {
    const std::optional<std::string> text = read_small_file(path_of(hints), why);
    if (!text) throw CannotReadHints("cannot read the root hints " + shown(hints) + ": " + why);
    std::vector<RootServer> servers = read_root_hints(*text);
    if (servers.empty())
      throw CannotReadHints("the root hints " + shown(hints) +
                            " name no root server address (lines such as "
                            "\"A.ROOT-SERVERS.NET. 3600000 A 198.41.0.4\")");
    return servers;
  }
  // The reason in why is dropped on purpose: a missing, unreadable or empty machine file just
  // leads on to the built-in servers.
  if (!machine_hints.empty())
    if (const std::optional<std::string> text = read_small_file(machine_hints, why))
      if (std::vector<RootServer> servers = read_root_hints(*text); !servers.empty())
        return servers;
  return iana_root_servers();
}

}  // namespace dns_propagation::cli
