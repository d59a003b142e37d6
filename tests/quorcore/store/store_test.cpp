/*
 * Checks document storage through its visible results: how much of a file is read, which access
 * lists count as open to anyone, when loading falls back, which bytes a save writes and what
 * remains after it fails. A typical save test writes in a scratch folder, reads back through
 * load_json or read_bytes, and lists the folder to catch a forgotten temporary. Tables of rows
 * cover the cases of one rule, with SCOPED_TRACE naming the row that failed. Reader plays a second
 * program that holds the document open, with one implementation for Windows and one for other
 * platforms.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "quorcore/platform_fs.h"
#include "quorcore/store.h"
#include "quorcore/write_access.h"
#include "scratch.h"
#include "tests/support/wine.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace store_test;
using quorcore::load_json;
using quorcore::save_json;

TEST(ReadFile, ALimitReadsOneBytePastItAndNoMore) {
  const ScratchDir dir;
  const std::filesystem::path path = dir / "file";
  write_bytes(path, std::string(200000, 'x'));
  using quorcore::platform::read_file;
  // The one extra byte lets a caller tell a file that exceeds the limit from one that just fits:
  // 1001 bytes for a limit of 1000 means there was more, while 200000 bytes for a limit of 200000
  // is the whole file.
  EXPECT_EQ(read_file(path, 1000)->size(), 1001u);
  EXPECT_EQ(read_file(path, 199999)->size(), 200000u);
  EXPECT_EQ(read_file(path, 200000)->size(), 200000u);
  // A limit of 0 is a real limit, not a way to ask for no limit; leaving the argument out does
  // that.
  EXPECT_EQ(read_file(path, 0)->size(), 1u);
  EXPECT_EQ(read_file(path)->size(), 200000u);
  // A missing file gives nullopt, which stays distinct from an empty file's empty string.
  EXPECT_EQ(read_file(dir / "nothing", 10), std::nullopt);
}

TEST(LetsAnyoneWrite, ReadsTheListInOrderAsWindowsDoes) {
  using quorcore::platform::AccessEntry;
  using K = AccessEntry::Kind;
  constexpr std::uint32_t READS = 0x120089;       // FILE_GENERIC_READ
  constexpr std::uint32_t WRITES_DATA = 0x0002;   // FILE_WRITE_DATA
  constexpr std::uint32_t ALL_RIGHTS = 0x1F01FF;  // FILE_ALL_ACCESS
  // A right to change the list counts as writing, since its holder could then grant the write
  // itself.
  constexpr std::uint32_t CHANGES_RIGHTS = 0x40000;
  struct Row {
    const char* name;
    // Each entry reads as kind, whether it applies to anyone, whether it is only passed on to new
    // files, and the rights it covers.
    std::vector<AccessEntry> entries;
    bool open;
  };
  // Order decides: an earlier entry that applies to anyone settles the rights it covers. Deny
  // before allow is therefore closed, and the same two entries the other way round are open.
  // Entries for someone else, those only passed on, and those of another kind settle nothing.
  const std::vector<Row> rows = {
      {"no entries", {}, false},
      {"the owner alone, in full", {{K::allow, false, false, ALL_RIGHTS}}, false},
      {"anyone may read",
       {{K::allow, false, false, ALL_RIGHTS}, {K::allow, true, false, READS}},
       false},
      {"anyone may write", {{K::allow, true, false, READS | WRITES_DATA}}, true},
      {"anyone may change who may", {{K::allow, true, false, CHANGES_RIGHTS}}, true},
      {"anyone in full", {{K::allow, true, false, ALL_RIGHTS}}, true},
      {"denied first, then allowed",
       {{K::deny, true, false, ALL_RIGHTS}, {K::allow, true, false, ALL_RIGHTS}},
       false},
      {"allowed first, then denied",
       {{K::allow, true, false, ALL_RIGHTS}, {K::deny, true, false, ALL_RIGHTS}},
       true},
      {"denied to someone else",
       {{K::deny, false, false, ALL_RIGHTS}, {K::allow, true, false, ALL_RIGHTS}},
       true},
      {"passed on to new files only", {{K::allow, true, true, ALL_RIGHTS}}, false},
      {"an entry of another kind", {{K::other, true, false, ALL_RIGHTS}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(quorcore::platform::lets_anyone_write(row.entries), row.open);
  }
}

TEST(Version, IsOneZeroZero) {
  EXPECT_EQ(quorcore::VERSION, "1.0.0");
}

TEST(LoadJson, MissingFileGivesFallbackWhateverItIs) {
  const ScratchDir dir;
  const fs::path missing = dir / "missing.json";
  EXPECT_EQ(load_json(missing), Json::object());
  EXPECT_TRUE(load_json(missing).is_object());
  // The empty array, 0, the empty string, false and null are here because a test for truth or
  // emptiness could mistake them for no fallback at all.
  const Json fallbacks[] = {Json::array(), 0, "", false, nullptr, Json{{"k", 1}}};
  for (const Json& fallback : fallbacks) {
    SCOPED_TRACE(fallback.dump());
    const Json got = load_json(missing, fallback);
    EXPECT_EQ(got, fallback);
    // Equality isn't enough, because the JSON library compares numbers across types: 0 and 0.0 are
    // equal.
    EXPECT_EQ(got.type(), fallback.type());
  }
}

TEST(LoadJson, UnreadableOrInvalidFileGivesFallback) {
  const ScratchDir dir;
  struct Row {
    const char* name;
    std::string bytes;
  };
  // None of these may be read in part: a byte-order mark before a good document, a cut array and
  // one bad byte inside a string each reject the whole file.
  const Row rows[] = {
      {"Garbage", "not json"},
      {"Empty", ""},
      {"ByteOrderMark", "\xEF\xBB\xBF{\"a\": 1}"},
      {"CutDocument", "{\"a\": [1, 2"},
      {"InvalidUtf8", "{\"a\": \"\xff\"}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_bytes(dir / "doc.json", row.bytes);
    // Two different fallbacks for the same bytes show that the result is the caller's choice, or
    // an empty object when none is given.
    EXPECT_EQ(load_json(dir / "doc.json", Json::array()), Json::array());
    EXPECT_EQ(load_json(dir / "doc.json"), Json::object());
  }
  // A folder exists under the name but can't be read as a file, and it too must give the fallback
  // without throwing.
  fs::create_directory(dir / "folder.json");
  EXPECT_EQ(load_json(dir / "folder.json", 7), 7);
}

TEST(LoadJson, NullDocumentIsNotAFailure) {
  const ScratchDir dir;
  write_bytes(dir / "null.json", "null");
  // The text null parses correctly, so its value is returned and the fallback isn't used, even
  // when one is passed.
  EXPECT_TRUE(load_json(dir / "null.json").is_null());
  EXPECT_TRUE(load_json(dir / "null.json", Json::array()).is_null());
}

TEST(LoadJson, RepeatedKeyKeepsFirstPlace) {
  const ScratchDir dir;
  // The last value wins but the first position stays: a becomes 3 and is still written before b.
  write_bytes(dir / "doc.json", R"({"a": 1, "b": 2, "a": 3})");
  // The line break is passed in, so the expected text is the same on every platform.
  EXPECT_EQ(quorcore::write_json(load_json(dir / "doc.json"), "\n"),
            "{\n  \"a\": 3,\n  \"b\": 2\n}");
}

TEST(SaveJson, WritesAsciiDocumentAndReadsBackTheSameLetters) {
  const ScratchDir dir;
  const Json doc{{"name", "Zo\u00eb Cr\u00e8me \u00e9t\u00e9"},
                 {"tab", "a\tb\"c\x7f"},
                 {"n", 2},
                 {"f", 2.0},
                 {"tiny", 1e-05}};
  const fs::path path = dir / "doc.json";
  EXPECT_EQ(save_json(path, doc), path);
  const std::string bytes = read_bytes(path);
  EXPECT_EQ(bytes, quorcore::write_json(doc));
  // Without the cast, a platform with signed char would see byte 0xC3 as -61, which is below 0x80,
  // and the check would pass wrongly.
  for (const char c : bytes) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_THAT(bytes, testing::HasSubstr(R"("Zo\u00eb Cr\u00e8me \u00e9t\u00e9")"));
  EXPECT_THAT(bytes, testing::HasSubstr(R"("a\tb\"c\u007f")"));
  EXPECT_THAT(bytes,
              testing::HasSubstr(std::string("\"n\": 2,") + std::string(quorcore::LINE_BREAK)));
  EXPECT_THAT(bytes, testing::HasSubstr("\"f\": 2.0,"));
  EXPECT_THAT(bytes, testing::HasSubstr("\"tiny\": 1e-05"));
  // The document ends at its closing brace, with no line break after it.
  EXPECT_EQ(bytes.back(), '}');
  EXPECT_EQ(load_json(path), doc);
}

TEST(SaveJson, CreatesMissingFoldersAndReplacesOldDocument) {
  const ScratchDir dir;
  const fs::path path = dir / "a" / "b" / "doc.json";
  save_json(path, Json{{"v", 1}});
  save_json(path, Json{{"v", 2}});
  EXPECT_EQ(load_json(path), (Json{{"v", 2}}));
  // One name after two saves shows that neither left a temporary beside the document.
  EXPECT_THAT(names_in(path.parent_path()), testing::ElementsAre("doc.json"));
}

// A page is written byte for byte: no JSON rendering, its own line breaks
// kept, and the old file replaced whole with nothing left beside it.
TEST(SaveText, WritesTheBytesAsTheyAreAndReplacesTheOldFile) {
  const ScratchDir dir;
  const fs::path path = dir / "pages" / "report.html";
  // Holds both a bare \n and a \r\n, so a stream that translated line breaks would change at least
  // one of them on Windows.
  const std::string page = "<!DOCTYPE html>\n<p>caf\u00e9\r\n</p>";
  EXPECT_EQ(quorcore::save_text(path, "old"), path);
  EXPECT_EQ(quorcore::save_text(path, page), path);
  EXPECT_EQ(read_bytes(path), page);
  EXPECT_THAT(names_in(path.parent_path()), testing::ElementsAre("report.html"));
}

TEST(SaveJson, BareFileNameSavesIntoCurrentFolder) {
  const ScratchDir dir;
  // Declared after dir, so the process leaves the folder before it is removed.
  const CurrentDir here(dir.path());
  // A bare name has an empty parent path, which the save must take as the current folder and not
  // try to create. The path comes back as given, still relative.
  EXPECT_EQ(save_json("doc.json", Json::array({1})), fs::path("doc.json"));
  EXPECT_EQ(load_json(dir / "doc.json"), Json::array({1}));
  EXPECT_THAT(names_in(dir.path()), testing::ElementsAre("doc.json"));
}

TEST(SaveJson, ValueWithoutJsonFormTouchesNothing) {
  const ScratchDir dir;
  const fs::path path = dir / "doc.json";
  save_json(path, Json{{"v", 1}});
  // Binary values have no JSON form. The document must be rendered before the disk is touched: the
  // old one stays, and in the next call the folder "new" isn't even created.
  EXPECT_THROW(save_json(path, Json{{"v", Json::binary({1})}}), std::invalid_argument);
  EXPECT_THROW(save_json(dir / "new" / "doc.json", Json::binary({1})), std::invalid_argument);
  EXPECT_EQ(load_json(path), (Json{{"v", 1}}));
  EXPECT_THAT(names_in(dir.path()), testing::ElementsAre("doc.json"));
}

TEST(SaveJson, FailedReplaceKeepsTargetAndRemovesTemporary) {
  const ScratchDir dir;
  // A non-empty folder under the document's name cannot be replaced by a file.
  const fs::path path = dir / "doc.json";
  fs::create_directories(path / "inside");
  // Here the folder above is fine and the failure comes at the replacement itself, so the listing
  // below shows that the temporary was removed on that path too.
  EXPECT_THROW(save_json(path, Json{{"v", 1}}), std::system_error);
  EXPECT_TRUE(fs::is_directory(path / "inside"));
  EXPECT_THAT(names_in(dir.path()), testing::ElementsAre("doc.json"));
}

TEST(SaveJson, FolderThatIsAFileFailsAndWritesNothing) {
  const ScratchDir dir;
  write_bytes(dir / "plain", "x");
  // A regular file stands where a parent folder is needed, so the save fails before there is
  // anywhere to write.
  EXPECT_THROW(save_json(dir / "plain" / "doc.json", Json::object()), fs::filesystem_error);
  EXPECT_EQ(read_bytes(dir / "plain"), "x");
}

// Another program holding the document open for reading while a save
// replaces it. On Windows it shares read, write and, unless told otherwise,
// delete, as load_json's own reader does; on POSIX any open file can be
// renamed over.
class Reader {
 public:
#ifdef _WIN32
  explicit Reader(const fs::path& path, bool share_delete = true)
      : handle_(::CreateFileW(
            path.c_str(), GENERIC_READ,
            FILE_SHARE_READ | FILE_SHARE_WRITE | (share_delete ? FILE_SHARE_DELETE : 0), nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Reader() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  bool is_open() const {
    return handle_ != INVALID_HANDLE_VALUE;
  }
  // Reads on from the current position. The loop stops when ReadFile succeeds with 0 bytes, the
  // end of the file, and also when it fails, so an error gives a short result.
  std::string read_all() {
    std::string out;
    char chunk[4096];
    DWORD n = 0;
    while (::ReadFile(handle_, chunk, sizeof chunk, &n, nullptr) && n > 0) out.append(chunk, n);
    return out;
  }
#else
  explicit Reader(const fs::path& path) : in_(path, std::ios::binary) {}
  bool is_open() const {
    return in_.is_open();
  }
  std::string read_all() {
    return {std::istreambuf_iterator<char>(in_), std::istreambuf_iterator<char>()};
  }
#endif
  // The reader owns its open file; on Windows a copy would close the same handle twice.
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

 private:
#ifdef _WIN32
  HANDLE handle_;
#else
  std::ifstream in_;
#endif
};

// Windows allows this since version 1607 on NTFS (a rename with POSIX
// semantics); the reader goes on reading the document it opened.
TEST(SaveJson, ReplacesADocumentThatAReaderHoldsOpen) {
  // GTEST_SKIP returns from the test, so nothing below runs under Wine.
  if (test_support::under_wine()) GTEST_SKIP() << test_support::WINE_CANNOT_REPLACE_OPEN_FILE;
  const ScratchDir dir;
  const fs::path path = dir / "doc.json";
  save_json(path, Json{{"v", 1}});
  // Taken before the second save, as afterwards the path leads to the new document.
  const std::string old_text = read_bytes(path);
  {
    Reader reader(path);
    ASSERT_TRUE(reader.is_open());
    save_json(path, Json{{"v", 2}});
    EXPECT_EQ(load_json(path), (Json{{"v", 2}}));
    // The reader reads nothing until the replacement is done, so these bytes come from the old
    // file it still holds and not from a buffer filled earlier.
    EXPECT_EQ(reader.read_all(), old_text);
  }
  EXPECT_THAT(names_in(dir.path()), testing::ElementsAre("doc.json"));
}

#ifdef _WIN32
// A program that opens the document without sharing delete (many editors
// do) keeps any rename from replacing it: the save fails and leaves both the
// document and the folder as they were.
TEST(SaveJson, ReaderThatDoesNotShareDeleteMakesTheSaveFailCleanly) {
  const ScratchDir dir;
  const fs::path path = dir / "doc.json";
  save_json(path, Json{{"v", 1}});
  {
    // The inner block closes this handle before the scratch folder is removed; while it is open,
    // the document can't be deleted.
    Reader reader(path, false);
    ASSERT_TRUE(reader.is_open());
    EXPECT_THROW(save_json(path, Json{{"v", 2}}), std::system_error);
  }
  EXPECT_EQ(load_json(path), (Json{{"v", 1}}));
  EXPECT_THAT(names_in(dir.path()), testing::ElementsAre("doc.json"));
}
#endif

TEST(SaveJson, OverlappingSavesFromThreadsLeaveOneWholeDocument) {
  const ScratchDir dir;
  const fs::path path = dir / "doc.json";
  constexpr int THREADS = 8, SAVES = 25;
  {
    // jthread joins when destroyed, so the closing brace waits for all 8 × 25 = 200 saves before
    // the document is loaded. Each lambda copies t, which the loop goes on changing, and can refer
    // to path because path outlives the block.
    std::vector<std::jthread> threads;
    for (int t = 0; t < THREADS; ++t)
      threads.emplace_back([&path, t] {
        for (int i = 0; i < SAVES; ++i)
          save_json(path, Json{{"thread", t}, {"pad", std::string(4096, 'x')}});
      });
  }
  // A string fallback isn't an object, so a torn or missing document stops at the next check.
  // Which thread saved last is open; any number from 0 to 7 will do.
  const Json got = load_json(path, "fallback");
  ASSERT_TRUE(got.is_object()) << got;
  EXPECT_GE(got["thread"].get<int>(), 0);
  EXPECT_LT(got["thread"].get<int>(), THREADS);
  EXPECT_THAT(names_in(dir.path()), testing::ElementsAre("doc.json"));
}

TEST(Store, RefusesProductNamesThatLeaveTheFolder) {
  // An empty name or "." would mean the parent folder itself, and ".." the one above it. Both
  // slashes are refused on every platform, though a backslash separates folders only on Windows.
  for (const char* product : {"", ".", "..", "a/b", "a\\b"}) {
    SCOPED_TRACE(product);
    EXPECT_THROW(quorcore::store(product), std::invalid_argument);
  }
}

}  // namespace
