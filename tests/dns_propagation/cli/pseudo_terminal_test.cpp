// The real program on a pseudo-terminal of 80 columns, against a fake
// resolver on loopback: what a user at a terminal sees, colour and cut
// included, which no stream in memory can show.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "quorcore/text.h"
#include "tests/quorcore/store/scratch.h"
#include "tests/support/fake_dns_server.h"

namespace {

struct Ran {
  int status = -1;
  std::string screen;  // what reached the terminal, line ends as "\n"
};

// A terminal of `columns` columns whose TERM is `term`, dnsprop on it with
// `args`, and what it wrote there.
Ran on_terminal(const std::vector<std::string>& args, unsigned short columns, const char* term) {
  Ran ran;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return ran;
  const std::string slave_name = ptsname(master);
  const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  winsize size = {};
  size.ws_col = columns;
  size.ws_row = 24;
  ioctl(slave, TIOCSWINSZ, &size);

  store_test::ScratchDir home;  // no resolvers file of the user's
  std::vector<std::string> environment = {"TERM=" + std::string(term),
                                          "HOME=" + home.path().string()};
  for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  std::vector<char*> argv{const_cast<char*>(DNSPROP_PATH)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    // Standard output on the terminal; the progress line's standard error
    // elsewhere, so the screen holds the report alone.
    const int null = open("/dev/null", O_WRONLY);
    dup2(slave, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execve(DNSPROP_PATH, argv.data(), envp.data());
    _exit(127);
  }
  close(slave);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 200) <= 0) continue;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has closed its end
    ran.screen.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  // The terminal writes each line break as CR LF.
  for (std::size_t at; (at = ran.screen.find("\r\n")) != std::string::npos;)
    ran.screen.replace(at, 2, "\n");
  return ran;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

std::string without_sgr(std::string s) {
  for (std::size_t at; (at = s.find('\x1b')) != std::string::npos;)
    s.erase(at, s.find('m', at) - at + 1);
  return s;
}

TEST(PseudoTerminal, CutsLongAnswersToItsWidthAndPaintsInSixteenColours) {
  const std::string part(200, 't');
  dns_test::FakeDnsServer server([&](const dns_test::Query& q) {
    return dns_test::reply(
        dns_test::Reply::to(q).answer(q.qname, 16, dns_test::txt({part, part}), 300).bytes());
  });
  const std::string at = "@127.0.0.1#" + std::to_string(server.port());
  // The plain query: the fake sends no OPT record, whose "no EDNS" mark
  // would take a column of its own.
  const std::vector<std::string> args = {"--no-public",
                                         "--no-local",
                                         "--no-authoritative",
                                         "--no-edns",
                                         at,
                                         "--resolver",
                                         "Second=" + at.substr(1),
                                         "big.test",
                                         "TXT"};
  const Ran ran = on_terminal(args, 80, "xterm");
  ASSERT_EQ(ran.status, 0) << ran.screen;
  const std::vector<std::string> lines = lines_of(ran.screen);
  ASSERT_GE(lines.size(), 2u) << ran.screen;
  for (const std::string& line : lines)
    EXPECT_LE(quorcore::text::display_width(without_sgr(line)), 80u) << line;
  EXPECT_NE(lines[0].find(std::string(20, 't') + "\u2026  ttl 300  "), std::string::npos)
      << lines[0];
  // 16 colours: TERM is no dumb terminal and COLORTERM says nothing.
  EXPECT_NE(ran.screen.find("\x1b[32m"), std::string::npos) << ran.screen;
  EXPECT_EQ(ran.screen.find("\x1b[38;2"), std::string::npos);

  const Ran wide = on_terminal(
      [&] {
        std::vector<std::string> w = args;
        w.insert(w.begin(), "--wide");
        return w;
      }(),
      80, "xterm");
  EXPECT_NE(wide.screen.find(part + part), std::string::npos);

  const Ran dumb = on_terminal(args, 80, "dumb");
  EXPECT_EQ(dumb.screen.find('\x1b'), std::string::npos) << dumb.screen;
}

}  // namespace
