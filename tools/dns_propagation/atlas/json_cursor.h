// A pull reader over JSON text (RFC 8259, strictly: no NaN, no comments, no
// trailing commas), for the one reply that can be large: a measurement's
// results, megabytes of base64 for a thousand probes. The caller walks the
// document and takes the members it wants, skipping the rest; nothing is
// built that is not kept, so reading costs one pass over the text. The
// project's document reader (quorcore::read_json) reads the small replies.
//
// Every step checks the grammar of what it reads or skips; the text is
// checked as UTF-8 once, up front; nesting is limited to MAX_DEPTH. A fault
// throws ReplyError with the byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dns_propagation::atlas {

class JsonCursor {
 public:
  static constexpr std::size_t MAX_DEPTH = 64;

  enum class Kind { object, array, string, number, literal };

  // A number as written: its value as a double, and as a whole number when
  // it is one (no fraction, no exponent) within 64 bits.
  struct Number {
    double value = 0;
    std::optional<std::int64_t> integer;
    std::optional<std::uint64_t> whole;  // non-negative integers, to 2^64 - 1
  };

  // `what` names the text in messages ("the results are").
  JsonCursor(std::string_view text, std::string_view what);

  // The kind of the next value.
  Kind peek();

  // Arrays: enter, then call more() before each element; it is false (and
  // the array is left) at its end.
  void enter_array();
  bool more();
  // Objects: enter, then call key() before each member; it gives the key and
  // is false (and the object is left) at its end.
  void enter_object();
  bool key(std::string& out);

  std::string string();
  Number number();
  void skip();
  // Checks that nothing but blanks follows the document.
  void finish();

 private:
  [[noreturn]] void fail(std::string_view why) const;
  void blanks();
  void expect(char c, std::string_view why);
  void read_string(std::string* out);
  void push(char closer);

  std::string_view s_;
  std::string what_;
  std::size_t pos_ = 0;
  // Per open array or object: its closing character and whether an element
  // was read, for the commas between them.
  struct Level {
    char closer;
    bool first;
  };
  std::vector<Level> levels_;
};

}  // namespace dns_propagation::atlas
