// ICU's common library and GNU libidn, reached through one pair of functions
// so that a program can start without them. Where the build opens them at
// first use (Linux), a process meets them only when a text needs them: case
// mapping or UTF-16 conversion of text that is not all ASCII, IDNA for a
// label that is not. A run over ASCII names, `dnsprop --version` among them,
// then never maps or relocates them. Where the build links them (Windows,
// statically), these give the linked functions.
#pragma once

#include <idna.h>
#include <unicode/uchar.h>
#include <unicode/urename.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

namespace quorcore::detail {

// The ICU functions the Unicode rules use.
struct Icu {
  decltype(&u_strFromUTF8WithSub) from_utf8;
  decltype(&u_strToUTF8) to_utf8;
  decltype(&u_strToLower) to_lower;
  decltype(&u_strToUpper) to_upper;
  decltype(&u_errorName) error_name;
  // Character properties, for the columns a character takes on a terminal.
  decltype(&u_getIntPropertyValue) int_property;
  decltype(&u_charType) char_type;
};

// Both throw std::runtime_error, naming the library, when it cannot be
// opened or lacks a function; a later call tries again.
const Icu& icu();

using IdnaToAscii = decltype(&idna_to_ascii_4i);
IdnaToAscii idna_to_ascii();

}  // namespace quorcore::detail
