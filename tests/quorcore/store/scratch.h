// Test-side helpers: a scratch folder removed afterwards, and guards that put
// an environment variable or the current folder back as they were.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace store_test {

namespace fs = std::filesystem;

class ScratchDir {
 public:
  // Draws random names until one is new. create_directory returns false for a folder that already
  // exists, so two test processes never share one; other errors throw and end the loop.
  ScratchDir() {
    std::random_device rd;
    for (;;) {
      path_ = fs::temp_directory_path() / ("store-tests-" + std::to_string(rd()));
      if (fs::create_directory(path_)) break;
    }
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    // Passing an error_code keeps remove_all from throwing out of a destructor; a folder that
    // can't be removed is left behind silently.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / name; }

 private:
  fs::path path_;
};

#ifndef _WIN32
class EnvVar {
 public:
  // nullopt unsets the variable.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // the change.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;
  ~EnvVar() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};
#endif

class CurrentDir {
 public:
  // old_ is filled before the body moves away. Declare this guard after its ScratchDir, so that it
  // is destroyed first and leaves the folder before the folder is removed.
  explicit CurrentDir(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  CurrentDir(const CurrentDir&) = delete;
  CurrentDir& operator=(const CurrentDir&) = delete;
  ~CurrentDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// A file that can't be opened reads as an empty string.
inline std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& p, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the caller goes on.
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir))
    out.insert(entry.path().filename().string());
  return out;
}

}  // namespace store_test
