// The writer behind std::cout and std::cerr on Windows, with recording sinks
// in place of WriteConsoleW and WriteFile.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tools/dns_propagation/cli/console_writer.h"

namespace {

using dns_propagation::cli::ConsoleWriter;
using dns_propagation::cli::Utf8ToUtf16;

// What a console was handed, write by write.
struct Console {
  // One entry for each call of the sink, so a test can check where the writes were split as well
  // as their joined text.
  std::vector<std::u16string> writes;
  bool fail = false;
  // The function returned holds a pointer to this Console, so the Console must outlive the writer
  // that uses it. The tests declare it first for that reason. A refused write records nothing.
  ConsoleWriter::WriteWide sink() {
    return [this](std::u16string_view text) {
      if (fail) return false;
      writes.emplace_back(text);
      return true;
    };
  }
  std::u16string all() const {
    std::u16string out;
    for (const auto& w : writes) out += w;
    return out;
  }
};

TEST(Utf8ToUtf16, KeepsACharacterCutBetweenPiecesWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::u16string expected;
  };
  const Case cases[] = {
      {"Ascii", {"dig ", "+short"}, u"dig +short"},
      {"EmDashCutAfterFirstByte", {"a\xE2", "\x80\x94z"}, u"a\u2014z"},
      {"EllipsisCutAfterSecondByte", {"\xE2\x80", "\xA6"}, u"\u2026"},
      {"TimesSignOneByteAtATime", {"\xC3", "\x97"}, u"\u00d7"},
      {"BeyondTheBmpBecomesASurrogatePair", {"\xF0\x9F", "\x98", "\x80"}, u"\U0001F600"},
      {"ColourSequencePassesThrough",
       {"\x1b[38;2;61;220;151m", "ok\x1b[0m"},
       u"\x1b[38;2;61;220;151mok\x1b[0m"},
      // Ill-formed bytes never wait for more: each maximal subpart is one U+FFFD.
      {"StrayContinuationByte", {"a\x80", "b"}, u"a\uFFFDb"},
      {"LeadThatCannotStartASequence", {"\xC0", "\xAF"}, u"\uFFFD\uFFFD"},
      {"SurrogateInUtf8", {"\xED\xA0", "\x80"}, u"\uFFFD\uFFFD\uFFFD"},
      {"LeadInterruptedByAscii", {"\xE2\x80", "x"}, u"\uFFFDx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8ToUtf16 decoder;
    std::u16string got;
    // feed() returns only the characters completed so far and keeps a cut tail for the next piece.
    // For "a\xE2" it gives "a", and the dash comes out of the second call, once \x80\x94 has
    // arrived.
    for (const std::string& piece : c.pieces) got += decoder.feed(piece);
    got += decoder.finish();
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Utf8ToUtf16, TextEndingInsideACharacterEndsWithReplacement) {
  Utf8ToUtf16 decoder;
  EXPECT_EQ(decoder.feed("ok\xE2\x80"), u"ok");
  EXPECT_EQ(decoder.finish(), u"\uFFFD");
  // The first finish() also drops the held bytes, so a second call has nothing left to replace.
  EXPECT_EQ(decoder.finish(), u"");
}

TEST(ConsoleWriter, HandsAConsoleWholeCharactersAcrossTheBufferEdge) {
  Console console;
  {
    // The text is nine bytes in UTF-8 against a size of 4, so it cannot pass through in one piece,
    // and its multi-byte characters may meet an edge.
    ConsoleWriter writer(console.sink(), 4);
    std::ostream out(&writer);
    out << "ab\u2014c\u00d7\n";
    out.flush();
    EXPECT_TRUE(out.good());
    EXPECT_EQ(console.all(), u"ab\u2014c\u00d7\n");
    for (const auto& w : console.writes) {
      EXPECT_FALSE(w.empty());
      EXPECT_NE(w.back(), u'\uFFFD');
    }
  }
}

TEST(ConsoleWriter, WritesNothingUntilFlushedOrFull) {
  Console console;
  ConsoleWriter writer(console.sink());
  std::ostream out(&writer);
  out << "Cloudflare  1.1.1.1";
  EXPECT_TRUE(console.writes.empty());
  out << std::flush;
  EXPECT_EQ(console.writes, std::vector<std::u16string>{u"Cloudflare  1.1.1.1"});
}

TEST(ConsoleWriter, GivesUpACutCharacterOnlyAtTheEnd) {
  Console console;
  {
    ConsoleWriter writer(console.sink());
    std::ostream out(&writer);
    // A flush is not the end of the text, so the lone \xE2 stays held back. The inner block ends
    // the writer's life, and only then does the replacement character reach the console.
    out << "x\xE2" << std::flush;
    EXPECT_EQ(console.all(), u"x");
  }
  EXPECT_EQ(console.all(), u"x\uFFFD");
}

TEST(ConsoleWriter, FailedWriteFailsTheStream) {
  Console console;
  console.fail = true;
  ConsoleWriter writer(console.sink());
  std::ostream out(&writer);
  out << "report" << std::flush;
  EXPECT_TRUE(out.bad());
}

TEST(ConsoleWriter, GivesAPipeTheBytesUnchanged) {
  std::string piped;
  bool fail = false;
  // The lambda captures by reference, so setting fail later changes the behaviour of a sink the
  // writer already holds.
  ConsoleWriter writer(ConsoleWriter::WriteBytes([&](std::string_view bytes) {
                         if (fail) return false;
                         piped.append(bytes);
                         return true;
                       }),
                       3);
  std::ostream out(&writer);
  // The \xFF is not valid UTF-8 and would become U+FFFD if the bytes were decoded on the way. The
  // \r\n likewise shows that line ends are left alone.
  const std::string bytes = "Disagreement \xE2\x80\x94 2\r\n\xFF\x1b[0m";
  out << bytes << std::flush;
  EXPECT_EQ(piped, bytes);
  fail = true;
  out << "more" << std::flush;
  EXPECT_TRUE(out.bad());
}

}  // namespace
