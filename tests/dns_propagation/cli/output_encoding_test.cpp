// What the standard streams write on Windows: the rule that picks the form,
// and, under Windows or Wine, the text in the console's code page.
#include "tools/dns_propagation/cli/output_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/dns_propagation/cli/options.h"

namespace {

using namespace dns_propagation::cli;

// The table pins the order of the tests. A console takes the console form whether or not --utf8 is
// given, and a file takes UTF-8 even with code page 437 at hand. A pipe gets UTF-8 if asked, if
// the console already uses it (65001 is its Windows code page), or if there is no console, passed
// as 0.
TEST(ChooseOutput, APipeGetsTheConsolesCodePageUnlessUtf8IsAsked) {
  struct Row {
    const char* name;
    OutputKind kind;
    unsigned code_page;
    bool utf8;
    OutputForm form;
    // Zero unless the form is code_page, so a caller must look at the form before it uses the
    // number.
    unsigned want_code_page;
  };
  const std::vector<Row> rows = {
      {"console", OutputKind::console, 437, false, OutputForm::console, 0},
      {"console with --utf8", OutputKind::console, 437, true, OutputForm::console, 0},
      {"pipe, OEM 437", OutputKind::pipe, 437, false, OutputForm::code_page, 437},
      {"pipe, OEM 850", OutputKind::pipe, 850, false, OutputForm::code_page, 850},
      {"pipe, Japanese 932", OutputKind::pipe, 932, false, OutputForm::code_page, 932},
      {"pipe with --utf8", OutputKind::pipe, 437, true, OutputForm::utf8, 0},
      {"pipe, console already UTF-8", OutputKind::pipe, 65001, false, OutputForm::utf8, 0},
      {"pipe, no console at all", OutputKind::pipe, 0, false, OutputForm::utf8, 0},
      {"file", OutputKind::file, 437, false, OutputForm::utf8, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const OutputChoice choice = choose_output(row.kind, row.code_page, row.utf8);
    EXPECT_EQ(choice.form, row.form);
    EXPECT_EQ(choice.code_page, row.want_code_page);
  }
}

TEST(ChooseOutput, Utf8IsAnOptionOfItsOwn) {
  const std::vector<std::string> with = {"--utf8", "example.com"};
  const std::vector<std::string> without = {"example.com"};
  EXPECT_TRUE(parse_options(with).utf8);
  EXPECT_FALSE(parse_options(without).utf8);
}

#ifdef _WIN32
// U+00D7 shows that the result depends on the page: 850 has it as the byte 9E, 437 lacks it and
// gives "?". A character stored as a surrogate pair still gives one question mark, not two.
TEST(ToCodePage, WritesWhatTheCodePageHasAndAQuestionMarkForTheRest) {
  struct Row {
    const char* name;
    std::u16string text;
    unsigned code_page;
    std::string want;
  };
  // The u umlaut row is split after \x81 because a hex escape takes in all hex digits that follow,
  // and the "c" of "cher" is one.
  const std::vector<Row> rows = {
      {"em dash under 437, no hyphen look-alike", u"Disagreement \u2014 2 different answers", 437,
       "Disagreement ? 2 different answers"},
      {"u umlaut and e acute under 437", u"b\u00FCcher caf\u00E9", 437,
       "b\x81"
       "cher caf\x82"},
      {"multiplication sign under 850", u"2\u00D7  192.0.2.1", 850, "2\x9E  192.0.2.1"},
      {"multiplication sign under 437", u"2\u00D7", 437, "2?"},
      {"ellipsis under 1252", u"asking\u2026", 1252, "asking\x85"},
      {"a character outside the BMP", u"\U0001F310 x", 850, "? x"},
      {"UTF-8", u"\u2014", 65001, "\xE2\x80\x94"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(to_code_page(row.text, row.code_page), row.want);
  }
}
#endif

}  // namespace
