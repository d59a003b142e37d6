// The list that `--file` reads: one domain a line, optionally followed by a
// record type, blank lines and `#` comments skipped. Read as a stream, a
// line at a time, so a list of any length costs the memory of one line.
// UTF-8, or UTF-16 with a byte order mark (input_encoding.h).
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "tools/dns_propagation/cli/input_encoding.h"
#include "tools/dns_propagation/cli/query.h"

namespace dns_propagation::cli {

// Bytes of a line that are read; a longer line is bad, unless it is a
// comment, and the rest of it is passed over unread into memory. The bad
// line is given as soon as its first MAX_LIST_LINE + 1 bytes are read.
inline constexpr std::size_t MAX_LIST_LINE = 4096;

// What one line of the list holds.
struct ListLine {
  enum class Kind { skip, query, bad };
  Kind kind = Kind::skip;
  Query query;        // for a query
  std::string error;  // for a bad line: the message a single run would give
};

// Reads one line (without its line break; a carriage return before it, as
// a Windows editor writes, is dropped). Fields are separated by blanks or
// tabs; a field that begins with '#' begins a comment that runs to the end
// of the line. A line is a DOMAIN and an optional TYPE, checked as
// make_query checks them; `default_type` stands for a TYPE left out (A when
// empty). Never throws.
ListLine read_list_line(std::string_view line, std::string_view default_type = {});

// One line that is not blank nor a comment, with its number (from 1).
struct ListEntry {
  std::size_t number = 0;
  ListLine line;
};

class ListReader {
 public:
  ListReader(std::istream& in, std::string default_type)
      : in_(in), default_type_(std::move(default_type)) {}

  // The next query or bad line; no value at the end of the list (or when
  // the stream fails: failed() tells). A list in UTF-16 without a byte
  // order mark is one bad line, UNMARKED_UTF16, and nothing more. A line
  // too long is given before the rest of it is read; the next call passes
  // over that rest.
  std::optional<ListEntry> next();

  // True when reading stopped on an error of the stream, not at its end.
  bool failed() const { return in_.bad(); }

 private:
  // Looks at the list's first bytes for its encoding.
  void start();
  // The next byte of the list as UTF-8, or EOF; after EOF, EOF again
  // without reading on (standard input at a terminal would wait).
  int get();

  std::istream& in_;
  std::string default_type_;
  std::size_t number_ = 0;
  std::string line_;  // kept between lines, to spare the allocation
  bool started_ = false;
  bool ended_ = false;
  InputEncoding encoding_ = InputEncoding::utf8;
  std::optional<Utf16ToUtf8> decoder_;  // for UTF-16
  std::string ahead_;                   // bytes read or decoded but not yet taken
  std::size_t ahead_at_ = 0;
  bool skipping_ = false;  // the rest of a line too long is still to pass over

  // Passes over the rest of the line; false when the list ends first.
  bool skip_line();
};

}  // namespace dns_propagation::cli
