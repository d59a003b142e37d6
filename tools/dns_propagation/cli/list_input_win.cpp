#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "tools/dns_propagation/cli/list_input.h"

namespace dns_propagation::cli {
namespace {

// How often a pipe or a console with nothing to take is looked at again.
// Neither can be waited on together with an event in a way that leaves a
// read that cannot block: an anonymous pipe is never signalled, and a
// console is signalled by any key, long before a line is there.
constexpr DWORD IDLE_LOOK_MS = 10;

// The system's text for `code`, as UTF-8 ("Access is denied.").
std::string error_text(DWORD code) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length == 0 || message == nullptr) return "Windows error " + std::to_string(code);
  const int size = WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length), nullptr, 0,
                                       nullptr, nullptr);
  std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length), text.data(), size, nullptr,
                      nullptr);
  LocalFree(message);
  // FormatMessage ends its text with a line break.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

// Reads a file, a pipe or a console, each the way that never blocks where
// cancel() could not end the wait: a file's reads return at once; a pipe
// is read only once PeekNamedPipe says bytes are there; a console only
// once a whole line is ("Console Handles": a read in line mode returns when
// Enter is pressed,
// https://learn.microsoft.com/windows/console/console-handles).
class HandleInput : public ListInput {
 public:
  HandleInput(HANDLE handle, bool owned)
      : handle_(handle), owned_(owned), cancel_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (cancel_ == nullptr)
      throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                              "cannot make an event");
    type_ = GetFileType(handle_);
  }
  HandleInput(const HandleInput&) = delete;
  HandleInput& operator=(const HandleInput&) = delete;
  ~HandleInput() override {
    if (owned_) CloseHandle(handle_);
    CloseHandle(cancel_);
  }

  Got read(std::span<char> buffer) override {
    const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1U << 20));
    while (true) {
      if (cancelled()) return Got::cancelled();
      if (type_ == FILE_TYPE_PIPE) {
        DWORD ready = 0;
        if (!PeekNamedPipe(handle_, nullptr, 0, nullptr, &ready, nullptr)) return ended();
        if (ready == 0) {
          WaitForSingleObject(cancel_, IDLE_LOOK_MS);
          continue;
        }
        return read_now(buffer.data(), std::min(size, ready));
      }
      if (type_ == FILE_TYPE_CHAR && is_console()) {
        if (!line_ready()) {
          WaitForSingleObject(cancel_, IDLE_LOOK_MS);
          continue;
        }
      }
      return read_now(buffer.data(), size);
    }
  }

  bool rest(std::chrono::milliseconds pause) override {
    return WaitForSingleObject(cancel_, static_cast<DWORD>(pause.count())) == WAIT_TIMEOUT;
  }

  void cancel() override { SetEvent(cancel_); }

 private:
  bool cancelled() const { return WaitForSingleObject(cancel_, 0) == WAIT_OBJECT_0; }

  bool is_console() const {
    DWORD mode = 0;
    return GetConsoleMode(handle_, &mode) != 0;
  }

  // A pipe whose writer has gone has ended; any other failure is one.
  static Got ended() {
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return Got::end();
    return Got::failed(error_text(code));
  }

  Got read_now(char* into, DWORD size) {
    DWORD n = 0;
    if (!ReadFile(handle_, into, size, &n, nullptr)) {
      // Ctrl-C at a console read gives ERROR_OPERATION_ABORTED: the stop
      // request it made is seen by the asking thread.
      if (GetLastError() == ERROR_OPERATION_ABORTED) return Got::cancelled();
      return ended();
    }
    if (n == 0) return Got::end();
    return Got::bytes(n);
  }

  bool line_ready() const {
    DWORD mode = 0, count = 0;
    if (!GetConsoleMode(handle_, &mode) || !GetNumberOfConsoleInputEvents(handle_, &count))
      return true;  // let the read say what is wrong
    if (count == 0) return false;
    std::vector<INPUT_RECORD> records(count);
    DWORD seen = 0;
    if (!PeekConsoleInputW(handle_, records.data(), count, &seen)) return true;
    std::vector<ConsoleKey> keys;
    for (DWORD i = 0; i < seen; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      keys.push_back(
          {key.bKeyDown != 0, key.wVirtualKeyCode == VK_RETURN, key.uChar.UnicodeChar != 0});
    }
    return console_line_ready(keys, (mode & ENABLE_LINE_INPUT) != 0);
  }

  HANDLE handle_;
  bool owned_;
  HANDLE cancel_;
  DWORD type_ = FILE_TYPE_UNKNOWN;
};

}  // namespace

std::unique_ptr<ListInput> standard_input() {
  return std::make_unique<HandleInput>(GetStdHandle(STD_INPUT_HANDLE), false);
}

std::unique_ptr<ListInput> handle_input(std::intptr_t handle) {
  return std::make_unique<HandleInput>(reinterpret_cast<HANDLE>(handle), false);
}

OpenedInput open_list_input(const std::filesystem::path& path) {
  // A named pipe without a free instance fails at once rather than wait.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return {nullptr, "it cannot be opened (" + error_text(GetLastError()) + ")"};
  return {std::make_unique<HandleInput>(handle, true), {}};
}

// Windows has no signals to keep off a thread: Ctrl-C comes to a handler
// thread of its own (terminal_win.cpp).
std::thread start_reader_thread(std::function<void()> body) {
  return std::thread(std::move(body));
}

}  // namespace dns_propagation::cli

#endif
