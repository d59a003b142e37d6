// What dnsprop's standard streams write their text in on Windows. A console
// takes UTF-16 and shows it whatever its code page. A pipe passes bytes to a
// program that decodes them as it sees fit: PowerShell (5.1 and 7 alike)
// decodes a native program's output with [Console]::OutputEncoding, the
// console's output code page, and so do `more`, `find` and cmd's `for /f`.
// UTF-8 in a pipe then reads as "Disagreement ΓÇö 2 different answers"
// under code page 437, so a pipe gets text in that code page, with a `?`
// for each character it lacks, unless --utf8 asks for UTF-8 or the code
// page is UTF-8 already. A file gets UTF-8, as files should.
#pragma once

#include <string>
#include <string_view>

namespace dns_propagation::cli {

// What a standard handle is (GetConsoleMode, GetFileType).
enum class OutputKind { console, pipe, file };

enum class OutputForm {
  console,    // UTF-16 through WriteConsoleW
  utf8,       // the UTF-8 bytes as they are
  code_page,  // the text in OutputChoice::code_page
};

struct OutputChoice {
  OutputForm form = OutputForm::utf8;
  unsigned code_page = 0;  // for OutputForm::code_page
};

inline constexpr unsigned UTF8_CODE_PAGE = 65001;  // CP_UTF8

// The form for a handle of `kind`, given the console's output code page
// (GetConsoleOutputCP: 0 when the process has no console) and whether
// --utf8 was given. Pure, so that the rule is tested on any platform.
OutputChoice choose_output(OutputKind kind, unsigned console_code_page, bool utf8_asked);

#ifdef _WIN32
// `text` in Windows code page `code_page`, each character that the code
// page cannot hold as '?' (no "best fit" look-alikes: an em dash does not
// turn into a hyphen that reads as part of an answer).
std::string to_code_page(std::u16string_view text, unsigned code_page);
#endif

}  // namespace dns_propagation::cli
