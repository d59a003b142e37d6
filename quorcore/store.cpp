#include "quorcore/store.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

#include "quorcore/platform_fs.h"

namespace quorcore {
namespace fs = std::filesystem;
namespace {

std::atomic<std::uint64_t> save_counter{0};

fs::path utf8_path(std::string_view s) {
  const std::u8string u8(s.begin(), s.end());
  return fs::path(u8);
}

bool names_one_folder(std::string_view product) {
  if (product.empty() || product == "." || product == "..") return false;
  return product.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Beside the target, so the rename stays within one file system, and unique
// per process and save, so overlapping saves never write the same file.
fs::path temporary_for(const fs::path& path) {
  fs::path tmp = path;
  tmp += "." + std::to_string(platform::process_id()) + "-" +
         std::to_string(save_counter.fetch_add(1)) + ".tmp";
  return tmp;
}

// The file that a save of `path` replaces: `path` itself, or, when it is a
// symbolic link, the end of the chain of links that starts there (which need
// not exist yet). The links stay links, and the new document is renamed into
// place in the target's own folder.
fs::path save_target(const fs::path& path) {
  // As many links as Linux follows in one path before it gives up (ELOOP).
  constexpr int MAX_LINKS = 40;
  fs::path target = path;
  for (int links = 0;; ++links) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(target, error)) || error) return target;
    if (links == MAX_LINKS)
      throw fs::filesystem_error("cannot save through the symbolic link", path,
                                 std::make_error_code(std::errc::too_many_symbolic_link_levels));
    const fs::path next = fs::read_symlink(target);
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
}

}  // namespace

fs::path store_folder(std::string_view product) {
  if (!names_one_folder(product))
    throw std::invalid_argument("a product name must name one folder");
  fs::path base;
  if (auto appdata = platform::appdata())
    base = std::move(*appdata);
  else if (auto home = platform::home_directory())
    base = std::move(*home);
  else
    base = fs::current_path();  // absolute, so a later change of folder cannot move the data
  return base / "Quorvel" / utf8_path(product);
}

fs::path store(std::string_view product) {
  fs::path folder = store_folder(product);
  platform::create_folders(folder);
  return folder;
}

nlohmann::ordered_json load_json(const fs::path& path,
                                 std::optional<nlohmann::ordered_json> fallback) {
  try {
    if (auto text = platform::read_file(path)) return read_json(*text);
  } catch (...) {
    // Loading is best effort by contract: every failure means "use the fallback".
  }
  if (fallback) return std::move(*fallback);
  return nlohmann::ordered_json::object();
}

namespace {

fs::path save_bytes(const fs::path& path, std::string_view text, Access access) {
  const fs::path target = save_target(path);
  if (const fs::path folder = target.parent_path(); !folder.empty())
    platform::create_folders(folder);
  // A name can be taken only by a file that a crashed save left behind under a
  // reused process id; the next number is then free.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path tmp = temporary_for(target);
    if (!platform::create_file_durably(tmp, text, target, access == Access::owner_only)) continue;
    try {
      platform::replace_file(tmp, target);
    } catch (...) {
      std::error_code ignored;
      fs::remove(tmp, ignored);
      throw;
    }
    return path;
  }
  throw std::system_error(std::make_error_code(std::errc::file_exists),
                          "no free temporary file name");
}

}  // namespace

fs::path save_json(const fs::path& path, const nlohmann::ordered_json& data) {
  return save_json(path, data, Access::like_replaced);
}

fs::path save_json(const fs::path& path, const nlohmann::ordered_json& data, Access access) {
  // Render first, so that a value without a JSON form touches no file.
  return save_bytes(path, write_json(data), access);
}

fs::path save_text(const fs::path& path, std::string_view text) {
  return save_bytes(path, text, Access::like_replaced);
}

}  // namespace quorcore
