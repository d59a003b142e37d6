/*
 * Starts a program with its input and output redirected, collects what it prints and reports how
 * it ended. The constructor forks and keeps the parent's ends of the pipes or pseudo-terminal.
 * pump is the one place that reads them: it appends to out and err and marks a finished descriptor
 * with -1. read_until, read_err_until and wait are deadline loops around pump, so text gathered by
 * one call stays visible to the next. The destructor kills and reaps a child that wait has not
 * reaped.
 */
#include "tests/e2e/cli/child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace dnsprop_e2e {
namespace {

// Reads errno as it throws, so call it straight after the failing call, before anything else can
// change errno.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, Output output,
             const std::vector<std::string>& env_set, const std::vector<std::string>& env_unset,
             int input) {
  int in_pipe[2] = {-1, -1};
  if (input == PIPED_INPUT && pipe(in_pipe) != 0) fail("pipe");
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int terminal = -1;
  if (output == Output::terminal) {
    if (openpty(&out_pipe[0], &terminal, nullptr, nullptr, nullptr) != 0) fail("openpty");
  } else if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    fail("pipe");
  }
  // Closed before the fork, so neither process holds a read end; the -1 makes pump skip standard
  // output.
  if (output == Output::closed_pipe) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    if (output == Output::terminal) {
      // A process can take a controlling terminal only as the leader of a session that has none,
      // so setsid comes first.
      setsid();
      ioctl(terminal, TIOCSCTTY, 0);
      dup2(terminal, STDOUT_FILENO);
      dup2(terminal, STDERR_FILENO);
    } else {
      dup2(out_pipe[1], STDOUT_FILENO);
      dup2(err_pipe[1], STDERR_FILENO);
    }
    if (input == PIPED_INPUT) {
      dup2(in_pipe[0], STDIN_FILENO);
    } else if (input >= 0) {
      dup2(input, STDIN_FILENO);
    } else {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
    }
    for (const std::string& name : env_unset) unsetenv(name.c_str());
    // putenv keeps the pointer, not a copy; the strings stay alive until execv replaces the
    // process. Setting after unsetting means a name in both lists ends up set.
    for (const std::string& pair : env_set) putenv(const_cast<char*>(pair.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Drops the pipe originals now that copies sit on 0 to 2. If the child kept the write end of
    // its own input pipe, it would never read end of file there.
    closefrom(3);
    execv(args[0], args.data());
    _exit(127);
  }
  if (output == Output::terminal) {
    close(terminal);
  } else {
    // While the parent held a write end, reading would never reach the end and pump would never
    // return false.
    close(out_pipe[1]);
    close(err_pipe[1]);
  }
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  if (input == PIPED_INPUT) {
    close(in_pipe[0]);
    in_fd_ = in_pipe[1];
  }
}

void Child::write_input(const std::string& bytes) {
  std::size_t done = 0;
  while (in_fd_ >= 0 && done < bytes.size()) {
    const ssize_t n = ::write(in_fd_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void Child::close_input() {
  if (in_fd_ >= 0) close(in_fd_);
  // The -1 makes a second call, such as the destructor's, do nothing.
  in_fd_ = -1;
}

int Child::take_output() {
  const int fd = out_fd_;
  out_fd_ = -1;
  return fd;
}

Child::~Child() {
  // Once status_ is set the child has been reaped and its pid may belong to another process, so it
  // must not be signalled.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
  close_input();
}

bool Child::pump(std::chrono::milliseconds limit) {
  pollfd fds[2];
  nfds_t n = 0;
  if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  if (n == 0) return false;
  // A timeout also returns true: false is kept for both descriptors being closed.
  if (poll(fds, n, static_cast<int>(limit.count())) <= 0) return true;
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    char buf[4096];
    const ssize_t got = read(fds[i].fd, buf, sizeof buf);
    std::string& into = fds[i].fd == out_fd_ ? out : err;
    if (got > 0) {
      into.append(buf, static_cast<std::size_t>(got));
    } else {
      // End of a pipe, or EIO from a pseudo-terminal whose last writer left.
      close(fds[i].fd);
      (fds[i].fd == out_fd_ ? out_fd_ : err_fd_) = -1;
    }
  }
  return true;
}

bool Child::read_until(const std::string& text, std::chrono::milliseconds limit) {
  return read_until_in(text, limit, out);
}

bool Child::read_err_until(const std::string& text, std::chrono::milliseconds limit) {
  return read_until_in(text, limit, err);
}

bool Child::read_until_in(const std::string& text, std::chrono::milliseconds limit,
                          const std::string& in) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (in.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !pump(left)) return in.find(text) != std::string::npos;
  }
  return true;
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (!pump(std::min(left, std::chrono::milliseconds(100)))) {
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) {
        status_ = status;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void Child::signal(int signo) const {
  kill(pid_, signo);
}

bool Child::wait_until_catching(int signo, std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  const std::string path = "/proc/" + std::to_string(pid_) + "/status";
  do {
    std::ifstream status(path);
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      // The mask is hexadecimal with signal N at bit N-1: SIGTERM, 15, is bit 14, so a mask of
      // 4000 means it is caught.
      const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
      if ((caught >> (signo - 1)) & 1u) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

Ran run(const std::vector<std::string>& argv) {
  Child child(argv);
  Ran ran;
  ran.status = child.wait(std::chrono::minutes(1));
  ran.out = child.out;
  ran.err = child.err;
  return ran;
}

}  // namespace dnsprop_e2e
