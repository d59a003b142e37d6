// Paths of any length for the Win32 file functions. Without the manifest's
// longPathAware and the machine's LongPathsEnabled policy, both of which a
// user may lack, those functions refuse a path of MAX_PATH (260) characters
// or more, and CreateDirectoryW one of 248 or more; the \\?\ prefix lifts the
// limit to about 32,767 everywhere, but also turns off the system's own
// clean-up of the path, which is then done here.
// https://learn.microsoft.com/windows/win32/fileio/maximum-file-path-limitation
#pragma once

#include <string>
#include <string_view>

namespace quorcore::platform {

// The length from which a path takes the prefix: CreateDirectoryW's limit,
// MAX_PATH less room for an 8.3 file name.
inline constexpr std::size_t LONG_PATH_FROM = 248;

// `absolute` (a full path, as GetFullPathNameW gives it) in a form the file
// functions take at any length: as it is when shorter than LONG_PATH_FROM or
// already in the \\?\ or \\.\ form; otherwise "\\?\C:\..." for a drive
// path and "\\?\UNC\server\share\..." for a network path, with '/' made
// '\', repeated separators, "." and ".." resolved as the system would. A
// relative or drive-relative path is returned as it is. Pure, so it is
// tested on any platform.
std::wstring extended_length_path(std::wstring_view absolute);

// The characters of `path` that name its root, separator included: 3 for
// "C:\", 7 for "\\?\C:\", up to the share's separator for
// "\\server\share\" and "\\?\UNC\server\share\"; 0 for a relative path. The
// folders that a path names begin after it.
std::size_t root_length(std::wstring_view path);

}  // namespace quorcore::platform
