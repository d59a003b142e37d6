/*
 * Picks the data folder by comparing strings alone, without looking at the disk. Paths are first
 * brought to one slash form; the executable's folder is then tested against the build tree,
 * directly and, for a Unix build path, without its drive. Only when both tests fail does the
 * relative data path count.
 */
#include "quorcore/ui/data_dir.h"

#include <algorithm>

namespace quorcore::ui {
namespace {

// Trailing slashes go too, so "C:\build\" becomes "C:/build", but "/" and "C:/" keep theirs
// because it marks the root.
std::string forward_slashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  while (out.size() > 1 && out.back() == '/' && !(out.size() == 3 && out[1] == ':')) out.pop_back();
  return out;
}

bool has_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same(std::string_view a, std::string_view b, bool ignore_case) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ignore_case ? fold(a[i]) != fold(b[i]) : a[i] != b[i]) return false;
  return true;
}

// `path` is `root` or lies under it.
bool under(std::string_view path, std::string_view root, bool ignore_case) {
  if (root.empty() || path.size() < root.size()) return false;
  if (!same(path.substr(0, root.size()), root, ignore_case)) return false;
  // The match must end at a name boundary: "/work/build2" is not under "/work/build". A root such
  // as "/" brings its own slash.
  return path.size() == root.size() || path[root.size()] == '/' || root.back() == '/';
}

}  // namespace

std::string data_dir_for(std::string_view exe_dir, std::string_view build_root,
                         std::string_view source_root, std::string_view data_from_bin) {
  std::string here = forward_slashes(exe_dir);
  const std::string build = forward_slashes(build_root);
  // The path's form, not the platform compiled for, decides whether case is ignored.
  const bool windows = has_drive(here);
  if (under(here, build, windows)) return forward_slashes(source_root);
  // A cross build's Unix paths, seen under Wine on a drive.
  if (windows && !build.empty() && build.front() == '/' &&
      under(std::string_view(here).substr(2), build, false))
    return here.substr(0, 2) + forward_slashes(source_root);
  if (data_from_bin.empty() || data_from_bin == ".") return here;
  return here + "/" + forward_slashes(data_from_bin);
}

}  // namespace quorcore::ui
