// Paths past MAX_PATH: the \\?\ form the Windows file functions are given,
// and a document saved and read back that deep, on either platform.
#include "quorcore/long_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorcore/store.h"
#include "tests/quorcore/store/scratch.h"

namespace {

using quorcore::platform::extended_length_path;
using quorcore::platform::LONG_PATH_FROM;
using quorcore::platform::root_length;

// A folder name repeated until the path is `length` characters or more.
std::wstring deep(std::wstring start, std::size_t length, std::wstring_view separator = L"\\") {
  while (start.size() < length) start += std::wstring(separator) + L"folder";
  // Each round adds 7 characters, so a shorter start ends at most 6 past `length`, with no
  // separator at the end.
  return start;
}

TEST(ExtendedLengthPath, PrefixesLongPathsAndCleansThemUpAsTheSystemWould) {
  // The tail alone reaches the limit, so any root put before it makes a long path. The
  // forward-slash row builds its own path from "D:" and needs the same number of folders; that
  // holds unless LONG_PATH_FROM leaves a remainder of 1 or 2 when divided by 7.
  const std::wstring long_tail = deep(L"", LONG_PATH_FROM);  // "\folder\folder..."
  struct Row {
    const char* name;
    std::wstring path, want;
  };
  // Windows does not tidy a path behind \\?\, so the cleaning has to come first. In the dots row
  // "." goes, the doubled separator becomes one and ".." takes b away, leaving C:\a\c.
  const std::vector<Row> rows = {
      {"short path unchanged", L"C:\\Users\\ana\\list.txt", L"C:\\Users\\ana\\list.txt"},
      {"drive path", L"C:" + long_tail, L"\\\\?\\C:" + long_tail},
      {"forward slashes", deep(L"D:", LONG_PATH_FROM, L"/"), L"\\\\?\\D:" + long_tail},
      {"dots and repeats", L"C:\\a\\.\\b\\\\..\\c" + long_tail, L"\\\\?\\C:\\a\\c" + long_tail},
      {"dot-dot stops at the root", L"C:\\..\\..\\x" + long_tail, L"\\\\?\\C:\\x" + long_tail},
      {"network path", L"\\\\server\\share" + long_tail, L"\\\\?\\UNC\\server\\share" + long_tail},
      {"network path, dot-dot stops at the share", L"\\\\server\\share\\..\\..\\x" + long_tail,
       L"\\\\?\\UNC\\server\\share\\x" + long_tail},
      {"already prefixed", L"\\\\?\\C:" + long_tail, L"\\\\?\\C:" + long_tail},
      {"device namespace", L"\\\\.\\C:" + long_tail, L"\\\\.\\C:" + long_tail},
      {"relative, left to the caller", L"folder" + long_tail, L"folder" + long_tail},
      {"drive-relative, left to the caller", L"C:folder" + long_tail, L"C:folder" + long_tail},
      {"trailing separator kept", L"C:" + long_tail + L"\\", L"\\\\?\\C:" + long_tail + L"\\"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(extended_length_path(row.path), row.want);
  }
  // Just below the limit a path is left alone; at it, it is prefixed.
  const std::wstring below = L"C:\\" + std::wstring(LONG_PATH_FROM - 4, L'a');
  // The root's 3 characters and LONG_PATH_FROM - 4 letters make one less than the limit; the added
  // letter reaches it exactly.
  EXPECT_EQ(extended_length_path(below), below);
  EXPECT_EQ(extended_length_path(below + L"a"), L"\\\\?\\" + below + L"a");
}

TEST(RootLength, CoversEachFormOfRoot) {
  EXPECT_EQ(root_length(L"C:\\Users"), 3u);
  EXPECT_EQ(root_length(L"\\\\?\\C:\\Users"), 7u);
  EXPECT_EQ(root_length(L"\\\\server\\share\\x"), 15u);
  EXPECT_EQ(root_length(L"\\\\?\\UNC\\server\\share\\x"), 21u);
  EXPECT_EQ(root_length(L"\\\\server"), 0u);
  EXPECT_EQ(root_length(L"folder\\x"), 0u);
  EXPECT_EQ(root_length(L"C:folder"), 0u);
}

TEST(SaveJson, SavesAndLoadsPastMaxPath) {
  const store_test::ScratchDir scratch;
  // Each round adds 21 characters, so the folder passes the 260 of MAX_PATH while each single name
  // stays short.
  std::filesystem::path folder = scratch.path();
  while (folder.native().size() < 320) folder /= "a-folder-of-the-list";
  const std::filesystem::path document = folder / "resolvers.json";
  const nlohmann::ordered_json data = {{"resolvers", nlohmann::ordered_json::array()}};
  // Nothing here creates the nested folders, so save_json must do it.
  quorcore::save_json(document, data);
  // The string given as second argument differs from data, so getting it back would fail the
  // check.
  EXPECT_EQ(quorcore::load_json(document, nlohmann::ordered_json("missing")), data);
  // The second save meets an existing file, so replacing must work at this depth too.
  quorcore::save_json(document, {{"again", true}});
  EXPECT_EQ(quorcore::load_json(document)["again"], true);
}

}  // namespace
