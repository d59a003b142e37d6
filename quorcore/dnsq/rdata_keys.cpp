// Keys, digests and fingerprints: a few fixed numbers, then one field that
// takes the rest of the data, in hexadecimal or base64 as one string (the
// way kdig prints them; dig breaks long ones at blanks).
#include <initializer_list>
#include <string>

#include "quorcore/dnsq/presentation.h"
#include "quorcore/dnsq/rdata_forms.h"
#include "quorcore/dnsq/wire_reader.h"

namespace quorcore::dnsq::detail {
namespace {

using AppendRest = void (*)(std::string&, ByteSpan);

// Fields of `widths` bytes (1 or 2) in decimal, each followed by a blank,
// then the rest. Every one of these types ends in a field of at least one
// byte: even the "delete" CDS and CDNSKEY of RFC 8078 4 carry a single zero
// byte there, so data that stops after the numbers does not fit.
bool numbers_then_rest(const RecordData& d, std::initializer_list<std::size_t> widths,
                       AppendRest append_rest, std::string& out) {
  WireReader r(d.held);
  for (const std::size_t width : widths) {
    const unsigned value = width == 2 ? r.u16() : r.u8();
    if (!r.ok()) return false;
    out += std::to_string(value);
    out.push_back(' ');
  }
  const ByteSpan rest = r.take(r.remaining());
  if (rest.empty()) return false;
  append_rest(out, rest);
  return true;
}

}  // namespace

bool present_ds(const RecordData& d, std::string& out) {
  return numbers_then_rest(d, {2, 1, 1}, append_hex_upper, out);
}

bool present_dnskey(const RecordData& d, std::string& out) {
  return numbers_then_rest(d, {2, 1, 1}, append_base64, out);
}

bool present_tlsa(const RecordData& d, std::string& out) {
  return numbers_then_rest(d, {1, 1, 1}, append_hex_upper, out);
}

bool present_sshfp(const RecordData& d, std::string& out) {
  return numbers_then_rest(d, {1, 1}, append_hex_upper, out);
}

}  // namespace quorcore::dnsq::detail
