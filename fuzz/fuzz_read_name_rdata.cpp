// Name reading and record rendering at any offset, length and type over a
// hostile datagram. Input: offset (2 bytes), length (2 bytes), type selector
// (2 bytes), then the datagram.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "quorcore/dnsq.h"
#include "quorcore/text.h"

namespace {

using quorcore::dnsq::DnsError;

using quorcore::dnsq::DESCRIPTORS;
using quorcore::dnsq::RdataForm;

// Most inputs pick one of the types the client knows; the rest try every
// other number too.
int pick_type(std::uint16_t selector) {
  if ((selector & 0x8000) == 0) return DESCRIPTORS[selector % DESCRIPTORS.size()].number;
  return selector & 0x7FFF;
}

// The form a type's data is shown in at this length, as the descriptor says.
RdataForm form_of(int rtype, std::size_t length, bool readable) {
  const auto* type = quorcore::dnsq::descriptor_of(rtype);
  if (type == nullptr || (type->length != 0 && type->length != length))
    return readable ? RdataForm::generic : RdataForm::hex;
  return readable ? type->readable : type->form;
}

bool is_name_error(std::string_view message) {
  return message == "truncated name" || message == "truncated pointer" ||
         message == "compression loop";
}

// The name-reading algorithm written out step by step, as an oracle: same
// text, same end and same failure as the client's reader.
struct Reference {
  std::string name;
  std::size_t end = 0;
  std::string failure;
};

Reference reference_read_name(std::span<const std::uint8_t> buf, std::size_t pos) {
  Reference out;
  std::size_t p = pos, e = pos;
  bool jumped = false, first = true;
  int hops = 0;
  while (true) {
    if (p >= buf.size()) return {{}, 0, "truncated name"};
    const std::uint8_t len = buf[p];
    if ((len & 0xC0) == 0xC0) {
      if (p + 1 >= buf.size()) return {{}, 0, "truncated pointer"};
      const std::size_t target = static_cast<std::size_t>((len & 0x3F) << 8) | buf[p + 1];
      if (!jumped) e = p + 2;
      jumped = true;
      if (++hops > 20) return {{}, 0, "compression loop"};
      p = target;
      continue;
    }
    ++p;
    if (len == 0) {
      out.end = jumped ? e : p;
      return out;
    }
    if (!first) out.name += '.';
    first = false;
    for (std::size_t k = 0; k < len; ++k) {
      if (p + k >= buf.size()) return {{}, 0, "truncated name"};
      if (buf[p + k] < 0x80) {
        out.name += static_cast<char>(buf[p + k]);
      } else {
        out.name += "\uFFFD";
      }
    }
    p += len;
  }
}

bool only_chars(std::string_view s, std::string_view allowed) {
  return s.find_first_not_of(allowed) == std::string_view::npos;
}

std::string hex_of(std::span<const std::uint8_t> bytes, bool upper = false) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

// RFC 3597 5.
std::string generic_of(std::span<const std::uint8_t> bytes) {
  return "\\# " + std::to_string(bytes.size()) + (bytes.empty() ? "" : " " + hex_of(bytes, true));
}

// RFC 4648 4, a bit at a time: a second way to the same text.
std::string base64_of(std::span<const std::uint8_t> bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned sextet = 0;
  int bits = 0;
  for (const std::uint8_t b : bytes) {
    for (int i = 7; i >= 0; --i) {
      sextet = (sextet << 1) | ((b >> i) & 1u);
      if (++bits == 6) {
        out += ALPHABET[sextet];
        sextet = 0;
        bits = 0;
      }
    }
  }
  if (bits > 0) out += ALPHABET[sextet << (6 - bits)];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// The forms made of fixed numbers and one run of bytes: their widths, and
// whether the run is base64 rather than hexadecimal.
struct NumbersThenRest {
  std::vector<std::size_t> widths;
  bool base64 = false;
};

std::optional<NumbersThenRest> layout_of(RdataForm form) {
  switch (form) {
    case RdataForm::ds:
      return NumbersThenRest{{2, 1, 1}, false};
    case RdataForm::dnskey:
      return NumbersThenRest{{2, 1, 1}, true};
    case RdataForm::tlsa:
      return NumbersThenRest{{1, 1, 1}, false};
    case RdataForm::sshfp:
      return NumbersThenRest{{1, 1}, false};
    default:
      return std::nullopt;
  }
}

// What such a form shows for the whole record `data`: the generic form when
// the run would be empty.
std::string numbers_then_rest(const NumbersThenRest& layout, std::span<const std::uint8_t> data) {
  std::size_t fixed = 0;
  for (const std::size_t w : layout.widths) fixed += w;
  if (data.size() <= fixed) return generic_of(data);
  std::string out;
  std::size_t at = 0;
  for (const std::size_t w : layout.widths) {
    const unsigned value = w == 2 ? static_cast<unsigned>(data[at] << 8 | data[at + 1]) : data[at];
    out += std::to_string(value) + " ";
    at += w;
  }
  const auto rest = data.subspan(fixed);
  return out + (layout.base64 ? base64_of(rest) : hex_of(rest, true));
}

// The first `count` blank-separated words of `text`, parsed as numbers.
std::vector<unsigned long> leading_numbers(std::string_view text, std::size_t count) {
  std::vector<unsigned long> out;
  std::size_t at = 0;
  while (out.size() < count) {
    const std::size_t blank = text.find(' ', at);
    if (blank == std::string_view::npos || blank == at || blank - at > 5) break;
    const std::string_view word = text.substr(at, blank - at);
    if (!only_chars(word, "0123456789")) break;
    out.push_back(std::stoul(std::string(word)));
    at = blank + 1;
  }
  return out;
}

void check_read_name(std::span<const std::uint8_t> buf, std::size_t pos) {
  const Reference expected = reference_read_name(buf, pos);
  try {
    const auto [name, end] = quorcore::dnsq::_read_name(buf, pos);
    CHECK(end > pos);
    CHECK(end <= buf.size());
    CHECK(quorcore::text::is_valid_utf8(name));
    CHECK(expected.failure.empty());
    CHECK(name == expected.name);
    CHECK(end == expected.end);
  } catch (const DnsError& e) {
    CHECK(is_name_error(e.what()));
    CHECK(expected.failure == e.what());
  }
}

// The forms that read a name inside the data, or a fixed field, may fail;
// the others always give text.
bool may_fail(RdataForm form) {
  switch (form) {
    case RdataForm::name:
    case RdataForm::mx:
    case RdataForm::soa:
    case RdataForm::caa:
    case RdataForm::srv:
    case RdataForm::ipv6:
      return true;
    case RdataForm::hex:
    case RdataForm::ipv4:
    case RdataForm::txt:
    case RdataForm::ds:
    case RdataForm::dnskey:
    case RdataForm::svcb:
    case RdataForm::tlsa:
    case RdataForm::naptr:
    case RdataForm::sshfp:
    case RdataForm::generic:
      return false;
  }
  return true;
}

// The text of one rendering, or its failure's message.
struct Rendered {
  std::string text;
  std::string failure;
};

Rendered render(std::span<const std::uint8_t> buf, std::size_t pos, std::size_t length, int rtype,
                bool readable) {
  try {
    return {readable ? quorcore::dnsq::_rdata_readable(buf, pos, length, rtype)
                     : quorcore::dnsq::_rdata(buf, pos, length, rtype),
            {}};
  } catch (const DnsError& e) {
    return {{}, e.what()};
  }
}

void check_form(std::span<const std::uint8_t> buf, std::size_t pos, std::size_t length,
                RdataForm form, const Rendered& got) {
  if (!got.failure.empty()) {
    CHECK(may_fail(form));
    return;
  }
  const std::string& text = got.text;
  CHECK(quorcore::text::is_valid_utf8(text));
  const std::size_t held = pos >= buf.size() ? 0 : std::min(length, buf.size() - pos);
  const auto held_bytes = held == 0 ? std::span<const std::uint8_t>{} : buf.subspan(pos, held);
  switch (form) {
    case RdataForm::hex:
      CHECK(text == hex_of(held_bytes));
      break;
    case RdataForm::ipv4: {
      std::string expected;
      for (const std::uint8_t b : held_bytes)
        expected += (expected.empty() ? "" : ".") + std::to_string(b);
      CHECK(text == expected);
      break;
    }
    case RdataForm::ipv6:
      CHECK(held == 16);
      CHECK(only_chars(text, "0123456789abcdef:"));
      CHECK(std::count(text.begin(), text.end(), ':') == 7);
      break;
    case RdataForm::name:
      CHECK(text == quorcore::dnsq::_read_name(buf, pos).first);
      break;
    case RdataForm::srv: {
      // Three numbers, each with a blank after it, then the target.
      std::size_t at = 0;
      for (int field = 0; field < 3; ++field) {
        const std::size_t blank = text.find(' ', at);
        CHECK(blank != std::string::npos && blank > at && blank - at <= 5);
        CHECK(only_chars(std::string_view(text).substr(at, blank - at), "0123456789"));
        at = blank + 1;
      }
      CHECK(text.substr(at) == quorcore::dnsq::_read_name(buf, pos + 6).first);
      break;
    }
    case RdataForm::generic:
      CHECK(text == generic_of(held_bytes));
      break;
    case RdataForm::ds:
    case RdataForm::dnskey:
    case RdataForm::tlsa:
    case RdataForm::sshfp:
      // A record the datagram cuts short is never shown in its type's form.
      CHECK(text == (held < length ? generic_of(held_bytes)
                                   : numbers_then_rest(*layout_of(form), held_bytes)));
      break;
    case RdataForm::svcb:
    case RdataForm::naptr: {
      // Either the generic form of the bytes held, or the type's own form
      // of the whole record, which starts with its fixed numbers.
      if (text.rfind("\\#", 0) == 0) {
        CHECK(text == generic_of(held_bytes));
        break;
      }
      CHECK(held == length);
      const std::size_t numbers = form == RdataForm::svcb ? 1 : 2;
      const std::vector<unsigned long> read = leading_numbers(text, numbers);
      CHECK(read.size() == numbers);
      for (std::size_t i = 0; i < numbers; ++i)
        CHECK(read[i] ==
              static_cast<unsigned long>(held_bytes[2 * i] << 8 | held_bytes[2 * i + 1]));
      break;
    }
    case RdataForm::mx:
    case RdataForm::txt:
    case RdataForm::soa:
    case RdataForm::caa:
      break;
  }
}

void check_rdata(std::span<const std::uint8_t> buf, std::size_t pos, std::size_t length,
                 int rtype) {
  const Rendered plain = render(buf, pos, length, rtype, false);
  const Rendered readable = render(buf, pos, length, rtype, true);
  check_form(buf, pos, length, form_of(rtype, length, false), plain);
  check_form(buf, pos, length, form_of(rtype, length, true), readable);
  // The two differ only where the descriptor gives two forms.
  if (form_of(rtype, length, false) == form_of(rtype, length, true)) {
    CHECK(plain.text == readable.text);
    CHECK(plain.failure == readable.failure);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::size_t pos = in.u16();
  const std::size_t length = in.u16();
  const int rtype = pick_type(in.u16());
  const std::span<const std::uint8_t> datagram = in.rest();

  check_read_name(datagram, pos);
  check_rdata(datagram, pos, length, rtype);
  return 0;
}
