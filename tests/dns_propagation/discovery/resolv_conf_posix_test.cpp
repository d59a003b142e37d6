#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/dns_propagation/discovery/discovery.h"

namespace {

namespace fs = std::filesystem;

// Whatever stands at the path, discovery gives an answer at once: a FIFO
// with no writer would hold a blocking open() for ever.
TEST(ServersFromResolvConfFile, ReadsOnlyRegularFilesAndNeverWaits) {
  const fs::path dir =
      fs::temp_directory_path() / ("resolv-conf-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "resolv.conf") << "nameserver 10.0.0.1\n";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    fs::path path;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"regular file", dir / "resolv.conf", {"10.0.0.1"}},
      {"FIFO", dir / "fifo", {}},
      {"folder", dir / "folder", {}},
      {"missing", dir / "missing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dns_propagation::servers_from_resolv_conf_file(c.path), c.expected);
  }
  fs::remove_all(dir);
}

}  // namespace
