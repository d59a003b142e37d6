// A program run as a child process with its output captured, for driving
// dnsprop from the end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dnsprop_e2e {

class Child {
 public:
  // closed_pipe: standard output is a pipe whose reader is gone before the
  // program starts, so its first write fails with EPIPE.
  enum class Output { pipes, terminal, closed_pipe };

  // Standard input: /dev/null, a pipe that write_input feeds, or (any
  // other value) a descriptor of the caller's, of which the child gets a
  // copy.
  static constexpr int NULL_INPUT = -1;
  static constexpr int PIPED_INPUT = -2;

  // Starts `argv` with `env_set` (NAME=VALUE) added to the environment and
  // `env_unset` removed. With Output::terminal, standard output and error
  // share one pseudo-terminal, read as `out`.
  Child(const std::vector<std::string>& argv, Output output = Output::pipes,
        const std::vector<std::string>& env_set = {},
        const std::vector<std::string>& env_unset = {}, int input = NULL_INPUT);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Stops the child by its pid if it still runs.
  ~Child();

  // Reads until `out` (or `err`) contains `text` or `limit` passes; true
  // when found.
  bool read_until(const std::string& text, std::chrono::milliseconds limit);
  bool read_err_until(const std::string& text, std::chrono::milliseconds limit);
  // With PIPED_INPUT: writes to the child's standard input, and ends it.
  void write_input(const std::string& bytes);
  void close_input();
  // Hands standard output's pipe to the caller (to feed another child),
  // who closes it; it is read no more here.
  int take_output();
  // Reads everything until the child exits or `limit` passes, and returns
  // its exit status; no value when it was still running (it is then killed),
  // or when a signal ended it.
  std::optional<int> wait(std::chrono::milliseconds limit);
  void signal(int signo) const;
  // Waits until the child has a handler for `signo` (its SigCgt in
  // /proc/PID/status), so that a signal sent then tests the handler, not a
  // start-up that a slow machine has not finished; false after `limit`.
  bool wait_until_catching(int signo, std::chrono::milliseconds limit) const;

  std::string out, err;

 private:
  bool pump(std::chrono::milliseconds limit);  // false when nothing is left to read
  bool read_until_in(const std::string& text, std::chrono::milliseconds limit,
                     const std::string& in);
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1, in_fd_ = -1;
  std::optional<int> status_;
};

// The program's output for `argv`: its exit status, standard output and
// standard error, waiting at most a minute.
struct Ran {
  std::optional<int> status;
  std::string out, err;
};
Ran run(const std::vector<std::string>& argv);

}  // namespace dnsprop_e2e
