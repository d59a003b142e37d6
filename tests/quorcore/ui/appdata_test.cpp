#include "quorcore/ui/appdata.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "quorcore/store.h"

namespace {

namespace fs = std::filesystem;

// Sets APPDATA in the process's environment, or removes it without a value.
// On Windows through the C runtime, which passes it on to the system's
// environment, where appdata() reads it; MinGW has no setenv.
void set_appdata(const std::optional<fs::path>& value) {
#ifdef _WIN32
  _wputenv_s(L"APPDATA", value ? value->c_str() : L"");
#else
  if (value)
    ::setenv("APPDATA", value->c_str(), 1);
  else
    ::unsetenv("APPDATA");
#endif
}

TEST(Appdata, IsTheSameFolderAsStoreAndCreatesIt) {
  const fs::path base = fs::temp_directory_path() / ("appdata-test-" + std::to_string(::getpid()));
  const char* before = std::getenv("APPDATA");
  const std::optional<fs::path> saved = before ? std::optional<fs::path>(before) : std::nullopt;
  set_appdata(base);

  const fs::path folder = quorcore::ui::appdata("Report Tool");
  EXPECT_EQ(folder, base / "Quorvel" / "Report Tool");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(folder, quorcore::store("Report Tool"));

  set_appdata(saved);
  fs::remove_all(base);
}

}  // namespace
