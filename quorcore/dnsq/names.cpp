// Domain names on the wire: encoding a question's name, and reading a
// possibly compressed name out of a reply (RFC 1035 3.1 and 4.1.4); and
// comparing names as text.
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"
#include "quorcore/dnsq/message.h"
#include "quorcore/dnsq/wire_reader.h"
#include "quorcore/text.h"
#include "quorcore/unicode_libs.h"

namespace quorcore::dnsq {
namespace {

constexpr std::size_t MAX_LABEL = 63;
// RFC 1035 4.1.4 sets no limit; twenty hops is plenty for real replies and
// keeps a pointer cycle cheap.
constexpr int MAX_HOPS = 20;

// RFC 3490 3.1: U+002E, U+3002, U+FF0E and U+FF61 all separate labels.
bool is_separator(char32_t c) {
  return c == U'.' || c == U'\u3002' || c == U'\uFF0E' || c == U'\uFF61';
}

// IDNA 2003 ToASCII (RFC 3490 4.1) with AllowUnassigned and without
// UseSTD3ASCIIRules. Returns false when the conversion refuses the label.
bool to_ascii(std::u32string_view label, std::string& out) {
  // libidn stops at U+0000, which would quietly shorten the label.
  if (label.find(U'\0') != std::u32string_view::npos) return false;
  std::vector<std::uint32_t> ucs4(label.begin(), label.end());
  char ascii[64] = {};
  if (quorcore::detail::idna_to_ascii()(ucs4.data(), ucs4.size(), ascii, IDNA_ALLOW_UNASSIGNED) !=
      IDNA_SUCCESS)
    return false;
  out = ascii;
  return true;
}

}  // namespace

Bytes _encode_name(std::string_view name) {
  Bytes out;
  out.reserve(name.size() + 2);
  detail::append_encoded_name(out, name);
  return out;
}

namespace detail {
namespace {

[[noreturn]] void bad_label(std::string_view name) {
  throw DnsError("bad label in " + std::string(name));
}

void append_label(Bytes& out, std::string_view wire, std::string_view name) {
  if (wire.empty() || wire.size() > MAX_LABEL) bad_label(name);
  out.push_back(static_cast<std::uint8_t>(wire.size()));
  out.insert(out.end(), wire.begin(), wire.end());
}

// A name of ASCII characters only, nearly every name asked: '.' is the only
// separator, and every label goes out byte for byte. Its wire form is as
// long as the name plus two, and each byte of it is known in one pass: a
// label's characters sit one place to the right of where the name has them,
// and each '.' gives its place to the length of the label after it. Returns
// false, having appended nothing, at the first character above U+007F.
bool append_ascii_name(Bytes& out, std::string_view name) {
  std::size_t size = name.size();
  while (size > 0 && name[size - 1] == '.') --size;
  const std::size_t start = out.size();
  out.resize(start + size + 2);
  std::uint8_t* wire = out.data() + start;
  std::size_t length_at = 0;
  std::size_t label = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<std::uint8_t>(name[i]);
    if (c >= 0x80) {
      out.resize(start);
      return false;
    }
    if (c != '.') {
      wire[i + 1] = c;
      ++label;
      continue;
    }
    if (label == 0 || label > MAX_LABEL) bad_label(name);
    wire[length_at] = static_cast<std::uint8_t>(label);
    length_at = i + 1;
    label = 0;
  }
  if (label == 0 || label > MAX_LABEL) bad_label(name);
  wire[length_at] = static_cast<std::uint8_t>(label);
  wire[size + 1] = 0;
  return true;
}

}  // namespace

void append_encoded_name(Bytes& out, std::string_view name) {
  if (append_ascii_name(out, name)) return;

  std::u32string chars = text::to_utf32(name);
  while (!chars.empty() && is_separator(chars.back())) chars.pop_back();
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < chars.size() && !is_separator(chars[end])) ++end;
    const std::u32string_view label(chars.data() + start, end - start);

    std::string wire;
    bool plain = true;
    for (const char32_t c : label) plain = plain && c < 0x80;
    if (plain) {
      for (const char32_t c : label) wire.push_back(static_cast<char>(c));
    } else if (!to_ascii(label, wire)) {
      bad_label(name);
    }
    append_label(out, wire, name);

    if (end >= chars.size()) break;
    start = end + 1;
  }
  out.push_back(0);
}

}  // namespace detail

namespace {

// Follows the name at `pos` (RFC 1035 4.1.4), handing each label's bytes to
// `on_label`, and gives the offset just after the name's own bytes at `pos`.
template <class OnLabel>
detail::NameEnd walk_name(std::span<const std::uint8_t> buf, std::size_t pos, OnLabel&& on_label) {
  using detail::Fault;
  detail::WireReader r(buf, pos);
  std::size_t end = pos;
  bool jumped = false;
  int hops = 0;

  while (true) {
    const std::uint8_t len = r.u8(Fault::truncated_name);
    if (!r.ok()) return {0, r.fault()};
    if ((len & 0xC0) == 0xC0) {
      const std::uint8_t low = r.u8(Fault::truncated_pointer);
      if (!r.ok()) return {0, r.fault()};
      if (!jumped) end = r.pos();
      jumped = true;
      if (++hops > MAX_HOPS) return {0, Fault::compression_loop};
      r.seek(static_cast<std::size_t>(((len & 0x3F) << 8) | low));
      continue;
    }
    if (len == 0) return {jumped ? end : r.pos(), Fault::none};
    // RFC 1035 4.1.4 reserves the 01 and 10 top-bit forms; they are read as
    // plain lengths, like everything short of a pointer.
    const auto label = r.bytes(len, Fault::truncated_name);
    if (!r.ok()) return {0, r.fault()};
    on_label(label);
  }
}

}  // namespace

std::pair<std::string, std::size_t> _read_name(std::span<const std::uint8_t> buf, std::size_t pos) {
  std::string name;
  const auto [end, fault] = detail::append_name(buf, pos, name);
  if (fault != detail::Fault::none) throw DnsError(std::string(detail::fault_text(fault)));
  return {std::move(name), end};
}

namespace detail {

NameEnd skip_name(std::span<const std::uint8_t> buf, std::size_t pos) {
  return walk_name(buf, pos, [](std::span<const std::uint8_t>) {});
}

NameEnd append_name(std::span<const std::uint8_t> buf, std::size_t pos, std::string& out) {
  bool first = true;
  return walk_name(buf, pos, [&](std::span<const std::uint8_t> label) {
    if (!first) out.push_back('.');
    first = false;
    std::uint8_t seen = 0;
    for (const std::uint8_t b : label) seen |= b;
    if (seen < 0x80) {
      out.append(reinterpret_cast<const char*>(label.data()), label.size());
      return;
    }
    for (const std::uint8_t b : label) {
      if (b < 0x80) {
        out.push_back(static_cast<char>(b));
      } else {
        out += "\uFFFD";
      }
    }
  });
}

}  // namespace detail

namespace {

std::string_view without_trailing_dots(std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
  a = without_trailing_dots(a);
  b = without_trailing_dots(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool in_zone(std::string_view name, std::string_view zone) {
  name = without_trailing_dots(name);
  zone = without_trailing_dots(zone);
  if (zone.empty()) return true;
  if (name.size() == zone.size()) return same_name(name, zone);
  if (name.size() < zone.size() + 1) return false;
  const std::size_t cut = name.size() - zone.size();
  return name[cut - 1] == '.' && same_name(name.substr(cut), zone);
}

}  // namespace quorcore::dnsq
