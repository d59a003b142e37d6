#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>

#include "tools/dns_propagation/cli/console_writer.h"
#include "tools/dns_propagation/cli/output_encoding.h"
#include "tools/dns_propagation/cli/terminal.h"

namespace dns_propagation::cli {
namespace {

std::atomic<bool> stop_flag{false};
std::atomic<bool> utf8_asked{false};

// The modes that enable_ansi changed, to be put back when the program ends:
// a console is shared with the shell that started the program, and the
// shell's own output should not inherit them.
class ConsoleModes {
 public:
  ConsoleModes(const ConsoleModes&) = delete;
  ConsoleModes& operator=(const ConsoleModes&) = delete;
  static ConsoleModes& instance() {
    static ConsoleModes modes;
    return modes;
  }
  void remember(HANDLE handle, DWORD mode) {
    for (Saved& s : saved_) {
      if (s.handle == handle) return;
      if (s.handle == nullptr) {
        s.mode = mode;
        s.handle = handle;
        return;
      }
    }
  }
  // Also called on the console's own thread, for the Ctrl-C that ends the
  // program.
  void restore() {
    for (Saved& s : saved_) {
      if (s.handle != nullptr) SetConsoleMode(s.handle, s.mode);
    }
  }

 private:
  ConsoleModes() = default;
  ~ConsoleModes() { restore(); }
  struct Saved {
    HANDLE handle = nullptr;
    DWORD mode = 0;
  };
  Saved saved_[2];
};

DWORD handle_id(Stream stream) {
  return stream == Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
}

ConsoleEvent event_of(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return ConsoleEvent::ctrl_c;
    case CTRL_BREAK_EVENT:
      return ConsoleEvent::ctrl_break;
    case CTRL_CLOSE_EVENT:
      return ConsoleEvent::close;
    case CTRL_LOGOFF_EVENT:
      return ConsoleEvent::logoff;
    case CTRL_SHUTDOWN_EVENT:
      return ConsoleEvent::shutdown;
    default:
      return ConsoleEvent::other;
  }
}

// The console calls this on a thread of its own. Returning FALSE passes the
// event to the default handler, which ends the program. For a closing
// console the program ends when this returns, whatever it returns, so it
// waits while the run finishes its lines; main's return ends the process
// and this thread with it ("HandlerRoutine callback function":
// https://learn.microsoft.com/windows/console/handlerroutine).
BOOL WINAPI on_console_event(DWORD event) {
  const bool stopping = stop_flag.exchange(true);
  switch (console_action(event_of(event), stopping)) {
    case ConsoleAction::stop:
      return TRUE;
    case ConsoleAction::end_now:
      // The second Ctrl-C ends the program through the default handler,
      // which runs no destructor.
      if (stopping) ConsoleModes::instance().restore();
      return FALSE;
    case ConsoleAction::stop_and_hold:
      Sleep(static_cast<DWORD>(CLOSE_GRACE.count()));
      return TRUE;
  }
  return FALSE;
}

std::string to_utf8(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// WriteConsoleW in slices (a console write has a size limit), never cutting
// a surrogate pair in two.
bool write_console(HANDLE handle, std::u16string_view text) {
  constexpr std::size_t SLICE = 8192;
  while (!text.empty()) {
    std::size_t n = std::min(text.size(), SLICE);
    if (n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    DWORD written = 0;
    if (!WriteConsoleW(handle, text.data(), static_cast<DWORD>(n), &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(std::min<std::size_t>(written, text.size()));
  }
  return true;
}

bool write_file(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = static_cast<DWORD>(
        std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max() / 2));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), n, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// A console reads the bytes written to it in its own code page, which is
// rarely UTF-8, so text for a console goes out as UTF-16 through
// WriteConsoleW; WriteConsole fails on a redirected handle, which takes
// WriteFile instead ("If the handle is a console handle, call WriteConsole.
// If the handle is not a console handle, the output is redirected and you
// should call WriteFile":
// https://learn.microsoft.com/windows/console/writeconsole). A pipe gets
// the console's code page, or UTF-8 (output_encoding.h), asked at each
// write since --utf8 is read after the streams are made. Colour sequences
// pass through unchanged; a console with virtual terminal processing on
// draws them (enable_ansi).
std::unique_ptr<ConsoleWriter> writer_for(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return nullptr;
  if (is_console(handle)) {
    return std::make_unique<ConsoleWriter>(ConsoleWriter::WriteWide(
        [handle](std::u16string_view text) { return write_console(handle, text); }));
  }
  if (GetFileType(handle) == FILE_TYPE_PIPE) {
    return std::make_unique<ConsoleWriter>(
        ConsoleWriter::WriteWide([handle](std::u16string_view text) {
          const OutputChoice choice =
              choose_output(OutputKind::pipe, GetConsoleOutputCP(), utf8_asked.load());
          return write_file(
              handle, to_code_page(text, choice.form == OutputForm::code_page ? choice.code_page
                                                                              : UTF8_CODE_PAGE));
        }));
  }
  return std::make_unique<ConsoleWriter>(ConsoleWriter::WriteBytes(
      [handle](std::string_view bytes) { return write_file(handle, bytes); }));
}

// std::cout and std::cerr write through the writers from prepare_console
// until the end of main, then get their own buffers back, flushed, before
// the library flushes them one last time.
class StandardStreams {
 public:
  StandardStreams()
      : out_(writer_for(STD_OUTPUT_HANDLE)),
        err_(writer_for(STD_ERROR_HANDLE)),
        old_out_(out_ ? std::cout.rdbuf(out_.get()) : nullptr),
        old_err_(err_ ? std::cerr.rdbuf(err_.get()) : nullptr) {}
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;
  ~StandardStreams() {
    std::cout.flush();
    std::cerr.flush();
    if (old_out_) std::cout.rdbuf(old_out_);
    if (old_err_) std::cerr.rdbuf(old_err_);
  }

 private:
  std::unique_ptr<ConsoleWriter> out_, err_;
  std::streambuf* old_out_;
  std::streambuf* old_err_;
};

}  // namespace

void prepare_console() {
  // Before the streams, so that the modes are put back after their last
  // write.
  ConsoleModes::instance();
  _setmode(_fileno(stdin), _O_BINARY);
  static StandardStreams streams;
}

void use_utf8_output(bool utf8) {
  utf8_asked.store(utf8);
}

bool output_closed() {
  // The C runtime reports a write to a pipe whose reader has gone as EPIPE;
  // Win32 as ERROR_NO_DATA ("the pipe is being closed").
  const DWORD last = GetLastError();
  return errno == EPIPE || last == ERROR_NO_DATA || last == ERROR_BROKEN_PIPE;
}

bool is_terminal(Stream stream) {
  return is_console(GetStdHandle(handle_id(stream)));
}

// The console window's width, not its screen buffer's, which may be far
// wider: srWindow of CONSOLE_SCREEN_BUFFER_INFO
// (https://learn.microsoft.com/en-us/windows/console/console-screen-buffer-info-str).
std::optional<std::size_t> terminal_columns(Stream stream) {
  const HANDLE handle = GetStdHandle(handle_id(stream));
  CONSOLE_SCREEN_BUFFER_INFO info = {};
  if (!is_console(handle) || !GetConsoleScreenBufferInfo(handle, &info)) return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return static_cast<std::size_t>(columns);
}

bool enable_ansi(Stream stream) {
  const HANDLE handle = GetStdHandle(handle_id(stream));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  if (!SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  ConsoleModes::instance().remember(handle, mode);
  return true;
}

// argv is in the ANSI code page, which cannot hold every domain a user
// types (an internationalised name, say); the wide command line can.
std::vector<std::string> arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
    return out;
  }
  for (int i = 1; i < count; ++i) out.push_back(to_utf8(wide[i]));
  LocalFree(wide);
  return out;
}

void catch_interrupts() {
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool stop_requested() {
  return stop_flag.load();
}

std::string clock_text(std::chrono::system_clock::time_point when) {
  const std::time_t now = std::chrono::system_clock::to_time_t(when);
  std::tm local = {};
  localtime_s(&local, &now);
  char buf[16];
  return std::string(buf, std::strftime(buf, sizeof buf, "%H:%M:%S", &local));
}

std::string clock_text() {
  return clock_text(std::chrono::system_clock::now());
}

std::string date_time_text(std::chrono::system_clock::time_point when) {
  const std::time_t now = std::chrono::system_clock::to_time_t(when);
  std::tm local = {};
  localtime_s(&local, &now);
  char buf[32];
  return std::string(buf, std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local));
}

}  // namespace dns_propagation::cli

#endif
