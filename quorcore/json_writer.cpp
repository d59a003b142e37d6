/*
 * Serializes an ordered_json tree as indented JSON text, walking it recursively and appending to
 * one output string. Everything outside printable ASCII in keys and strings is escaped, so apart
 * from the caller's line break the output is pure ASCII. Numbers are written so that the reader in
 * json_reader.cpp gets back the same double, and non-finite ones use the literals it accepts.
 */
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "quorcore/store.h"
#include "quorcore/text.h"

namespace quorcore {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view HEX = "0123456789abcdef";

void append_u_escape(std::string& out, char32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(unit >> shift) & 0xFu];
}

void append_code_point(std::string& out, char32_t c) {
  switch (c) {
    case U'"':
      out += "\\\"";
      return;
    case U'\\':
      out += "\\\\";
      return;
    case U'\b':
      out += "\\b";
      return;
    case U'\f':
      out += "\\f";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    default:
      break;
  }
  // DEL (0x7F) is left out of the range and so is escaped like the other control characters.
  if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
  } else if (c > 0xFFFF) {
    const char32_t v = c - 0x10000;
    append_u_escape(out, 0xD800 + (v >> 10));
    append_u_escape(out, 0xDC00 + (v & 0x3FFu));
  } else {
    append_u_escape(out, c);
  }
}

void append_string(std::string& out, std::string_view s) {
  out += '"';
  // In pure ASCII each byte is its own code point, which spares the conversion to UTF-32.
  bool ascii = true;
  for (const char ch : s) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) {
    for (const char ch : s) append_code_point(out, static_cast<unsigned char>(ch));
  } else {
    // to_utf32 reads each maximal ill-formed subpart as U+FFFD, so a broken
    // string still saves, with the damage visible instead of a lost document.
    for (const char32_t c : text::to_utf32(s)) append_code_point(out, c);
  }
  out += '"';
}

// The shortest digits that read back as the same double, in fixed notation
// for decimal exponents -4..15 (a whole value keeps ".0") and in exponent
// notation, with a sign and at least two digits, outside that range.
void append_double(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-Infinity" : "Infinity";
    return;
  }
  // The shortest scientific form of a double takes at most 24 characters, so the buffer cannot run
  // out and the result's error code needs no check.
  std::array<char, 64> buf{};
  const auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific);
  const std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  const std::size_t e_at = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_at);
  // Taking the sign from the text rather than comparing with zero keeps it for -0.0, written as
  // "-0.0".
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char ch : mantissa)
    if (ch != '.') digits += ch;
  int exponent = 0;
  const std::string_view exp_text = sci.substr(e_at + 1);
  // std::from_chars accepts a leading '-' but not a '+', which therefore has to be skipped.
  const char* first = exp_text.data() + (exp_text.front() == '+' ? 1 : 0);
  std::from_chars(first, exp_text.data() + exp_text.size(), exponent);

  // 1e15 is still written as 1000000000000000.0, while 1e16 becomes 1e+16; 0.0001 stays fixed and
  // 0.00001 becomes 1e-05.
  if (exponent < -4 || exponent >= 16) {
    out += digits.front();
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return;
  }
  const int point = exponent + 1;  // digits before the decimal point
  // Three cases by where the point falls: 0.0015 has digits "15" and point -2, giving "0." + "00"
  // + "15"; 1500 has "15" and point 4, giving "1500.0"; 12.5 has "125" and point 2, giving "12.5".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    // Without this the reader would take the number for an integer and the value would change
    // type.
    out += ".0";
  } else {
    const auto p = static_cast<std::size_t>(point);
    out.append(digits, 0, p);
    out += '.';
    out.append(digits, p);
  }
}

// Holds only a view of the line break, so the caller's string must outlive the writer.
struct Writer {
  std::string_view newline;
  std::string out;

  void line_start(std::size_t depth) {
    out += newline;
    out.append(depth * 2, ' ');
  }

  void value(const Json& v, std::size_t depth) {
    switch (v.type()) {
      case Json::value_t::null:
        out += "null";
        return;
      case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
      case Json::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        return;
      // Kept apart from the signed case, because values above the int64 maximum would not survive
      // a signed read.
      case Json::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        return;
      case Json::value_t::number_float:
        append_double(out, v.get<double>());
        return;
      case Json::value_t::string:
        append_string(out, v.get_ref<const Json::string_t&>());
        return;
      case Json::value_t::array:
        array(v, depth);
        return;
      case Json::value_t::object:
        object(v, depth);
        return;
      case Json::value_t::binary:
        // Throwing abandons the text built so far; the caller of write_json gets no partial
        // document.
        throw std::invalid_argument("a binary value has no JSON form");
      case Json::value_t::discarded:
        throw std::invalid_argument("a discarded value has no JSON form");
    }
  }

  void array(const Json& v, std::size_t depth) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const Json& element : v) {
      // The comma goes before every element but the first, so none trails, which the reader would
      // refuse.
      if (!first) out += ',';
      first = false;
      line_start(depth + 1);
      value(element, depth + 1);
    }
    line_start(depth);
    out += ']';
  }

  void object(const Json& v, std::size_t depth) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    // Members come out in the order the object stores them, so a document read and saved keeps its
    // key order.
    for (const auto& [key, member] : v.items()) {
      if (!first) out += ',';
      first = false;
      line_start(depth + 1);
      append_string(out, key);
      out += ": ";
      value(member, depth + 1);
    }
    line_start(depth);
    out += '}';
  }
};

}  // namespace

std::string write_json(const nlohmann::ordered_json& value, std::string_view newline) {
  Writer w{newline, {}};
  w.value(value, 0);
  // A member of a local is not moved from implicitly on return, so without std::move the whole
  // text would be copied. No line break follows the last character.
  return std::move(w.out);
}

}  // namespace quorcore
