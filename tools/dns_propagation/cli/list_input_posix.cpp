#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "tools/dns_propagation/cli/list_input.h"

namespace dns_propagation::cli {
namespace {

// Reads a descriptor after poll says it can be, beside a pipe that cancel()
// writes to: a read never starts before there is something to take, so a
// FIFO without a writer, a silent pipe or a terminal can always be left.
class FdInput : public ListInput {
 public:
  FdInput(int fd, bool owned) : fd_(fd), owned_(owned) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
  }
  FdInput(const FdInput&) = delete;
  FdInput& operator=(const FdInput&) = delete;
  ~FdInput() override {
    if (owned_) ::close(fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  Got read(std::span<char> buffer) override {
    while (true) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return failure_of(errno);
      }
      if (fds[1].revents != 0) return Got::cancelled();
      if (fds[0].revents == 0) continue;
      // Readable, closed by its writer (POLLHUP) or broken: the read says
      // which without waiting. A FIFO opened with O_NONBLOCK (open_list_input)
      // reports nothing until a writer comes, on Linux.
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n > 0) return Got::bytes(static_cast<std::size_t>(n));
      if (n == 0) return Got::end();
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return failure_of(errno);
    }
  }

  bool rest(std::chrono::milliseconds pause) override {
    pollfd wake{wake_[0], POLLIN, 0};
    const int ms = static_cast<int>(pause.count());
    while (true) {
      const int r = ::poll(&wake, 1, ms);
      if (r < 0 && errno == EINTR) continue;
      return r == 0;
    }
  }

  void cancel() override {
    // The byte stays unread, so every later poll sees it too. A full pipe
    // has been written to already.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
  }

 private:
  static Got failure_of(int code) { return Got::failed(std::strerror(code)); }

  int fd_;
  bool owned_;
  int wake_[2] = {-1, -1};
};

}  // namespace

std::unique_ptr<ListInput> standard_input() {
  return std::make_unique<FdInput>(STDIN_FILENO, false);
}

std::unique_ptr<ListInput> handle_input(std::intptr_t handle) {
  return std::make_unique<FdInput>(static_cast<int>(handle), false);
}

OpenedInput open_list_input(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait, past any
  // stop request, until a writer opens it too. The reads poll first, so
  // the flag changes nothing else.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {nullptr, "it cannot be opened (" + std::string(std::strerror(errno)) + ")"};
  return {std::make_unique<FdInput>(fd, true), {}};
}

std::thread start_reader_thread(std::function<void()> body) {
  // A new thread starts with its creator's signal mask: blocked here, the
  // stop signals go to the asking thread, which polls the flag they set.
  sigset_t stop_signals, old;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, &old);
  std::thread thread;
  try {
    thread = std::thread(std::move(body));
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return thread;
}

}  // namespace dns_propagation::cli

#endif
