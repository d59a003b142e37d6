#include <gtest/gtest.h>

#include <fstream>

#include "tests/dns_propagation/atlas/scripted_http.h"
#include "tests/quorcore/store/scratch.h"
#include "tools/dns_propagation/atlas/api_base.h"
#include "tools/dns_propagation/atlas/secret.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace atlas = dns_propagation::atlas;
using Who = atlas::AccessEntry::Who;

std::string key_error(const std::function<void()>& f) {
  try {
    f();
  } catch (const atlas::KeyError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ApiKey, TakesOneLineOfVisibleAscii) {
  const atlas::ApiKey key(" \t" + std::string(atlas_test::KEY) + "\r\n", "the test");
  EXPECT_EQ(key.reveal(), atlas_test::KEY);
  EXPECT_EQ(key.scrub(std::string("a ") + atlas_test::KEY + " b " + atlas_test::KEY),
            "a [key redacted] b [key redacted]");
  struct Row {
    std::string text, error;
  };
  const Row rows[] = {
      {"  \n", "the RIPE Atlas key in RIPE_ATLAS_KEY is empty"},
      {std::string(129, 'a'), "the RIPE Atlas key in RIPE_ATLAS_KEY is longer than 128 characters"},
      {"abc\r\nX-Injected: 1",
       "the RIPE Atlas key in RIPE_ATLAS_KEY holds a character that cannot be sent (a blank, a "
       "line break or a character outside ASCII)"},
      {"ab cd",
       "the RIPE Atlas key in RIPE_ATLAS_KEY holds a character that cannot be sent (a blank, a "
       "line break or a character outside ASCII)"},
      {"cl\u00e9",
       "the RIPE Atlas key in RIPE_ATLAS_KEY holds a character that cannot be sent (a blank, a "
       "line break or a character outside ASCII)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    const std::string got = key_error([&] { atlas::ApiKey k(row.text, "RIPE_ATLAS_KEY"); });
    EXPECT_EQ(got, row.error);
    // The message never repeats what it refused.
    if (row.text.size() > 3) {
      EXPECT_EQ(got.find(row.text), std::string::npos);
    }
  }
}

TEST(KeyFile, ModeBitsOfGroupOrOthersRefuseIt) {
  struct Row {
    std::uint32_t mode;
    std::optional<std::string> exposure;
  };
  const Row rows[] = {
      {0100600, std::nullopt},
      {0100400, std::nullopt},
      {0100700, std::nullopt},
      {0100640, "readable by its group"},
      {0100620, "writable by its group"},
      {0100604, "readable by every user"},
      {0100602, "writable by every user"},
      {0100644, "readable by every user"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    EXPECT_EQ(atlas::mode_exposure(row.mode), row.exposure);
  }
}

TEST(KeyFile, AnAccessListOpenToOthersRefusesIt) {
  constexpr std::uint32_t READ = 0x120089, FULL = 0x1F01FF, GENERIC_READ = 0x80000000,
                          SYNCHRONIZE = 0x100000;
  const auto e = [](Who who, bool allow, std::uint32_t mask) {
    return atlas::access_entry(who, allow, mask);
  };
  struct Row {
    const char* name;
    bool has_list;
    std::vector<atlas::AccessEntry> entries;
    std::optional<std::string> exposure;
  };
  const std::vector<Row> rows = {
      {"a profile's file",
       true,
       {e(Who::system, true, FULL), e(Who::administrators, true, FULL), e(Who::owner, true, FULL)},
       std::nullopt},
      {"no list at all", false, {}, "open to every user (it has no access list)"},
      {"an empty list", true, {}, std::nullopt},
      {"Users may read",
       true,
       {e(Who::owner, true, FULL), e(Who::users, true, READ)},
       "readable by the Users group"},
      {"Everyone by GENERIC_READ",
       true,
       {e(Who::everyone, true, GENERIC_READ)},
       "readable by Everyone"},
      {"another account may write",
       true,
       {e(Who::other, true, 0x2)},
       "writable by another account or group"},
      {"a deny entry first",
       true,
       {e(Who::authenticated, false, FULL), e(Who::authenticated, true, READ)},
       std::nullopt},
      {"a deny entry after",
       true,
       {e(Who::authenticated, true, READ), e(Who::authenticated, false, FULL)},
       "readable by Authenticated Users"},
      {"only SYNCHRONIZE for Guests", true, {e(Who::guests, true, SYNCHRONIZE)}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(atlas::acl_exposure(row.has_list, row.entries), row.exposure);
  }
}

#ifndef _WIN32
TEST(KeyFile, IsReadOnlyWhenItsOwnerAloneMayReadIt) {
  store_test::ScratchDir dir;
  const auto file = dir / "atlas.key";
  std::ofstream(file) << atlas_test::KEY << "\nsecond line\n";
  ::chmod(file.c_str(), 0644);
  const std::string refused = key_error([&] { atlas::find_key(file, "from-the-environment"); });
  EXPECT_EQ(refused, "refusing the key file " + file.string() +
                         ": readable by every user (only its owner may read it; chmod 600 on "
                         "POSIX)");
  ::chmod(file.c_str(), 0600);
  // The file wins over the environment, and only its first line counts.
  EXPECT_EQ(atlas::find_key(file, "from-the-environment")->reveal(), atlas_test::KEY);
  EXPECT_EQ(atlas::find_key({}, "from-the-environment")->reveal(), "from-the-environment");
  EXPECT_FALSE(atlas::find_key({}, nullptr));
  EXPECT_FALSE(atlas::find_key({}, ""));
  EXPECT_EQ(key_error([&] { atlas::find_key(dir.path(), nullptr); }),
            "refusing the key file " + dir.path().string() +
                ": not a regular file (only its owner may read it; chmod 600 on POSIX)");
  EXPECT_NE(key_error([&] { atlas::find_key(dir / "missing", nullptr); }).find("cannot read"),
            std::string::npos);
}
#endif

TEST(ApiBase, TakesHttpsAndLoopbackHttpOnly) {
  struct Row {
    const char* text;
    const char* url;  // null when refused
  };
  const Row rows[] = {
      {"https://atlas.ripe.net/api/v2/", "https://atlas.ripe.net/api/v2"},
      {"HTTPS://mirror.test:8443/atlas", "https://mirror.test:8443/atlas"},
      {"http://127.0.0.1:8080/api/v2", "http://127.0.0.1:8080/api/v2"},
      {"http://127.8.9.10/api", "http://127.8.9.10/api"},
      {"http://[::1]:80/", "http://[::1]:80"},
      {"http://LocalHost:9/", "http://LocalHost:9"},
      {"http://atlas.ripe.net/api/v2", nullptr},
      {"http://10.0.0.1/", nullptr},
      {"http://[::2]/", nullptr},
      {"http://128.0.0.1/", nullptr},
      {"ftp://atlas.ripe.net/", nullptr},
      {"atlas.ripe.net/api/v2", nullptr},
      {"https://user:pass@atlas.ripe.net/", nullptr},
      {"https://atlas.ripe.net/api?key=1", nullptr},
      {"https://atlas.ripe.net:0/", nullptr},
      {"https://atlas.ripe.net:70000/", nullptr},
      {"https://atlas.ripe.net:/", nullptr},
      {"https://[not-v6]/", nullptr},
      {"https:///api", nullptr},
      {"https://atlas ripe.net/", nullptr},
      {"https://atlas.ripe.net/a path", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    if (row.url == nullptr) {
      EXPECT_THROW(atlas::parse_api_base(row.text), atlas::BadApiBase);
    } else {
      EXPECT_EQ(atlas::parse_api_base(row.text).url, row.url);
    }
  }
  const atlas::ApiBase base = atlas::parse_api_base("https://atlas.ripe.net/api/v2");
  EXPECT_TRUE(base.holds("https://atlas.ripe.net/api/v2/probes/?page=2"));
  EXPECT_FALSE(base.holds("https://atlas.ripe.net/api/v22/probes/"));
  EXPECT_FALSE(base.holds("https://atlas.ripe.net.evil.test/api/v2/probes/"));
  EXPECT_FALSE(base.holds("https://atlas.ripe.net/api/v2"));
}

}  // namespace
