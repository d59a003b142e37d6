// Record data as display text: one small renderer per form of data, chosen
// through the type's descriptor (dnsq.h), with hexadecimal (or, in the
// readable form, RFC 3597's generic form) for every type the table does not
// know. The record loop owns RDLENGTH; a renderer never reads past the
// datagram, and fields shown as a run of bytes show only the bytes that the
// datagram holds.
#include <span>
#include <string>
#include <string_view>

#include "quorcore/dnsq.h"
#include "quorcore/dnsq/message.h"
#include "quorcore/dnsq/presentation.h"
#include "quorcore/dnsq/rdata.h"
#include "quorcore/dnsq/rdata_forms.h"
#include "quorcore/dnsq/wire_reader.h"
#include "quorcore/text.h"

namespace quorcore::dnsq {
namespace {

using Span = std::span<const std::uint8_t>;
using Data = detail::RecordData;
using detail::all_ascii;
using detail::append_ascii_or_replacement;

constexpr char HEX[] = "0123456789abcdef";

// Room for the text of most names, so that building one takes a single
// allocation rather than a doubling series.
constexpr std::size_t NAME_ROOM = 64;

std::string_view as_text(Span bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Appends `bytes` decoded as UTF-8, each maximal ill-formed subpart as one
// U+FFFD. No such subpart holds an ASCII byte, so ASCII runs are copied
// whole and only the stretches between them go through the decoder.
void append_repaired(std::string& out, Span bytes) {
  if (all_ascii(bytes)) {
    out += as_text(bytes);
    return;
  }
  while (!bytes.empty()) {
    std::size_t ascii = 0;
    while (ascii < bytes.size() && bytes[ascii] < 0x80) ++ascii;
    out += as_text(bytes.first(ascii));
    bytes = bytes.subspan(ascii);
    std::size_t other = 0;
    while (other < bytes.size() && bytes[other] >= 0x80) ++other;
    if (other > 0) out += text::repair_utf8(as_text(bytes.first(other)));
    bytes = bytes.subspan(other);
  }
}

// RFC 1035 3.4.1.
detail::Fault render_a(const Data& d, std::string& out) {
  detail::append_ipv4(out, d.held);
  return detail::Fault::none;
}

// RFC 3596 2.2; every group is written out, with no "::" shortening.
detail::Fault render_aaaa(const Data& d, std::string& out) {
  detail::WireReader r(d.held);
  char text[40];  // eight groups of up to four digits and seven colons
  std::size_t n = 0;
  for (int i = 0; i < 8; ++i) {
    const std::uint16_t group = r.u16();
    if (i > 0) text[n++] = ':';
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int nibble = (group >> shift) & 0x0F;
      if (nibble == 0 && !started && shift > 0) continue;
      started = true;
      text[n++] = HEX[nibble];
    }
  }
  if (!r.ok()) return r.fault();
  out.append(text, n);
  return detail::Fault::none;
}

detail::Fault render_name(const Data& d, std::string& out) {
  out.reserve(NAME_ROOM);
  return detail::append_name(d.buf, d.pos, out).fault;
}

// RFC 1035 3.3.9.
detail::Fault render_mx(const Data& d, std::string& out) {
  detail::WireReader r(d.buf, d.pos);
  const std::uint16_t preference = r.u16();
  if (!r.ok()) return r.fault();
  out.reserve(NAME_ROOM);
  out += std::to_string(preference);
  out.push_back(' ');
  return detail::append_name(d.buf, r.pos(), out).fault;
}

// RFC 1035 3.3.14: character-strings back to back, joined with nothing
// between them. A length byte that reaches past the record stops at its end.
detail::Fault render_txt(const Data& d, std::string& out) {
  detail::WireReader r(d.held);
  out.reserve(d.held.size());
  while (!r.at_end()) {
    const std::uint8_t n = r.u8();
    append_repaired(out, r.take(n));
  }
  return detail::Fault::none;
}

// RFC 1035 3.3.13: MNAME, RNAME and SERIAL; the timers are not shown.
detail::Fault render_soa(const Data& d, std::string& out) {
  out.reserve(2 * NAME_ROOM);
  const auto mname = detail::append_name(d.buf, d.pos, out);
  if (mname.fault != detail::Fault::none) return mname.fault;
  out.push_back(' ');
  const auto rname = detail::append_name(d.buf, mname.end, out);
  if (rname.fault != detail::Fault::none) return rname.fault;
  detail::WireReader r(d.buf, rname.end);
  const std::uint32_t serial = r.u32();
  if (!r.ok()) return r.fault();
  out.push_back(' ');
  out += std::to_string(serial);
  return detail::Fault::none;
}

// RFC 8659 4.1: flags, tag length, tag, value. A tag length that reaches past
// the record stops at its end and leaves the value empty.
detail::Fault render_caa(const Data& d, std::string& out) {
  detail::WireReader r(d.held);
  const std::uint8_t flags = r.u8();
  const std::uint8_t tag_length = r.u8();
  if (!r.ok()) return r.fault();
  const Span tag = r.take(tag_length);
  const Span value = r.take(r.remaining());
  out += std::to_string(flags);
  out.reserve(out.size() + tag.size() + value.size() + 4);
  out.push_back(' ');
  append_ascii_or_replacement(out, tag);
  out += " \"";
  append_ascii_or_replacement(out, value);
  out.push_back('"');
  return detail::Fault::none;
}

detail::Fault render_hex(const Data& d, std::string& out) {
  out.reserve(d.held.size() * 2);
  for (const std::uint8_t b : d.held) {
    out.push_back(HEX[b >> 4]);
    out.push_back(HEX[b & 0x0F]);
  }
  return detail::Fault::none;
}

// RFC 2782: priority, weight and port, then the target. The target must
// not be compressed, but a pointer is followed all the same, as in MX.
detail::Fault render_srv(const Data& d, std::string& out) {
  detail::WireReader r(d.buf, d.pos);
  const std::uint16_t priority = r.u16();
  const std::uint16_t weight = r.u16();
  const std::uint16_t port = r.u16();
  if (!r.ok()) return r.fault();
  out.reserve(NAME_ROOM);
  out += std::to_string(priority);
  out.push_back(' ');
  out += std::to_string(weight);
  out.push_back(' ');
  out += std::to_string(port);
  out.push_back(' ');
  return detail::append_name(d.buf, r.pos(), out).fault;
}

// A presentation format that never fails: data cut short by the datagram,
// or that does not fit the type's layout, shows in the generic form.
detail::Fault render_presented(bool (*present)(const Data&, std::string&), const Data& d,
                               std::string& out) {
  const std::size_t start = out.size();
  if (d.held.size() == d.length && present(d, out)) return detail::Fault::none;
  out.resize(start);
  detail::append_generic(out, d.held);
  return detail::Fault::none;
}

detail::Fault render(RdataForm form, const Data& d, std::string& out) {
  switch (form) {
    case RdataForm::hex:
      return render_hex(d, out);
    case RdataForm::ipv4:
      return render_a(d, out);
    case RdataForm::ipv6:
      return render_aaaa(d, out);
    case RdataForm::name:
      return render_name(d, out);
    case RdataForm::mx:
      return render_mx(d, out);
    case RdataForm::txt:
      return render_txt(d, out);
    case RdataForm::soa:
      return render_soa(d, out);
    case RdataForm::caa:
      return render_caa(d, out);
    case RdataForm::srv:
      return render_srv(d, out);
    case RdataForm::ds:
      return render_presented(detail::present_ds, d, out);
    case RdataForm::dnskey:
      return render_presented(detail::present_dnskey, d, out);
    case RdataForm::svcb:
      return render_presented(detail::present_svcb, d, out);
    case RdataForm::tlsa:
      return render_presented(detail::present_tlsa, d, out);
    case RdataForm::naptr:
      return render_presented(detail::present_naptr, d, out);
    case RdataForm::sshfp:
      return render_presented(detail::present_sshfp, d, out);
    case RdataForm::generic:
      detail::append_generic(out, d.held);
      return detail::Fault::none;
  }
  return render_hex(d, out);
}

std::string throw_or_text(detail::Fault fault, std::string&& text) {
  if (fault != detail::Fault::none) throw DnsError(std::string(detail::fault_text(fault)));
  return std::move(text);
}

}  // namespace

namespace detail {

Fault render_rdata(std::span<const std::uint8_t> buf, std::size_t pos, std::size_t length,
                   int rtype, std::string& out, bool readable) {
  WireReader r(buf, pos);
  const RecordData d{buf, pos, length, r.take(length)};
  RdataForm form = readable ? RdataForm::generic : RdataForm::hex;
  if (const TypeDescriptor* type = descriptor_of(rtype);
      type != nullptr && (type->length == 0 || type->length == length)) {
    form = readable ? type->readable : type->form;
  }
  return render(form, d, out);
}

}  // namespace detail

std::string _rdata(std::span<const std::uint8_t> buf, std::size_t pos, std::size_t length,
                   int rtype) {
  std::string out;
  const detail::Fault fault = detail::render_rdata(buf, pos, length, rtype, out, false);
  return throw_or_text(fault, std::move(out));
}

std::string _rdata_readable(std::span<const std::uint8_t> buf, std::size_t pos, std::size_t length,
                            int rtype) {
  std::string out;
  const detail::Fault fault = detail::render_rdata(buf, pos, length, rtype, out, true);
  return throw_or_text(fault, std::move(out));
}

}  // namespace quorcore::dnsq
