// Record data as display text: one small renderer per record type, with
// hexadecimal for every type the table does not know. The record loop owns
// RDLENGTH; a renderer never reads past the datagram, and fields shown as a
// run of bytes show only the bytes that the datagram holds.
#include <array>
#include <span>
#include <string>

#include "quorcore/dnsq.h"
#include "quorcore/dnsq/wire_reader.h"
#include "quorcore/text.h"

namespace quorcore::dnsq {
namespace {

using Span = std::span<const std::uint8_t>;

struct Data {
  Span buf;         // the whole datagram, for names and fixed fields
  std::size_t pos;  // where the record data starts
  Span held;        // the record's bytes that the datagram holds
};

constexpr char HEX[] = "0123456789abcdef";

std::string hex(Span bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(HEX[b >> 4]);
    out.push_back(HEX[b & 0x0F]);
  }
  return out;
}

// Bytes as in names: ASCII as itself, anything else as U+FFFD.
std::string ascii_or_replacement(Span bytes) {
  std::string out;
  for (const std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out += "\uFFFD";
    }
  }
  return out;
}

std::string as_text(Span bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// RFC 1035 3.4.1.
std::string render_a(const Data& d) {
  std::string out;
  for (const std::uint8_t b : d.held) {
    if (!out.empty()) out.push_back('.');
    out += std::to_string(b);
  }
  return out;
}

// RFC 3596 2.2; every group is written out, with no "::" shortening.
std::string render_aaaa(const Data& d) {
  detail::WireReader r(d.held);
  std::string out;
  for (int i = 0; i < 8; ++i) {
    const std::uint16_t group = r.u16();
    if (i > 0) out.push_back(':');
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int nibble = (group >> shift) & 0x0F;
      if (nibble == 0 && !started && shift > 0) continue;
      started = true;
      out.push_back(HEX[nibble]);
    }
  }
  return out;
}

std::string render_name(const Data& d) {
  return _read_name(d.buf, d.pos).first;
}

// RFC 1035 3.3.9.
std::string render_mx(const Data& d) {
  detail::WireReader r(d.buf, d.pos);
  const std::uint16_t preference = r.u16();
  return std::to_string(preference) + " " + _read_name(d.buf, r.pos()).first;
}

// RFC 1035 3.3.14: character-strings back to back, joined with nothing
// between them. A length byte that reaches past the record stops at its end.
std::string render_txt(const Data& d) {
  detail::WireReader r(d.held);
  std::string out;
  while (!r.at_end()) {
    const std::uint8_t n = r.u8();
    out += text::repair_utf8(as_text(r.take(n)));
  }
  return out;
}

// RFC 1035 3.3.13: MNAME, RNAME and SERIAL; the timers are not shown.
std::string render_soa(const Data& d) {
  const auto [mname, after_mname] = _read_name(d.buf, d.pos);
  const auto [rname, after_rname] = _read_name(d.buf, after_mname);
  detail::WireReader r(d.buf, after_rname);
  const std::uint32_t serial = r.u32();
  return mname + " " + rname + " " + std::to_string(serial);
}

// RFC 8659 4.1: flags, tag length, tag, value. A tag length that reaches past
// the record stops at its end and leaves the value empty.
std::string render_caa(const Data& d) {
  detail::WireReader r(d.held);
  const std::uint8_t flags = r.u8();
  const std::uint8_t tag_length = r.u8();
  const Span tag = r.take(tag_length);
  const Span value = r.take(r.remaining());
  return std::to_string(flags) + " " + ascii_or_replacement(tag) + " \"" +
         ascii_or_replacement(value) + "\"";
}

std::string render_hex(const Data& d) {
  return hex(d.held);
}

struct Renderer {
  int rtype;
  std::size_t length;  // the only length this row fits; 0 fits any length
  std::string (*render)(const Data&);
};

constexpr std::array<Renderer, 9> RENDERERS{{
    {1, 4, render_a},
    {28, 16, render_aaaa},
    {2, 0, render_name},
    {5, 0, render_name},
    {12, 0, render_name},
    {15, 0, render_mx},
    {16, 0, render_txt},
    {6, 0, render_soa},
    {257, 0, render_caa},
}};

}  // namespace

std::string _rdata(std::span<const std::uint8_t> buf, std::size_t pos, std::size_t length,
                   int rtype) {
  detail::WireReader r(buf, pos);
  const Data d{buf, pos, r.take(length)};
  for (const Renderer& row : RENDERERS) {
    if (row.rtype == rtype && (row.length == 0 || row.length == length)) return row.render(d);
  }
  return render_hex(d);
}

}  // namespace quorcore::dnsq
