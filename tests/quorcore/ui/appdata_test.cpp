#include "quorcore/ui/appdata.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "quorcore/store.h"

namespace {

namespace fs = std::filesystem;

TEST(Appdata, IsTheSameFolderAsStoreAndCreatesIt) {
  const fs::path base = fs::temp_directory_path() / ("appdata-test-" + std::to_string(::getpid()));
  const char* before = std::getenv("APPDATA");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("APPDATA", base.c_str(), 1);

  const fs::path folder = quorcore::ui::appdata("Report Tool");
  EXPECT_EQ(folder, base / "Quorvel" / "Report Tool");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(folder, quorcore::store("Report Tool"));

  if (saved)
    ::setenv("APPDATA", saved->c_str(), 1);
  else
    ::unsetenv("APPDATA");
  fs::remove_all(base);
}

}  // namespace
