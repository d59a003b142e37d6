#ifndef _WIN32

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "tools/dns_propagation/cli/terminal.h"

namespace dns_propagation::cli {
namespace {

volatile std::sig_atomic_t stop_flag = 0;

extern "C" void on_stop_signal(int) {
  stop_flag = 1;
}

}  // namespace

void prepare_console() {
  ::signal(SIGPIPE, SIG_IGN);
}

void use_utf8_output(bool) {}

bool output_closed() {
  if (errno == EPIPE) return true;
  // errno may have moved on since the write; a pipe or socket whose reader
  // has gone still says so.
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

bool is_terminal(Stream stream) {
  return isatty(stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

std::optional<std::size_t> terminal_columns(Stream stream) {
  winsize size = {};
  const int fd = stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO;
  // A terminal that does not know its size says 0.
  if (isatty(fd) != 1 || ::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
    return std::nullopt;
  return size.ws_col;
}

bool enable_ansi(Stream) {
  return true;
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

void catch_interrupts() {
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // The flag is polled every STOP_POLL by whatever waits (the scheduler,
  // the wait between lookups, the wait for a list's next line), and the run
  // ends with what it finished, dropping the questions still out. No
  // SA_RESTART, so a write to a reader that does not read gives up too.
  // SA_RESETHAND, so a second Ctrl-C is not caught and ends the program at once.
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool stop_requested() {
  return stop_flag != 0;
}

std::string clock_text(std::chrono::system_clock::time_point when) {
  const std::time_t now = std::chrono::system_clock::to_time_t(when);
  std::tm local = {};
  localtime_r(&now, &local);
  char buf[16];
  return std::string(buf, std::strftime(buf, sizeof buf, "%H:%M:%S", &local));
}

std::string clock_text() {
  return clock_text(std::chrono::system_clock::now());
}

std::string date_time_text(std::chrono::system_clock::time_point when) {
  const std::time_t now = std::chrono::system_clock::to_time_t(when);
  std::tm local = {};
  localtime_r(&now, &local);
  char buf[32];
  return std::string(buf, std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local));
}

}  // namespace dns_propagation::cli

#endif
