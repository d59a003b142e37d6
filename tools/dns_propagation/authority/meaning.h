// Record data compared by what it says rather than how it is written:
// addresses as addresses, names without regard to ASCII case or a final dot
// (RFC 4343), MX and SRV by their fields, TXT as its strings. A value typed
// by hand (--expect) is read in the forms people write, dig's included, and
// refused when it is not one of the asked type's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/dns_propagation/authority/freshness.h"

namespace dns_propagation {

// The comparison key of one record's text as the client renders it (in its
// readable form). Types without a rule compare as their text, blanks
// collapsed.
std::string meaning_of(std::uint16_t type, std::string_view text);

// True when the two answers hold the same records by meaning.
bool same_meaning(std::uint16_t type, const Target& a, const Target& b);

// A value typed for a record of `type`, as the client would render such a
// record; or, when it is no such value, what form is expected ("an IPv6
// address, such as 2001:db8::1"). TXT takes plain text, or one or more
// strings in double quotes as dig prints them ("a" "b" is the two strings
// a and b, which the client shows joined).
struct TypedValue {
  std::optional<std::string> text;
  std::string expected;  // the form wanted, when `text` has no value
};
TypedValue read_typed_value(std::uint16_t type, std::string_view value);

}  // namespace dns_propagation
