// The libraries linked into the program, as the Windows build links them.
#include "quorcore/unicode_libs.h"

namespace quorcore::detail {

const Icu& icu() {
  static const Icu linked{
      &u_strFromUTF8WithSub, &u_strToUTF8,           &u_strToLower, &u_strToUpper,
      &u_errorName,          &u_getIntPropertyValue, &u_charType};
  return linked;
}

IdnaToAscii idna_to_ascii() {
  return &idna_to_ascii_4i;
}

}  // namespace quorcore::detail
