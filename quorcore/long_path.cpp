#include "quorcore/long_path.h"

#include <vector>

namespace quorcore::platform {
namespace {

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool is_letter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// The components of `rest` with "." dropped and ".." taking the one before
// it away (never the root's), joined by '\'. A trailing separator is kept.
std::wstring cleaned(std::wstring_view rest) {
  std::vector<std::wstring_view> parts;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && is_separator(rest[i])) ++i;
    const std::size_t start = i;
    while (i < rest.size() && !is_separator(rest[i])) ++i;
    const std::wstring_view part = rest.substr(start, i - start);
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::wstring out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += L'\\';
    out += parts[k];
  }
  if (!rest.empty() && is_separator(rest.back()) && !out.empty()) out += L'\\';
  return out;
}

// The end of "server\share" at the start of `unc`, just past the share's
// name; 0 when there is no share.
std::size_t server_share_end(std::wstring_view unc) {
  std::size_t end = 0;
  while (end < unc.size() && !is_separator(unc[end])) ++end;
  if (end == 0 || end == unc.size()) return 0;
  const std::size_t share = ++end;
  while (end < unc.size() && !is_separator(unc[end])) ++end;
  return end > share ? end : 0;
}

}  // namespace

std::size_t root_length(std::wstring_view path) {
  const auto sep_at = [&](std::size_t i) { return i < path.size() && is_separator(path[i]); };
  std::size_t start = 0;
  bool unc = false;
  if (sep_at(0) && sep_at(1) && path.size() > 3 && (path[2] == L'?' || path[2] == L'.') &&
      sep_at(3)) {
    start = 4;
    if (path.substr(4, 4) == L"UNC\\" || path.substr(4, 4) == L"UNC/") {
      start = 8;
      unc = true;
    }
  } else if (sep_at(0) && sep_at(1)) {
    start = 2;
    unc = true;
  }
  if (unc) {
    const std::size_t end = server_share_end(path.substr(start));
    if (end == 0) return 0;
    return start + end + (sep_at(start + end) ? 1 : 0);
  }
  if (path.size() > start + 1 && is_letter(path[start]) && path[start + 1] == L':')
    return sep_at(start + 2) ? start + 3 : 0;
  return 0;
}

std::wstring extended_length_path(std::wstring_view absolute) {
  std::wstring as_is(absolute);
  if (absolute.size() < LONG_PATH_FROM) return as_is;
  // \\?\ and \\.\ (with either separator) are already past the limit.
  if (absolute.size() >= 4 && is_separator(absolute[0]) && is_separator(absolute[1]) &&
      (absolute[2] == L'?' || absolute[2] == L'.') && is_separator(absolute[3]))
    return as_is;
  if (is_letter(absolute[0]) && absolute[1] == L':' && is_separator(absolute[2]))
    return L"\\\\?\\" + std::wstring(absolute.substr(0, 2)) + L'\\' + cleaned(absolute.substr(3));
  if (is_separator(absolute[0]) && is_separator(absolute[1])) {
    // \\server\share\rest: the server and the share stay, ".." stops there.
    const std::wstring_view unc = absolute.substr(2);
    const std::size_t end = server_share_end(unc);
    if (end == 0) return as_is;  // no share: not a path to a file
    std::wstring server_share(unc.substr(0, end));
    for (wchar_t& c : server_share)
      if (c == L'/') c = L'\\';
    return L"\\\\?\\UNC\\" + server_share + L'\\' + cleaned(unc.substr(end));
  }
  return as_is;
}

}  // namespace quorcore::platform
