// dnsprop as a process: SIGINT and SIGTERM end every mode with 130 whatever
// its input does, a line of a slow standard input is printed before the next
// is written, standard input that cannot be read is 66, and a low limit on
// open files lowers the questions in flight, once and aloud, without a
// question failing for it. Its one resolver is 127.0.0.1 with nothing
// listening, so every question fails at once; as root the program runs in a
// network namespace of its own (unshare -n, lo down), where nothing is sent
// at all. The waits below are limits for a hung program, not measurements.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/cli/child.h"
#include "tests/quorcore/store/scratch.h"

namespace {

using dnsprop_e2e::Child;
using namespace std::chrono_literals;

constexpr auto LIMIT = 20s;  // for a program that hangs, not for one that is slow

// A per-user folder of its own, so that no real resolvers file is read.
const store_test::ScratchDir& home() {
  static const store_test::ScratchDir dir;
  return dir;
}

std::vector<std::string> environment() {
  return {"HOME=" + home().path().string(), "APPDATA=" + home().path().string()};
}

// dnsprop with `args` after the options that keep it to 127.0.0.1.
std::vector<std::string> dnsprop(const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (::geteuid() == 0 && std::filesystem::exists("/usr/bin/unshare"))
    argv = {"/usr/bin/unshare", "-n"};
  argv.insert(argv.end(), {DNSPROP_PATH, "--no-public", "--no-local", "--no-authoritative",
                           "@127.0.0.1", "--timeout", "1"});
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The same through a shell that first runs `setup` ("ulimit -n 64").
std::vector<std::string> through_shell(const std::string& setup,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> argv = dnsprop(args);
  const bool unshared = argv.front() == "/usr/bin/unshare";
  std::vector<std::string> shell = {"/bin/sh", "-c", setup + " && exec \"$0\" \"$@\""};
  if (unshared) shell.insert(shell.begin(), {"/usr/bin/unshare", "-n"});
  shell.insert(shell.end(), argv.begin() + (unshared ? 2 : 0), argv.end());
  return shell;
}

TEST(Stdin, EachLineIsPrintedBeforeTheNextIsWritten) {
  Child child(dnsprop({"--file", "-"}), Child::Output::pipes, environment(), {},
              Child::PIPED_INPUT);
  for (int i = 0; i < 5; ++i) {
    const std::string domain = "n" + std::to_string(i) + ".test";
    child.write_input(domain + "\n");
    // The next line is written only once this one is out: a reader that
    // waited for it would never print this one.
    ASSERT_TRUE(child.read_until(domain + " ", LIMIT)) << child.out << child.err;
  }
  child.close_input();
  EXPECT_EQ(child.wait(LIMIT), 2);
  EXPECT_NE(child.out.find("5 domains: 0 agreed, 0 disagreeing, 0 stale, 5 failed."),
            std::string::npos)
      << child.out;
}

TEST(Stdin, AFolderOnStandardInputIs66) {
  Child child(through_shell("exec < /", {"--file", "-"}), Child::Output::pipes, environment());
  EXPECT_EQ(child.wait(LIMIT), 66);
  EXPECT_EQ(child.err, "dnsprop: cannot read the list standard input: Is a directory\n");
}

constexpr const char* LINES = "i=0; while :; do echo n$i.test; i=$((i+1)); sleep 0.02; done";

// Every mode, each stopped by a signal once it is under way: the first signal
// ends it with 130, and what it had finished is out.
TEST(Signals, EndEveryModeWith130OnTheFirst) {
  const store_test::ScratchDir dir;
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int input;
    std::string ready_out, ready_err;  // what shows that it is under way
    int signal;
    std::string feeder = LINES;  // with FED: the shell command that feeds it
  };
  // Fed by a child, for as long as it is read: by default a line every 20 ms.
  constexpr int FED = -3;
  const std::vector<Row> rows = {
      {"a list fed endlessly by a child process", {"--file", "-"}, FED, "n3.test ", "", SIGTERM},
      {"a list fed endlessly, stopped by SIGINT", {"--file", "-"}, FED, "n3.test ", "", SIGINT},
      {"an endless line",
       {"--file", "-"},
       FED,
       "",
       "line 1: line too long",
       SIGINT,
       "tr '\\0' x < /dev/zero"},
      {"a FIFO that no writer opens", {"--file", fifo}, Child::NULL_INPUT, "", "", SIGINT},
      {"a list on standard input that stays open",
       {"--file", "-"},
       Child::PIPED_INPUT,
       "",
       "",
       SIGTERM},
      {"a list watched", {"--watch=5", "--file", "-"}, Child::PIPED_INPUT, "a.test ", "", SIGINT},
      {"a single run watched",
       {"--watch=5", "a.test"},
       Child::NULL_INPUT,
       "No resolver answered",
       "",
       SIGTERM},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<Child> feeder;
    int input = row.input;
    if (input == FED) {
      feeder.emplace(std::vector<std::string>{"/bin/sh", "-c", row.feeder});
      input = feeder->take_output();
    }
    Child child(dnsprop(row.args), Child::Output::pipes, environment(), {}, input);
    if (row.input == FED) ::close(input);
    if (row.input == Child::PIPED_INPUT) child.write_input("a.test\n");
    if (!row.ready_out.empty()) {
      ASSERT_TRUE(child.read_until(row.ready_out, LIMIT)) << child.err;
    }
    if (!row.ready_err.empty()) {
      ASSERT_TRUE(child.read_err_until(row.ready_err, LIMIT)) << child.out;
    }
    if (row.ready_out.empty() && row.ready_err.empty()) std::this_thread::sleep_for(300ms);
    child.signal(row.signal);
    EXPECT_EQ(child.wait(LIMIT), 130) << child.out << child.err;
    // What was finished before the signal is out, and nothing of the summary.
    if (!row.ready_out.empty()) {
      EXPECT_NE(child.out.find(row.ready_out), std::string::npos);
    }
    EXPECT_EQ(child.out.find(" domains: "), std::string::npos) << child.out;
  }
}

TEST(Descriptors, ALowLimitLowersTheQuestionsInFlightOnceAndFailsNoQuestion) {
  const store_test::ScratchDir dir;
  const std::filesystem::path list = dir / "list.txt";
  {
    std::ofstream out(list);
    for (int i = 0; i < 300; ++i) out << "n" << i << ".test\n";
  }
  Child child(through_shell("ulimit -n 64", {"--json", "--concurrency", "1000", "--rate", "0",
                                             "--file", list.string()}),
              Child::Output::pipes, environment());
  EXPECT_EQ(child.wait(LIMIT), 2) << child.err;
  EXPECT_EQ(child.err.find("dnsprop: --concurrency 1000 lowered to 48: this process may open at "
                           "most 64 files (ulimit -n)\n"),
            0u)
      << child.err;
  EXPECT_EQ(child.err.find("lowered", child.err.find('\n')), std::string::npos) << child.err;
  EXPECT_EQ(child.out.find("Too many open files"), std::string::npos);
  std::size_t lines = 0;
  for (const char c : child.out) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, 300u);
}

}  // namespace
