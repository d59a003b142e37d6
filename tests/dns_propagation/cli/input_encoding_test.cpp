// Lists as Windows writes them: UTF-16 with a byte order mark in either
// order, decoded however the bytes arrive; UTF-16 without a mark refused in
// one line.
#include "tools/dns_propagation/cli/input_encoding.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/dns_propagation/cli/domain_list.h"

namespace {

using namespace dns_propagation::cli;

// Encodes by code unit and never checks surrogates, so a test can pass an unpaired half through to
// the decoder. U+00FC gives the bytes 00 FC in big endian and FC 00 in little endian; `mark` set
// to false leaves out the byte order mark.
std::string utf16(std::u16string_view text, bool big_endian, bool mark = true) {
  std::string out;
  if (mark) out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t u : text) {
    const char hi = static_cast<char>(u >> 8);
    const char lo = static_cast<char>(u & 0xFF);
    // The braces build a string of exactly two chars, so the zero byte that ASCII text has in each
    // unit is kept.
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

TEST(SniffEncoding, TellsTheMarksAndUnmarkedUtf16) {
  struct Row {
    const char* name;
    std::string start;
    InputEncoding want;
  };
  // The starts are two bytes at most, so the UTF-8 mark shows only its first two of three. The
  // rows with a NUL give their length, since a bare literal would end at the NUL.
  const std::vector<Row> rows = {
      {"UTF-16 LE mark", "\xFF\xFE", InputEncoding::utf16le},
      {"UTF-16 BE mark", "\xFE\xFF", InputEncoding::utf16be},
      {"UTF-8 mark", "\xEF\xBB", InputEncoding::utf8},
      {"ASCII", "ex", InputEncoding::utf8},
      {"one byte", "e", InputEncoding::utf8},
      {"empty", "", InputEncoding::utf8},
      {"UTF-8 accent", "\xC3\xBC", InputEncoding::utf8},
      {"little-endian ASCII without a mark", std::string("e\0", 2), InputEncoding::utf16_unmarked},
      {"big-endian ASCII without a mark", std::string("\0e", 2), InputEncoding::utf16_unmarked},
      {"a blank first line without a mark", std::string("\n\0", 2), InputEncoding::utf16_unmarked},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sniff_encoding(row.start), row.want);
  }
  EXPECT_EQ(mark_length(InputEncoding::utf16le), 2u);
  EXPECT_EQ(mark_length(InputEncoding::utf16_unmarked), 0u);
}

TEST(Utf16ToUtf8, DecodesBothOrdersWhateverThePiecesAre) {
  // ASCII, two-byte and three-byte UTF-8, and a surrogate pair (U+1F310).
  const std::u16string text = u"b\u00FCcher \u2014 \U0001F310\r\n";
  // The literal is split after \xBC because the "c" that follows is a hex digit and would be taken
  // into the escape.
  const std::string want =
      "b\xC3\xBC"
      "cher \xE2\x80\x94 \xF0\x9F\x8C\x90\r\n";
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big endian" : "little endian");
    const std::string bytes = utf16(text, big_endian, false);
    // One byte at a time cuts every code unit in two. Three at a time cuts every other boundary
    // inside a unit, and here the second half of the surrogate pair, bytes 20 and 21, is split
    // between two pieces.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, bytes.size()}) {
      SCOPED_TRACE(piece);
      Utf16ToUtf8 decoder(big_endian);
      std::string out;
      for (std::size_t at = 0; at < bytes.size(); at += piece)
        decoder.feed(std::string_view(bytes).substr(at, piece), out);
      decoder.finish(out);
      EXPECT_EQ(out, want);
    }
  }
}

