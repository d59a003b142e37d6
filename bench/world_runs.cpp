/*
 * Runs programs as child processes and measures their wall time, exit status and peak memory.
 * Single runs share one helper; capturing hands it a temporary file as standard output and reads
 * that back once the child has ended. The parallel run starts its children before it waits for the
 * first. A result starts out as failed and is filled in as steps succeed.
 */
#include "bench/world_runs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

namespace bench {

const std::vector<std::string> WORLD_ROSTER = {
    "1.1.1.1",      "8.8.8.8",    "9.9.9.9",   "208.67.222.222", "94.140.14.14", "4.2.2.2",
    "84.200.69.80", "8.26.56.26", "10.53.0.1", "10.53.0.2",      "10.53.0.3"};

namespace {

// `program` with `args`; its output into `out_fd` when that is not -1.
ProcessRun run_into(const char* program, const std::vector<std::string>& args, int out_fd) {
  using Clock = std::chrono::steady_clock;
  // Built before fork(), so the child has only system calls to make; the pointers lead into
  // `program` and `args`, which outlive the call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ProcessRun ran;
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child < 0) return ran;
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(out_fd >= 0 ? out_fd : null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(argv[0], argv.data());
    // exit() would run the parent's exit handlers and flush its copied stdio buffers a second
    // time. A failed execv() shows up as status 127.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return ran;
  ran.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  ran.maxrss_kb = usage.ru_maxrss;
  return ran;
}

}  // namespace

ProcessRun run_quietly(const char* program, const std::vector<std::string>& args) {
  return run_into(program, args, -1);
}

ProcessRun run_capturing(const char* program, const std::vector<std::string>& args,
                         std::string& out) {
  // A file rather than a pipe: nothing needs reading while the child runs.
  char path[] = "/tmp/bench-output.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  unlink(path);
  const ProcessRun ran = run_into(program, args, fd);
  out.clear();
  // The child's output moved the offset it shares with `fd`: after 10,000 bytes a read would start
  // at 10,000 and find nothing.
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return ran;
}

ProcessRun run_all_quietly(const std::vector<std::vector<std::string>>& commands) {
  using Clock = std::chrono::steady_clock;
  ProcessRun ran;
  std::vector<pid_t> children;
  const auto start = Clock::now();
  for (const std::vector<std::string>& command : commands) {
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    // Children already started are still waited for; their number falls short of the commands, so
    // `status` becomes 1.
    if (child < 0) break;
    if (child == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    children.push_back(child);
  }
  bool all_well = children.size() == commands.size();
  // Waiting in starting order still times the last end: children that take 3, 1 and 2 s give about
  // 3 s.
  for (const pid_t child : children) {
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return ran;
    all_well = all_well && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ran.maxrss_kb = std::max(ran.maxrss_kb, usage.ru_maxrss);
  }
  ran.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ran.status = all_well ? 0 : 1;
  return ran;
}

sockaddr_in dns_address(const std::string& ip) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(53);
  inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
  return to;
}

}  // namespace bench
