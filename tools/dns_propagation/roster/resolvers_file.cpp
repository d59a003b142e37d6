/*
 * Reads, judges and writes the per-user resolver list. read_resolvers_file fetches the text and
 * hands it to parse_resolvers_file, which either accepts the whole document or gives a damaged
 * result with the reason. save_resolvers_file goes through the same reading first, so that a file
 * judged damaged is moved aside before the new document takes its place. Nothing is remembered
 * between calls: the path and the returned structs carry everything.
 */
#include "tools/dns_propagation/roster/resolvers_file.h"

#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "quorcore/platform_fs.h"
#include "quorcore/store.h"
#include "tools/dns_propagation/roster/custom_resolvers.h"

namespace dns_propagation {
namespace fs = std::filesystem;
namespace {

using nlohmann::ordered_json;

// Starts from an empty result, so resolvers accepted before a faulty entry never leave
// parse_resolvers_file.
ResolversFile damaged(std::string problem) {
  ResolversFile file;
  file.state = ResolversFile::State::damaged;
  file.problem = std::move(problem);
  return file;
}

// Gives up after this many damaged copies: something is rewriting the file
// in a loop, and the user has to look.
constexpr int MAX_DAMAGED_COPIES = 100;

// Tries ".damaged", then ".damaged.2" up to ".damaged.100", and throws when all of them are taken.
fs::path free_damaged_name(const fs::path& path) {
  for (int n = 1; n <= MAX_DAMAGED_COPIES; ++n) {
    fs::path aside = path;
    aside += std::string(DAMAGED_SUFFIX);
    if (n > 1) aside += "." + std::to_string(n);
    std::error_code error;
    // symlink_status looks at the link itself, so a link that points nowhere still counts as a
    // taken name.
    if (!fs::exists(fs::symlink_status(aside, error))) return aside;
  }
  throw fs::filesystem_error("no free name to keep the damaged resolvers file", path,
                             std::make_error_code(std::errc::file_exists));
}

// "1 MiB" for the limit as it stands; a limit that is no whole number of
// MiB in bytes.
std::string size_text(std::size_t bytes) {
  constexpr std::size_t MIB = std::size_t{1} << 20;
  return bytes % MIB == 0 ? std::to_string(bytes / MIB) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

fs::path resolvers_file_path() {
  return quorcore::store_folder(RESOLVERS_PRODUCT) / fs::path(std::string(RESOLVERS_FILE_NAME));
}

ResolversFile parse_resolvers_file(std::string_view text) {
  // Checked before parsing, so an oversized text costs no JSON work; a text of exactly the limit
  // still passes.
  if (text.size() > MAX_RESOLVERS_FILE_BYTES)
    return damaged("larger than " + size_text(MAX_RESOLVERS_FILE_BYTES));
  ordered_json doc;
  try {
    doc = quorcore::read_json(text);
  } catch (const quorcore::JsonError& e) {
    return damaged(e.what());
  }
  if (!doc.is_object()) return damaged("not a JSON object");
  const auto list = doc.find("resolvers");
  if (list == doc.end() || !list->is_array()) return damaged("no \"resolvers\" list");
  if (list->size() > MAX_FILE_RESOLVERS)
    return damaged("more than " + std::to_string(MAX_FILE_RESOLVERS) + " resolvers (" +
                   std::to_string(list->size()) + ")");

  ResolversFile file;
  file.state = ResolversFile::State::read;
  file.resolvers.reserve(list->size());
  std::unordered_set<std::string> names;
  names.reserve(list->size());
  std::size_t place = 0;
  for (const ordered_json& entry : *list) {
    // Counted up before use, so messages number the entries from 1.
    const std::string where = "resolver " + std::to_string(++place);
    if (!entry.is_object()) return damaged(where + " is not an object");
    const auto ip = entry.find("ip");
    if (ip == entry.end() || !ip->is_string()) return damaged(where + " has no \"ip\" text");
    const auto name = entry.find("name");
    if (name != entry.end() && !name->is_string())
      return damaged(where + ": \"name\" is not a text");
    const auto port = entry.find("port");
    // The type is tested first because get would throw on a text, and only BadResolver is caught
    // below. Values such as "53" and 53.0 are refused. An unsigned number too large for int64
    // turns negative (18446744073709551615 becomes -1) and fails the lower bound.
    const bool port_ok =
        port == entry.end() || (port->is_number_integer() && port->get<std::int64_t>() >= 1 &&
                                port->get<std::int64_t>() <= 65535);
    if (!port_ok) return damaged(where + ": \"port\" is not a number from 1 to 65535");
    try {
      Resolver resolver = custom_resolver(
          name == entry.end() ? std::string() : name->get<std::string>(), ip->get<std::string>());
      if (port != entry.end()) {
        // The address text may already have supplied a port; a second one is refused even when the
        // two are equal.
        if (resolver.port) return damaged(where + ": the port is given twice");
        resolver.port = static_cast<std::uint16_t>(port->get<std::int64_t>());
      }
      // Names are compared by their key, not by their raw text. An entry without a name takes part
      // too, under the name custom_resolver gave it.
      if (!names.insert(resolver_name_key(resolver.name)).second)
        return damaged(where + ": the name is given twice");
      file.resolvers.push_back(std::move(resolver));
    } catch (const BadResolver& e) {
      return damaged(where + ": " + e.what());
    }
  }
  return file;
}

ResolversFile read_resolvers_file(const fs::path& path) {
  try {
    if (const std::optional<std::string> text =
            quorcore::platform::read_file(path, MAX_RESOLVERS_FILE_BYTES)) {
      ResolversFile file = parse_resolvers_file(*text);
      // Also set when the text was judged damaged, since both outcomes pass through here.
      file.others_may_write = quorcore::platform::others_may_write(path);
      return file;
    }
    std::error_code error;
    // Reading gave no text, so this tells an absent file from an unreadable one. The link itself
    // is examined: one that points nowhere is something that is there, and is reported as not a
    // regular file.
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) return {};
    return damaged(fs::is_regular_file(fs::status(path, error)) ? "cannot be read"
                                                                : "not a regular file");
  } catch (const std::exception& e) {
    // Becomes a damaged result, so a save moves such a file aside as well.
    return damaged(std::string("cannot be read (") + e.what() + ")");
  }
}

ordered_json resolvers_document(const std::vector<Resolver>& resolvers) {
  ordered_json list = ordered_json::array();
  for (const Resolver& r : resolvers) {
    ordered_json entry{{"name", r.name}, {"ip", r.ip}};
    // Left out rather than written as null: parse_resolvers_file accepts an absent port but
    // refuses a null one, and would then reject the whole file.
    if (r.port) entry["port"] = *r.port;
    list.push_back(std::move(entry));
  }
  ordered_json doc = ordered_json::object();
  doc["resolvers"] = std::move(list);
  return doc;
}

SavedResolvers save_resolvers_file(const fs::path& path, const std::vector<Resolver>& resolvers) {
  // Checked before the disk is touched, so a list that is too long leaves the existing file in
  // place.
  if (resolvers.size() > MAX_FILE_RESOLVERS)
    throw std::length_error("more than " + std::to_string(MAX_FILE_RESOLVERS) + " resolvers");
  SavedResolvers saved{path, std::nullopt};
  if (read_resolvers_file(path).state == ResolversFile::State::damaged) {
    // When no name is free this throws before the rename, and the damaged file stays where it is.
    const fs::path aside = free_damaged_name(path);
    fs::rename(path, aside);
    saved.damaged_kept_as = aside;
  }
  // Whoever may write the file chooses whom every run asks, so it is the
  // user's alone, whatever the old one allowed.
  quorcore::save_json(path, resolvers_document(resolvers), quorcore::Access::owner_only);
  return saved;
}

}  // namespace dns_propagation
