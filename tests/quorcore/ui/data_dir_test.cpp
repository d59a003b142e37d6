// Where the window finds its icon: from the build tree and from an installed
// tree, on Linux, on Windows and in a cross build run under Wine.
#include "quorcore/ui/data_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorcore::ui::data_dir_for;

TEST(DataDirFor, TheSourceTreeFromTheBuildTreeAndTheInstalledFolderElsewhere) {
  // An empty data_from_bin means the data lies beside the program, so the program's folder itself
  // is wanted, with forward slashes and no slash at the end.
  struct Row {
    const char* name;
    std::string exe_dir, build_root, source_root, data_from_bin, want;
  };
  // The relative part is joined on as text: the wanted paths keep their ".." instead of being
  // resolved.
  const std::string share = "../share/quorvel-dns-propagation";
  // A match with the build root must end at a folder boundary: "/src/q/build/ci-old" starts with
  // "/src/q/build/ci" but is not inside it. Case counts for paths without a drive letter, yet
  // "c:/Src/Q/build/dev" matches "C:/src/q/build/dev" and gives source_root in its own spelling.
  // Where only the program's path has a drive, as under Wine, that drive goes before the source
  // root: "Z:" and "/work/q" make "Z:/work/q".
  const std::vector<Row> rows = {
      {"Linux build tree", "/src/q/build/ci/tools/dns_propagation/window", "/src/q/build/ci",
       "/src/q", share, "/src/q"},
      {"Linux, the build root itself", "/src/q/build/ci", "/src/q/build/ci", "/src/q", share,
       "/src/q"},
      {"Linux installed", "/usr/bin", "/src/q/build/ci", "/src/q", share,
       "/usr/bin/../share/quorvel-dns-propagation"},
      {"a sibling whose name starts like the build root", "/src/q/build/ci-old/tools",
       "/src/q/build/ci", "/src/q", share, "/src/q/build/ci-old/tools/" + share},
      {"Linux names differ in case", "/src/Q/build/ci/tools", "/src/q/build/ci", "/src/q", share,
       "/src/Q/build/ci/tools/" + share},
      {"cross build under Wine", "Z:/work/q/build/mingw/tools/dns_propagation/window",
       "/work/q/build/mingw", "/work/q", "", "Z:/work/q"},
      {"cross build under Wine on another drive", "D:/work/q/build/mingw/tools",
       "/work/q/build/mingw", "/work/q", "", "D:/work/q"},
      {"cross build installed under Wine",
       "C:/users/ana/AppData/Local/Programs/Quorvel DNS Propagation", "/work/q/build/mingw",
       "/work/q", "", "C:/users/ana/AppData/Local/Programs/Quorvel DNS Propagation"},
      {"native Windows build tree, case differs", "c:/Src/Q/build/dev/tools/dns_propagation/window",
       "C:/src/q/build/dev", "C:/src/q", "", "C:/src/q"},
      {"native Windows installed, backslashes",
       "C:\\Users\\ana\\AppData\\Local\\Programs\\Quorvel DNS Propagation\\", "C:/src/q/build/dev",
       "C:/src/q", "", "C:/Users/ana/AppData/Local/Programs/Quorvel DNS Propagation"},
      {"Windows, data in a folder of its own", "C:/Program Files/Q", "C:/src/q/build", "C:/src/q",
       "data", "C:/Program Files/Q/data"},
  };
  for (const Row& row : rows) {
    // Names the failing row, since all rows share one expectation.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(data_dir_for(row.exe_dir, row.build_root, row.source_root, row.data_from_bin),
              row.want);
  }
}

}  // namespace
