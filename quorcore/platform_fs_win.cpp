#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// windows.h first: the shell headers use its macros.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <algorithm>
#include <limits>
#include <system_error>

#include "quorcore/platform_fs.h"

namespace quorcore::platform {
namespace {

[[noreturn]] void throw_last_error(const char* what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  BOOL release_and_close() {
    const BOOL ok = ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

std::optional<std::wstring> environment(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);  // n counts the terminating NUL when the buffer was short
  }
}

bool write_all(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(
        std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max() / 2));
    DWORD written = 0;
    if (!::WriteFile(h, bytes.data(), want, &written, nullptr)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> appdata() {
  auto value = environment(L"APPDATA");
  if (!value || value->empty()) return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> home_directory() {
  if (auto profile = environment(L"USERPROFILE"); profile && !profile->empty())
    return std::filesystem::path(*profile);
  PWSTR folder = nullptr;
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &folder)) &&
      folder != nullptr && *folder != L'\0')
    out = std::filesystem::path(folder);
  ::CoTaskMemFree(folder);
  return out;
}

std::uint64_t process_id() {
  return ::GetCurrentProcessId();
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  // Share delete as well, so that a save running at the same time can still
  // rename its new document over this one.
  Handle h(::CreateFileW(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid() || ::GetFileType(h.get()) != FILE_TYPE_DISK) return std::nullopt;
  std::string out;
  char chunk[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h.get(), chunk, sizeof chunk, &n, nullptr)) return std::nullopt;
    if (n == 0) return out;
    out.append(chunk, n);
  }
}

bool create_file_durably(const std::filesystem::path& path, std::string_view bytes,
                         const std::filesystem::path& /*replacing*/) {
  Handle h(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
  if (!h.valid()) {
    if (::GetLastError() == ERROR_FILE_EXISTS) return false;
    throw_last_error("cannot create the temporary file");
  }
  const char* failed = nullptr;
  if (!write_all(h.get(), bytes))
    failed = "cannot write the temporary file";
  else if (!::FlushFileBuffers(h.get()))
    failed = "cannot flush the temporary file to disk";
  else if (!h.release_and_close())
    failed = "cannot close the temporary file";
  if (failed != nullptr) {
    const DWORD err = ::GetLastError();
    if (h.valid()) h.release_and_close();
    ::DeleteFileW(path.c_str());
    throw std::system_error(static_cast<int>(err), std::system_category(), failed);
  }
  return true;
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Virus scanners and indexers open fresh files for a moment; a short retry
  // rides that out instead of failing the save.
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return;
    const DWORD err = ::GetLastError();
    if (attempt >= 20 || (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION)) break;
    ::Sleep(10);
  }
  throw_last_error("cannot replace the document");
}

}  // namespace quorcore::platform

#endif
