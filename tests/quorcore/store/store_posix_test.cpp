/*
 * Exercises saving, loading and folder lookup where the outcome rests on POSIX behaviour:
 * environment variables, permission bits, symbolic links, FIFOs and process limits. The tests work
 * on files in a scratch folder, call the library, and then judge the result from outside by stat,
 * a folder listing or a fresh load. Environment, current folder and umask belong to the whole
 * process, so guards change them and put them back when their scope ends. The file-size limit and
 * SIGKILL are confined to forked children, and the parent waits for its child before it looks at
 * the document.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "quorcore/platform_fs.h"
#include "quorcore/store.h"
#include "scratch.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace store_test;
using quorcore::load_json;
using quorcore::save_json;

TEST(Store, BaseFolderFollowsAppdataThenHome) {
  const ScratchDir dir;
  // The "Blanks" row expects a relative path, two spaces and then the rest, so the current folder
  // must be the scratch folder for that tree to land inside it.
  const CurrentDir here(dir.path());
  const EnvVar home("HOME", (dir / "home").string());
  struct Row {
    const char* name;
    std::optional<std::string> appdata;
    fs::path expected;
  };
  // An empty APPDATA counts as unset and falls back to HOME, but one made of blanks is used as it
  // stands, without trimming.
  const Row rows[] = {
      {"Unset", std::nullopt, dir / "home" / "Quorvel" / "Tool"},
      {"Empty", "", dir / "home" / "Quorvel" / "Tool"},
      {"Blanks", "  ", fs::path("  ") / "Quorvel" / "Tool"},
      {"Set", (dir / "roaming").string(), dir / "roaming" / "Quorvel" / "Tool"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Made anew for each row, so the earlier value is back before the next row sets its own.
    const EnvVar appdata("APPDATA", row.appdata);
    EXPECT_EQ(quorcore::store("Tool"), row.expected);
    EXPECT_TRUE(fs::is_directory(row.expected));
    EXPECT_EQ(quorcore::store("Tool"), row.expected) << "an existing folder is fine";
  }
}

TEST(Store, KeepsUtf8ProductName) {
  const ScratchDir dir;
  const EnvVar appdata("APPDATA", dir.path().string());
  const fs::path folder = quorcore::store("Caf\u00e9");
  EXPECT_EQ(folder.filename().string(), "Caf\u00e9");
  EXPECT_TRUE(fs::is_directory(dir / "Quorvel" / "Caf\u00e9"));
}

TEST(Store, FailureToCreateGoesToCaller) {
  const ScratchDir dir;
  write_bytes(dir / "file", "x");
  // APPDATA names a regular file here, so no folder can be made beneath it.
  const EnvVar appdata("APPDATA", (dir / "file").string());
  EXPECT_THROW(quorcore::store("Tool"), fs::filesystem_error);
}

TEST(LoadJson, FifoGivesFallbackWithoutWaitingForAWriter) {
  const ScratchDir dir;
  // Opening a FIFO for reading normally blocks until a writer comes. None ever does here, so a
  // loader that waited would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(load_json(dir / "pipe", 5), 5);
}

// The umask of this process, set for a test and put back after it.
class Umask {
 public:
  // umask sets the new mask and returns the previous one in a single call, so there is no separate
  // read.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t mode_of(const fs::path& p) {
  // Zeroed first, so a failed stat reports the failure and then yields mode 0 instead of stray
  // memory.
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Drops the file-type bits: a regular file with st_mode 0100640 gives 0640.
  return st.st_mode & 07777;
}

// A document that its owner keeps private stays private when it is saved
// again, and one that others may read stays readable; a new document is the
// owner's alone.
TEST(SaveJson, KeepsTheDocumentsPermissionsAndMakesNewOnesPrivate) {
  // With this mask a file created in the ordinary way with 0666 would come out as 0644, so the
  // 0600 expected of a new document can't be the default result.
  const Umask umask(022);
  struct Row {
    const char* name;
    std::optional<mode_t> before;
    mode_t after;
  };
  // The 0400 row also shows that a document its owner may not write is still replaced, and comes
  // back as 0400 and not 0600.
  const Row rows[] = {
      {"owner only", 0600, 0600},           {"group may read", 0640, 0640},
      {"everyone may read", 0644, 0644},    {"read-only", 0400, 0400},
      {"new document", std::nullopt, 0600},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ScratchDir dir;
    const fs::path path = dir / "doc.json";
    if (row.before) {
      write_bytes(path, "{}");
      // chmod ignores the umask, so the starting mode is exactly the row's, whatever mode
      // write_bytes created the file with.
      ASSERT_EQ(::chmod(path.c_str(), *row.before), 0);
    }
    save_json(path, Json{{"saved", true}});
    EXPECT_EQ(mode_of(path), row.after);
    EXPECT_EQ(load_json(path), (Json{{"saved", true}}));
  }
}

// A document saved for its owner alone is 0600 whatever it was, a file that
// anyone could write included, and whatever the umask leaves.
TEST(SaveJson, OwnerOnlyIsReadAndWriteForTheOwnerWhateverItWas) {
  // A mask of 0 removes no bits, so nothing but the save itself can narrow the mode to 0600.
  const Umask umask(0);
  for (const std::optional<mode_t> before :
       std::initializer_list<std::optional<mode_t>>{0777, 0666, 0644, 0400, std::nullopt}) {
    // The trace prints the mode in decimal: 0777 appears as 511.
    SCOPED_TRACE(before ? std::to_string(*before) : "new");
    const ScratchDir dir;
    const fs::path path = dir / "doc.json";
    if (before) {
      write_bytes(path, "{}");
      ASSERT_EQ(::chmod(path.c_str(), *before), 0);
    }
    save_json(path, Json{{"saved", true}}, quorcore::Access::owner_only);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_FALSE(quorcore::platform::others_may_write(path));
  }
}

TEST(OthersMayWrite, FollowsTheGroupAndOthersWriteBits) {
  const ScratchDir dir;
  const fs::path path = dir / "file";
  write_bytes(path, "x");
  // The bits that decide are 022: 0620 & 022 leaves 020 and 0602 & 022 leaves 002, both open,
  // while 0644 & 022 leaves 0.
  for (const auto& [mode, open] : std::vector<std::pair<mode_t, bool>>{
           {0600, false}, {0644, false}, {0444, false}, {0620, true}, {0602, true}, {0777, true}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_EQ(quorcore::platform::others_may_write(path), open);
  }
  // A file that doesn't exist gives false, not an exception.
  EXPECT_FALSE(quorcore::platform::others_may_write(dir / "nothing"));
}

// Saving through a symbolic link writes the file at its end, atomically in
// that file's own folder, and leaves the link a link.
TEST(SaveJson, SavesThroughSymbolicLinksToTheirTarget) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link -> what it names
    bool target_exists;
  };
  // A relative target is resolved from the folder that holds the link, so "../there/doc.json"
  // inside here/ leads to there/doc.json.
  const Row rows[] = {
      {"relative link into another folder", {{"here/doc.json", "../there/doc.json"}}, true},
      {"chain of two links",
       {{"here/doc.json", "second.json"}, {"here/second.json", "../there/doc.json"}},
       true},
      {"absolute link", {{"here/doc.json", "ABSOLUTE"}}, true},
      {"link to a document not saved yet", {{"here/doc.json", "../there/doc.json"}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ScratchDir dir;
    fs::create_directories(dir / "here");
    fs::create_directories(dir / "there");
    const fs::path target = dir / "there" / "doc.json";
    if (row.target_exists) {
      write_bytes(target, "{\"version\": \"old\"}");
      ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    }
    for (const auto& [link, names] : row.links) {
      // The scratch path is known only at run time, so the table holds the word ABSOLUTE and the
      // real target is put in here.
      const fs::path to = names == "ABSOLUTE" ? target : fs::path(names);
      // A symlink may name something that doesn't exist yet, which the last row relies on.
      fs::create_symlink(to, dir / link);
    }
    const fs::path path = dir / "here" / "doc.json";

    // The path returned is the one passed in, the link, not the file at its end.
    EXPECT_EQ(save_json(path, Json{{"version", "new"}}), path);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(load_json(target), (Json{{"version", "new"}}));
    EXPECT_EQ(load_json(path), (Json{{"version", "new"}}));
    // An existing target keeps the 0640 set above; one created through the link gets the private
    // mode of a new document.
    EXPECT_EQ(mode_of(target), row.target_exists ? 0640 : 0600);
    // A single name here means that no temporary file stayed beside the target; the check on here/
    // below shows the same for the links' folder.
    EXPECT_THAT(names_in(dir / "there"), testing::ElementsAre("doc.json"));
    std::set<std::string> links;
    for (const auto& [link, names] : row.links) links.insert(fs::path(link).filename().string());
    EXPECT_EQ(names_in(dir / "here"), links);
  }
}

TEST(SaveJson, LinksThatLoopFailAndWriteNothing) {
  const ScratchDir dir;
  // a.json names b.json and b.json names a.json, so following them never reaches a file.
  fs::create_symlink("b.json", dir / "a.json");
  fs::create_symlink("a.json", dir / "b.json");
  EXPECT_THROW(save_json(dir / "a.json", Json{{"x", 1}}), fs::filesystem_error);
  EXPECT_THAT(names_in(dir.path()), testing::ElementsAre("a.json", "b.json"));
  EXPECT_TRUE(fs::is_symlink(dir / "a.json"));
}

// A child process whose file-size limit makes the write of the new document
// fail half way, the way a full disk would.
TEST(SaveJson, FailedWriteKeepsOldDocumentAndRemovesTemporary) {
  const ScratchDir dir;
  const fs::path path = dir / "doc.json";
  const Json old_doc{{"version", "old"}};
  save_json(path, old_doc);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Ignoring SIGXFSZ matters: its default action kills the process, whereas an ignored signal lets
  // the write fail with EFBIG, which the save can report.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes is far below the 100000-byte pad, so the write must hit the limit. A lowered hard
    // limit can't be raised again without privilege, hence the child process.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // _exit ends the child at once, so its copy of dir is not destroyed and the folder stays for
    // the parent's checks.
    try {
      save_json(path, Json{{"version", "new"}, {"pad", std::string(100000, 'x')}});
    } catch (const std::system_error& e) {
      ::_exit(e.code().value() == EFBIG ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save did not fail, 2: it failed for another reason";
  // The fallback is a string, so a missing or damaged document can't pass for old_doc.
  EXPECT_EQ(load_json(path, "fallback"), old_doc);
  EXPECT_THAT(names_in(dir.path()), testing::ElementsAre("doc.json"));
}

// Saves killed at random points must leave one whole document behind, never
// a mixture, an empty file or nothing.
TEST(SaveJson, KilledSavesLeaveOneWholeDocument) {
  const ScratchDir dir;
  const fs::path path = dir / "doc.json";
  // The two documents differ in length and filler, so a partial overwrite, such as 150000 bytes of
  // b followed by a tail of a, would equal neither.
  const Json first{{"which", "first"}, {"pad", std::string(200000, 'a')}};
  const Json second{
      {"which", "second"}, {"list", Json::array({1, 2, 3})}, {"pad", std::string(150000, 'b')}};
  save_json(path, first);
  // A fixed seed repeats the same delays from run to run; where the kill lands still depends on
  // scheduling.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  for (int round = 0; round < 50; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(10);  // never outlive a broken parent for long
      // Starts with second, since first is already on disk, and alternates until the parent kills
      // it.
      for (bool flip = false;; flip = !flip) save_json(path, flip ? first : second);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    // Reaping the child before loading ensures that no save is still running. Leftover files are
    // not checked here, as SIGKILL gives the child no chance to clean up.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const Json got = load_json(path, "fallback");
    // Only the first 80 characters go into the message, because a whole document runs to 150000 or
    // more.
    ASSERT_TRUE(got == first || got == second)
        << "round " << round << ": " << got.dump().substr(0, 80);
  }
}

}  // namespace
