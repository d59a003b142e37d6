// An anonymous pipe for the list reader's tests: the test writes, the
// reader under test reads the other end as a platform handle.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace dnsprop_test {

class TestPipe {
 public:
  TestPipe() {
#ifdef _WIN32
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, nullptr, 0)) throw std::runtime_error("CreatePipe");
    read_ = reinterpret_cast<std::intptr_t>(r);
    write_ = reinterpret_cast<std::intptr_t>(w);
#else
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    read_ = fds[0];
    write_ = fds[1];
#endif
  }
  TestPipe(const TestPipe&) = delete;
  TestPipe& operator=(const TestPipe&) = delete;
  ~TestPipe() {
    close_write();
    close(read_);
  }

  // The end a ListInput reads (handle_input).
  std::intptr_t read_end() const {
    return read_;
  }

  void put(std::string_view bytes) {
#ifdef _WIN32
    DWORD n = 0;
    WriteFile(reinterpret_cast<HANDLE>(write_), bytes.data(), static_cast<DWORD>(bytes.size()), &n,
              nullptr);
#else
    while (!bytes.empty()) {
      const ssize_t n = ::write(static_cast<int>(write_), bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
#endif
  }
  // The reader sees the end of the input.
  void close_write() {
    close(write_);
    write_ = -1;
  }

 private:
  static void close(std::intptr_t handle) {
    if (handle == -1) return;
#ifdef _WIN32
    CloseHandle(reinterpret_cast<HANDLE>(handle));
#else
    ::close(static_cast<int>(handle));
#endif
  }

  std::intptr_t read_ = -1, write_ = -1;
};

}  // namespace dnsprop_test
