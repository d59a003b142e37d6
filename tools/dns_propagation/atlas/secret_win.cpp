#ifdef _WIN32

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "tools/dns_propagation/atlas/secret.h"

namespace dns_propagation::atlas {
namespace {

struct LocalFree_ {
  void operator()(void* p) const { LocalFree(p); }
};

// The running user's SID, read from the process token (GetTokenInformation,
// TokenUser); an empty buffer when it cannot be had.
std::vector<unsigned char> running_user() {
  HANDLE token = nullptr;
  std::vector<unsigned char> buffer;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return buffer;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buffer.resize(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    buffer.clear();
  CloseHandle(token);
  return buffer;
}

AccessEntry::Who who_is(PSID sid, PSID owner, PSID user) {
  using Who = AccessEntry::Who;
  if ((owner != nullptr && EqualSid(sid, owner)) || (user != nullptr && EqualSid(sid, user)) ||
      IsWellKnownSid(sid, WinCreatorOwnerSid))
    return Who::owner;
  if (IsWellKnownSid(sid, WinLocalSystemSid)) return Who::system;
  if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return Who::administrators;
  if (IsWellKnownSid(sid, WinWorldSid)) return Who::everyone;
  if (IsWellKnownSid(sid, WinBuiltinUsersSid)) return Who::users;
  if (IsWellKnownSid(sid, WinAuthenticatedUserSid)) return Who::authenticated;
  if (IsWellKnownSid(sid, WinBuiltinGuestsSid)) return Who::guests;
  if (IsWellKnownSid(sid, WinAnonymousSid)) return Who::anonymous;
  return Who::other;
}

}  // namespace

// GetNamedSecurityInfoW gives the file's owner and DACL; each ACE's type and
// mask say who may do what (learn.microsoft.com, "How DACLs Control Access to
// an Object"). Only allow and deny entries for the file itself are read;
// object-specific and callback entries, which files do not carry, count as
// others.
std::optional<std::string> key_file_exposure(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    if (error) throw KeyError("cannot read the key file " + path.string() + ": " + error.message());
    return "not a regular file";
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                             &owner, nullptr, &dacl, nullptr, &descriptor);
  if (status != ERROR_SUCCESS)
    throw KeyError("cannot read the permissions of the key file " + path.string() + " (error " +
                   std::to_string(status) + ")");
  const std::unique_ptr<void, LocalFree_> held(descriptor);
  std::vector<unsigned char> user_buffer = running_user();
  const PSID user =
      user_buffer.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user_buffer.data())->User.Sid;
  std::vector<AccessEntry> entries;
  if (dacl != nullptr) {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (!GetAce(dacl, i, &ace)) continue;
      const auto* header = static_cast<const ACE_HEADER*>(ace);
      if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
      if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        entries.push_back(
            access_entry(who_is(&allowed->SidStart, owner, user), true, allowed->Mask));
      } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
        auto* denied = static_cast<ACCESS_DENIED_ACE*>(ace);
        entries.push_back(
            access_entry(who_is(&denied->SidStart, owner, user), false, denied->Mask));
      } else {
        entries.push_back({AccessEntry::Who::other, true, true, true});
      }
    }
  }
  return acl_exposure(dacl != nullptr, entries);
}

}  // namespace dns_propagation::atlas

#endif
