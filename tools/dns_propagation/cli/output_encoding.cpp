/*
 * Picks the form for a Windows output handle: consoles take UTF-16, and only a pipe under a code
 * page other than UTF-8 gets converted text.
 */
#include "tools/dns_propagation/cli/output_encoding.h"

namespace dns_propagation::cli {

OutputChoice choose_output(OutputKind kind, unsigned console_code_page, bool utf8_asked) {
  if (kind == OutputKind::console) return {OutputForm::console, 0};
  if (kind == OutputKind::file || utf8_asked || console_code_page == 0 ||
      console_code_page == UTF8_CODE_PAGE)
    return {OutputForm::utf8, 0};
  return {OutputForm::code_page, console_code_page};
}

}  // namespace dns_propagation::cli
