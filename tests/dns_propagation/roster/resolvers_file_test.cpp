/*
 * Checks the user's resolvers file from text to disk and back. parse_resolvers_file judges a text,
 * read_resolvers_file adds the cases only a path can have, such as a missing file, a folder or a
 * dangling link, and save_resolvers_file writes a list and moves a damaged file aside first.
 * Results carry a state of read, missing or damaged, and a damaged one names its problem and holds
 * no resolvers. Tests that touch the disk work inside a ScratchDir.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "quorcore/store.h"
#include "tests/quorcore/store/scratch.h"
#include "tools/dns_propagation/roster/resolvers_file.h"

namespace {

namespace fs = std::filesystem;
using dns_propagation::parse_resolvers_file;
using dns_propagation::read_resolvers_file;
using dns_propagation::Resolver;
using dns_propagation::ResolversFile;
using dns_propagation::save_resolvers_file;
using store_test::read_bytes;
using store_test::ScratchDir;
using store_test::write_bytes;
using State = ResolversFile::State;

TEST(ParseResolversFile, ReadsTheDocumentedShape) {
  // Unknown keys such as "note" and "later" are passed over, a resolver without a name takes its
  // canonical address as one, and the port is optional.
  const ResolversFile file = parse_resolvers_file(R"({
  "resolvers": [
    {"name": "Office", "ip": "10.0.0.53", "note": "ignored"},
    {"ip": "2001:DB8::53"},
    {"name": "Lab", "ip": "10.0.0.54", "port": 5353}
  ],
  "later": true
})");
  EXPECT_EQ(file.state, State::read);
  EXPECT_EQ(file.resolvers, (std::vector<Resolver>{{"Office", "10.0.0.53"},
                                                   {"2001:db8::53", "2001:db8::53"},
                                                   {"Lab", "10.0.0.54", 5353}}));
  // An empty list is a valid file, not a damaged one.
  EXPECT_EQ(parse_resolvers_file(R"({"resolvers": []})").state, State::read);
}

TEST(ParseResolversFile, NamesWhatIsDamaged) {
  struct Case {
    const char* name;
    std::string text, problem;
  };
  // Resolvers are numbered from 1 in the messages. Names are compared without regard to case, so
  // "a" and "A" clash, and a port may stand after "#" in the address or under its own key, but not
  // in both.
  const Case cases[] = {
      {"empty", "", "invalid JSON at byte 0: a value is missing"},
      {"not JSON", "resolvers = 10.0.0.1", "invalid JSON at byte 0: unexpected character"},
      {"a list", "[]", "not a JSON object"},
      {"no list", "{}", "no \"resolvers\" list"},
      {"list of texts", R"({"resolvers": ["10.0.0.1"]})", "resolver 1 is not an object"},
      {"no ip", R"({"resolvers": [{"name": "x"}]})", "resolver 1 has no \"ip\" text"},
      {"number ip", R"({"resolvers": [{"ip": 10}]})", "resolver 1 has no \"ip\" text"},
      {"number name", R"({"resolvers": [{"name": 1, "ip": "10.0.0.1"}]})",
       "resolver 1: \"name\" is not a text"},
      {"bad address", R"({"resolvers": [{"ip": "10.0.0.1"}, {"ip": "dns.example"}]})",
       "resolver 2: not an IP address"},
      {"built-in name", R"({"resolvers": [{"name": "Google", "ip": "10.0.0.1"}]})",
       "resolver 1: the name is taken by a built-in resolver"},
      {"name twice",
       R"({"resolvers": [{"name": "a", "ip": "10.0.0.1"}, {"name": "A", "ip": "10.0.0.2"}]})",
       "resolver 2: the name is given twice"},
      {"port zero", R"({"resolvers": [{"ip": "10.0.0.1", "port": 0}]})",
       "resolver 1: \"port\" is not a number from 1 to 65535"},
      {"port as text", R"({"resolvers": [{"ip": "10.0.0.1", "port": "53"}]})",
       "resolver 1: \"port\" is not a number from 1 to 65535"},
      {"port twice", R"({"resolvers": [{"ip": "10.0.0.1#53", "port": 5353}]})",
       "resolver 1: the port is given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResolversFile file = parse_resolvers_file(c.text);
    EXPECT_EQ(file.state, State::damaged);
    EXPECT_EQ(file.problem, c.problem);
    // One bad entry discards the whole list: the "bad address" case has a good resolver first, and
    // it is not kept.
    EXPECT_TRUE(file.resolvers.empty());
  }
}

// A document of `n` resolvers named r0, r1, ... at 10.x.y.z, and `extra`
// blanks after it.
std::string document_of(std::size_t n, std::size_t extra = 0) {
  std::string text = "{\"resolvers\": [";
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += ", ";
    // The index is spread over the last three bytes of the address, so each entry has its own: 258
    // gives 10.0.1.2.
    text += "{\"name\": \"r" + std::to_string(i) + "\", \"ip\": \"10." +
            std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
            std::to_string(i % 256) + "\"}";
  }
  return text + "]}" + std::string(extra, ' ');
}

TEST(ParseResolversFile, KeepsToItsBoundsOfSizeAndEntries) {
  using dns_propagation::MAX_FILE_RESOLVERS;
  using dns_propagation::MAX_RESOLVERS_FILE_BYTES;
  const ResolversFile most = parse_resolvers_file(document_of(MAX_FILE_RESOLVERS));
  EXPECT_EQ(most.state, State::read);
  EXPECT_EQ(most.resolvers.size(), MAX_FILE_RESOLVERS);

  const ResolversFile overfull = parse_resolvers_file(document_of(MAX_FILE_RESOLVERS + 1));
  EXPECT_EQ(overfull.state, State::damaged);
  EXPECT_EQ(overfull.problem, "more than 1000 resolvers (1001)");

  // White space counts: the limit is the file's size, not its content's.
  const std::string small = document_of(1);
  // Blanks fill the document up to exactly the limit, which is still accepted; the next one is a
  // single byte longer and is refused.
  EXPECT_EQ(parse_resolvers_file(document_of(1, MAX_RESOLVERS_FILE_BYTES - small.size())).state,
            State::read);
  const ResolversFile big =
      parse_resolvers_file(document_of(1, MAX_RESOLVERS_FILE_BYTES - small.size() + 1));
  EXPECT_EQ(big.state, State::damaged);
  EXPECT_EQ(big.problem, "larger than 1 MiB");

  // The last of many names given twice is found; what took quadratic time
  // over 40,000 entries is now a set.
  std::string twice = document_of(MAX_FILE_RESOLVERS - 1);
  // Inserts before the closing "]}", the last two characters. With 999 entries already there, this
  // one is the 1000th, within the bound, so the repeated name is what gets reported. R17 clashes
  // with r17 by name only, since its address is new.
  twice.insert(twice.size() - 2, R"(, {"name": "R17", "ip": "10.9.9.9"})");
  EXPECT_EQ(parse_resolvers_file(twice).problem, "resolver 1000: the name is given twice");
}

TEST(ReadResolversFile, ReadsNoFurtherThanTheLimit) {
  ScratchDir dir;
  // A sparse file of a gigabyte costs nothing to make, and would cost a
  // gigabyte of memory to read whole.
  const fs::path path = dir / "resolvers.json";
  write_bytes(path, document_of(1));
  // Growing the file adds zero bytes after a valid document. The size has to be judged before the
  // content, or the problem would be told as invalid JSON.
  fs::resize_file(path, std::uintmax_t{1} << 30);
  const ResolversFile file = read_resolvers_file(path);
  EXPECT_EQ(file.state, State::damaged);
  EXPECT_EQ(file.problem, "larger than 1 MiB");
}

TEST(ReadResolversFile, TellsMissingFromDamaged) {
  ScratchDir dir;
  EXPECT_EQ(read_resolvers_file(dir / "resolvers.json").state, State::missing);
  fs::create_directory(dir / "folder.json");
  // Something is there, so it does not count as missing, though it cannot be read as a file.
  const ResolversFile folder = read_resolvers_file(dir / "folder.json");
  EXPECT_EQ(folder.state, State::damaged);
  EXPECT_EQ(folder.problem, "not a regular file");
  // Windows lets few users make symbolic links, and MinGW's library makes
  // none at all.
  std::error_code no_link;
  fs::create_symlink(dir / "nowhere", dir / "dangling.json", no_link);
  // The skip leaves the test here, after the checks for a missing file and a folder have run.
  if (no_link) GTEST_SKIP() << "no symbolic link can be made here: " << no_link.message();
  // The link itself exists even though its target does not, so this is told apart from a missing
  // file.
  EXPECT_EQ(read_resolvers_file(dir / "dangling.json").state, State::damaged);
}

TEST(SaveResolversFile, WritesWhatReadingGivesBack) {
  ScratchDir dir;
  // The two folders above the file are not there yet; saving has to create them.
  const fs::path path = dir / "Quorvel" / "dnsprop" / "resolvers.json";
  // The last two share an address and differ in name and port, so the comparison at the end fails
  // if the port is lost on the way.
  const std::vector<Resolver> resolvers{
      {"Office", "10.0.0.53"}, {"::1", "::1"}, {"::1#5353", "::1", 5353}};
  const auto saved = save_resolvers_file(path, resolvers);
  EXPECT_EQ(saved.path, path);
  EXPECT_FALSE(saved.damaged_kept_as);
  // The file holds exactly the bytes of the written document, with nothing before or after.
  EXPECT_EQ(read_bytes(path), quorcore::write_json(dns_propagation::resolvers_document(resolvers)));
  const ResolversFile back = read_resolvers_file(path);
  EXPECT_EQ(back.state, State::read);
  EXPECT_EQ(back.resolvers, resolvers);
}

TEST(SaveResolversFile, RefusesMoreResolversThanItWouldReadBack) {
  ScratchDir dir;
  std::vector<Resolver> many;
  // The "<=" makes one entry more than the bound: 1001 resolvers.
  for (std::size_t i = 0; i <= dns_propagation::MAX_FILE_RESOLVERS; ++i)
    many.push_back({"r" + std::to_string(i), "10.0.0.1"});
  EXPECT_THROW(save_resolvers_file(dir / "resolvers.json", many), std::length_error);
  // The refusal comes before anything is written, so no file is left behind.
  EXPECT_FALSE(fs::exists(dir / "resolvers.json"));
}

TEST(SaveResolversFile, KeepsADamagedFileAsideUnderAFreeName) {
  ScratchDir dir;
  const fs::path path = dir / "resolvers.json";
  // Takes the first name a damaged copy would get, so the new one has to move on to ".damaged.2"
  // instead of overwriting it.
  write_bytes(dir / "resolvers.json.damaged", "an older damaged copy");
  write_bytes(path, "{ \"resolvers\": [ oops");
  const auto saved = save_resolvers_file(path, {{"Office", "10.0.0.53"}});
  // An ASSERT, because the lines below dereference the path.
  ASSERT_TRUE(saved.damaged_kept_as);
  EXPECT_EQ(*saved.damaged_kept_as, dir / "resolvers.json.damaged.2");
  // The damaged text is kept byte for byte, so what the user typed can still be recovered.
  EXPECT_EQ(read_bytes(*saved.damaged_kept_as), "{ \"resolvers\": [ oops");
  EXPECT_EQ(read_bytes(dir / "resolvers.json.damaged"), "an older damaged copy");
  EXPECT_EQ(read_resolvers_file(path).state, State::read);

  // A good file is simply replaced.
  EXPECT_FALSE(save_resolvers_file(path, {}).damaged_kept_as);
  EXPECT_TRUE(read_resolvers_file(path).resolvers.empty());
}

#ifndef _WIN32
TEST(ResolversFilePath, IsTheStoresFolderAndCreatesNothing) {
  ScratchDir dir;
  // HOME is set in both passes, so the first one shows that APPDATA wins when both are there, and
  // the second that HOME serves when APPDATA has no value.
  for (const bool with_appdata : {true, false}) {
    SCOPED_TRACE(with_appdata ? "APPDATA" : "HOME");
    // Each pass has a base folder of its own, so a folder made in one cannot upset the check in
    // the other.
    const fs::path base = dir / (with_appdata ? "appdata" : "home");
    store_test::EnvVar appdata("APPDATA",
                               with_appdata ? std::optional(base.string()) : std::nullopt);
    store_test::EnvVar home("HOME", (dir / "home").string());
    const fs::path path = dns_propagation::resolvers_file_path();
    EXPECT_EQ(path, base / "Quorvel" / "dnsprop" / "resolvers.json");
    // Checked before quorcore::store is called below, so a folder found here could only come from
    // resolvers_file_path.
    EXPECT_FALSE(fs::exists(path.parent_path()));
    EXPECT_EQ(path.parent_path(), quorcore::store("dnsprop"));
  }
}
#endif

}  // namespace