TEST(Utf16ToUtf8, UnpairedHalvesAndALoneByteBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Row {
    const char* name;
    std::string bytes;  // little endian
    std::string want;
  };
  // In the row of two high surrogates, the first is replaced and the second still pairs with DF10:
  // 0x10000 + (0x3D << 10) + 0x310 is U+1F710, or F0 9F 9C 90.
  const std::vector<Row> rows = {
      {"high surrogate before a letter", utf16(u"\xD83Dx", false, false), fffd + "x"},
      {"low surrogate alone", utf16(u"a\xDC00", false, false), "a" + fffd},
      {"high surrogate at the end", utf16(u"a\xD83D", false, false), "a" + fffd},
      {"two high surrogates", utf16(u"\xD83D\xD83D\xDF10", false, false),
       fffd + "\xF0\x9F\x9C\x90"},
      {"an odd byte at the end", utf16(u"ab", false, false) + "c", "ab" + fffd},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Utf16ToUtf8 decoder(false);
    std::string out;
    decoder.feed(row.bytes, out);
    // A high surrogate or an odd byte at the end might still be completed by another piece, so
    // only finish can settle that it is alone.
    decoder.finish(out);
    EXPECT_EQ(out, row.want);
  }
}

// Bad lines come back as entries too, with their text in `line.error`, so callers can count them.
std::vector<ListEntry> read_all(const std::string& bytes) {
  std::istringstream in(bytes);
  ListReader reader(in, "");
  std::vector<ListEntry> out;
  while (std::optional<ListEntry> entry = reader.next()) out.push_back(std::move(*entry));
  return out;
}

TEST(ListReader, ReadsAListThatPowerShellSavedInUtf16) {
  // What `Get-Content names.txt | Out-File list.txt` writes in Windows
  // PowerShell 5.1: a mark, UTF-16 LE, CR LF, the last line ended too.
  const std::u16string list = u"example.com\r\n# staging\r\nB\u00DCCHER.example mx\r\nlast.example";
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big endian" : "little endian");
    const std::vector<ListEntry> entries = read_all(utf16(list, big_endian));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].number, 1u);
    EXPECT_EQ(entries[0].line.query.domain, "example.com");
    EXPECT_EQ(entries[1].number, 3u);
    EXPECT_EQ(entries[1].line.query.domain, "b\u00FCcher.example");
    EXPECT_EQ(entries[1].line.query.type, "MX");
    EXPECT_EQ(entries[2].line.query.domain, "last.example");
  }
}

// The rest of a line too long is passed over through the decoder, not as
// raw bytes, so the next line is read whole.
TEST(ListReader, PassesOverTheRestOfAUtf16LineTooLong) {
  // In little endian a line feed is 0A 00. A skip that stopped right after the raw 0A would leave
  // the 00 in front of the next line and shift each of its units by a byte.
  const std::u16string list = std::u16string(5000, u'x') + u"\r\nnext.example\r\n";
  const std::vector<ListEntry> entries = read_all(utf16(list, false));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].line.error, "line too long: more than 4096 bytes");
  EXPECT_EQ(entries[1].number, 2u);
  EXPECT_EQ(entries[1].line.query.domain, "next.example");
}

TEST(ListReader, RefusesUtf16WithoutAMarkInOneLine) {
  const std::vector<ListEntry> entries =
      read_all(utf16(u"example.com\r\nexample.org\r\n", false, false));
  // The input has two lines, yet the refusal is the only entry: reading ends there instead of
  // reporting every line.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].number, 1u);
  EXPECT_EQ(entries[0].line.kind, ListLine::Kind::bad);
  EXPECT_EQ(entries[0].line.error, UNMARKED_UTF16);
}

TEST(ListReader, KeepsReadingUtf8AsItWas) {
  // A UTF-8 mark, a one-byte list, and a list that is only a mark.
  EXPECT_EQ(read_all("\xEF\xBB\xBF"
                     "example.com\n")
                .at(0)
                .line.query.domain,
            "example.com");
  // A list shorter than any mark must still give its one byte back as text.
  EXPECT_EQ(read_all("a").at(0).line.query.domain, "a");
  // A mark with nothing after it is an empty list, not one blank or bad line.
  EXPECT_TRUE(read_all("\xFF\xFE").empty());
  EXPECT_TRUE(read_all("").empty());
}

}  // namespace
