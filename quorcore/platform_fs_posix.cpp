#ifndef _WIN32

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "quorcore/platform_fs.h"

namespace quorcore::platform {
namespace {

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // close() can report a deferred write error, so a writer must see its result.
  int release_and_close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> appdata() {
  const char* value = std::getenv("APPDATA");
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == ERANGE)
    buf.resize(buf.size() * 2);
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::uint64_t process_id() {
  return static_cast<std::uint64_t>(::getpid());
}

std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t limit) {
  // O_NONBLOCK so that a FIFO at the path cannot hang the caller; only
  // regular files are read.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // One byte past the limit is enough to tell that the file holds more.
  const std::size_t most = limit == SIZE_MAX ? limit : limit + 1;
  std::string out;
  out.reserve(std::min(static_cast<std::size_t>(st.st_size), most));
  char chunk[65536];
  while (out.size() < most) {
    const ssize_t n = ::read(fd.get(), chunk, std::min(sizeof chunk, most - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  return read_file(path, SIZE_MAX);
}

bool others_may_write(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool create_file_durably(const std::filesystem::path& path, std::string_view bytes,
                         const std::filesystem::path& replacing, bool owner_only) {
  // A document often holds what is nobody else's business; one that exists
  // keeps whatever its owner made of it, unless it is to be the owner's alone.
  struct stat old {};
  if (owner_only) old.st_mode = S_IFREG | S_IRUSR | S_IWUSR;
  const bool keep = owner_only || (::stat(replacing.c_str(), &old) == 0 && S_ISREG(old.st_mode));
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    if (errno == EEXIST) return false;
    throw_errno("cannot create the temporary file");
  }
  const char* failed = nullptr;
  if (keep && ::fchmod(fd.get(), old.st_mode & 0777) != 0)
    failed = "cannot set the temporary file's permissions";
  else if (!write_all(fd.get(), bytes))
    failed = "cannot write the temporary file";
  else if (::fsync(fd.get()) != 0)
    failed = "cannot flush the temporary file to disk";
  else if (fd.release_and_close() != 0)
    failed = "cannot close the temporary file";
  if (failed != nullptr) {
    const int err = errno;
    ::unlink(path.c_str());
    throw std::system_error(err, std::generic_category(), failed);
  }
  return true;
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throw_errno("cannot replace the document");
  // Make the rename itself durable too. The new document is already in place
  // for every reader, so a failure here is not worth undoing the save for.
  std::filesystem::path folder = to.parent_path();
  if (folder.empty()) folder = ".";
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

void create_folders(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
}

}  // namespace quorcore::platform

#endif
