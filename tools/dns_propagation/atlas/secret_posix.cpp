/*
 * Judges the key file on POSIX systems by its type, then by its permission bits through
 * mode_exposure(); stat() follows symbolic links, so the target is what counts.
 */
#ifndef _WIN32

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tools/dns_propagation/atlas/secret.h"

namespace dns_propagation::atlas {

std::optional<std::string> key_file_exposure(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw KeyError("cannot read the key file " + path.string() + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  return mode_exposure(static_cast<std::uint32_t>(st.st_mode));
}

}  // namespace dns_propagation::atlas

#endif
