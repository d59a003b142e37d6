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
#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "quorcore/long_path.h"
#include "quorcore/platform_fs.h"
#include "quorcore/write_access.h"

namespace quorcore::platform {
namespace {

// What the file functions below are given: the full path, prefixed with
// \\?\ once it is long enough to need it (long_path.h).
std::wstring win32_path(const std::filesystem::path& path) {
  std::error_code ignored;
  const std::filesystem::path full = std::filesystem::absolute(path, ignored);
  return extended_length_path((full.empty() ? path : full).wstring());
}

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

// A rename over `to` with POSIX semantics: it succeeds while other handles
// hold `to` open, as long as they share delete (load_json's reader does), and
// those handles keep reading the replaced document. MoveFileExW cannot do
// that: it fails with ERROR_ACCESS_DENIED while any handle to the target is
// open. FileRenameInfoEx with FILE_RENAME_FLAG_POSIX_SEMANTICS came with
// Windows 10 version 1607 and needs a file system that has it (NTFS does):
// https://learn.microsoft.com/windows-hardware/drivers/ddi/ntifs/ns-ntifs-_file_rename_information
// ("allow replacing a file even if there are existing handles to it").
// False, with `from` untouched, wherever it is not available (older
// Windows, FAT, Wine), so the caller falls back to MoveFileExW. Nothing of
// MOVEFILE_WRITE_THROUGH is lost: it matters only for a move that copies
// across volumes, and this one stays in its folder.
bool rename_over_open_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The value Windows gives FileRenameInfoEx in FILE_INFO_BY_HANDLE_CLASS;
  // MinGW-w64 10's minwinbase.h hides the name behind a version test that no
  // _WIN32_WINNT value passes.
  // https://learn.microsoft.com/windows/win32/api/minwinbase/ne-minwinbase-file_info_by_handle_class
  constexpr auto RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  const std::wstring target = win32_path(to);
  const std::size_t name_bytes = target.size() * sizeof(wchar_t);
  if (name_bytes > std::numeric_limits<DWORD>::max() / 2) return false;
  // FILE_RENAME_INFO ends in a one-character array that the name runs on
  // from, NUL included.
  std::vector<unsigned char> storage(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, target.c_str(), name_bytes + sizeof(wchar_t));

  Handle h(::CreateFileW(win32_path(from).c_str(), DELETE | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return false;
  return ::SetFileInformationByHandle(h.get(), RENAME_INFO_EX, info,
                                      static_cast<DWORD>(storage.size())) != 0;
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

std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t limit) {
  // Share delete as well, so that a save running at the same time can still
  // rename its new document over this one.
  Handle h(::CreateFileW(win32_path(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid() || ::GetFileType(h.get()) != FILE_TYPE_DISK) return std::nullopt;
  // One byte past the limit is enough to tell that the file holds more.
  const std::size_t most = limit == SIZE_MAX ? limit : limit + 1;
  std::string out;
  char chunk[65536];
  while (out.size() < most) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min(sizeof chunk, most - out.size()));
    if (!::ReadFile(h.get(), chunk, want, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    out.append(chunk, n);
  }
  return out;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  return read_file(path, SIZE_MAX);
}

namespace {

bool is_anyone(PSID sid) {
  for (const WELL_KNOWN_SID_TYPE type :
       {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid}) {
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    if (::CreateWellKnownSid(type, nullptr, known, &size) && ::EqualSid(sid, known)) return true;
  }
  return false;
}

// The entries of `dacl` as lets_anyone_write reads them.
std::vector<AccessEntry> entries_of(PACL dacl) {
  std::vector<AccessEntry> out;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    AccessEntry e;
    e.inherit_only = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      e.kind = AccessEntry::Kind::allow;
      e.mask = allowed->Mask;
      e.anyone = is_anyone(const_cast<DWORD*>(&allowed->SidStart));
    } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      const auto* denied = static_cast<ACCESS_DENIED_ACE*>(ace);
      e.kind = AccessEntry::Kind::deny;
      e.mask = denied->Mask;
      e.anyone = is_anyone(const_cast<DWORD*>(&denied->SidStart));
    }
    out.push_back(e);
  }
  return out;
}

}  // namespace

bool others_may_write(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  // "If a DACL is NULL, the system grants full access to everyone"
  // (https://learn.microsoft.com/windows/win32/secauthz/null-dacls-and-empty-dacls).
  bool open = dacl == nullptr;
  if (!open) {
    const std::vector<AccessEntry> entries = entries_of(dacl);
    open = lets_anyone_write(entries);
  }
  ::LocalFree(descriptor);
  return open;
}

bool create_file_durably(const std::filesystem::path& path, std::string_view bytes,
                         const std::filesystem::path& /*replacing*/, bool /*owner_only*/) {
  const std::wstring name = win32_path(path);
  Handle h(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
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
    ::DeleteFileW(name.c_str());
    throw std::system_error(static_cast<int>(err), std::system_category(), failed);
  }
  return true;
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::wstring source = win32_path(from);
  const std::wstring target = win32_path(to);
  // Virus scanners and indexers open fresh files for a moment; a short retry
  // rides that out instead of failing the save.
  for (int attempt = 0;; ++attempt) {
    if (rename_over_open_file(from, to)) return;
    if (::MoveFileExW(source.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return;
    const DWORD err = ::GetLastError();
    if (attempt >= 20 || (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION)) break;
    ::Sleep(10);
  }
  throw_last_error("cannot replace the document");
}

// Folder by folder from the root, each through the prefixed path, since
// std::filesystem::create_directories goes through the C runtime's _wmkdir
// and stops at 248 characters.
void create_folders(const std::filesystem::path& folder) {
  const std::wstring full = win32_path(folder);
  const std::size_t root = root_length(full);
  for (std::size_t at = root; at <= full.size(); ++at) {
    if (at < full.size() && full[at] != L'\\' && full[at] != L'/') continue;
    const std::wstring step = full.substr(0, at);
    if (step.size() <= root || ::CreateDirectoryW(step.c_str(), nullptr)) continue;
    const DWORD err = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(step.c_str());
    if (err == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      continue;
    // A drive or share root refuses creation with access denied, and exists.
    if (err == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      continue;
    throw std::filesystem::filesystem_error(
        "cannot create the folder", folder,
        std::error_code(static_cast<int>(err), std::system_category()));
  }
}

}  // namespace quorcore::platform

#endif
