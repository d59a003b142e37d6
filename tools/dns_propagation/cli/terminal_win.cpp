#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <io.h>
#include <shellapi.h>
#include <stdio.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <ctime>

#include "tools/dns_propagation/cli/terminal.h"

namespace dns_propagation::cli {
namespace {

std::atomic<bool> stop_flag{false};

DWORD handle_id(Stream stream) {
  return stream == Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
}

// The console calls this on a thread of its own.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (stop_flag.exchange(true)) return FALSE;  // the second Ctrl-C ends the program
  return TRUE;
}

std::string to_utf8(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

}  // namespace

// The code page belongs to the console, not to this process: give back the
// one the user had when the program ends.
void prepare_console() {
  static UINT previous = 0;
  previous = GetConsoleOutputCP();
  if (previous == 0 || previous == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  std::atexit([] { SetConsoleOutputCP(previous); });
}

bool is_terminal(Stream stream) {
  return _isatty(_fileno(stream == Stream::out ? stdout : stderr)) != 0;
}

bool enable_ansi(Stream stream) {
  const HANDLE handle = GetStdHandle(handle_id(stream));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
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

}  // namespace dns_propagation::cli

#endif
