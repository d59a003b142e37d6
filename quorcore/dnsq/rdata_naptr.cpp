// NAPTR (RFC 3403 4.1): two numbers, three character-strings and the
// replacement domain name.
#include <string>

#include "quorcore/dnsq/message.h"
#include "quorcore/dnsq/presentation.h"
#include "quorcore/dnsq/rdata_forms.h"
#include "quorcore/dnsq/wire_reader.h"

namespace quorcore::dnsq::detail {

bool present_naptr(const RecordData& d, std::string& out) {
  WireReader r(d.held);
  const std::uint16_t order = r.u16();
  const std::uint16_t preference = r.u16();
  if (!r.ok()) return false;
  out += std::to_string(order);
  out.push_back(' ');
  out += std::to_string(preference);
  // FLAGS, SERVICES and REGEXP, each whole inside the record.
  for (int i = 0; i < 3; ++i) {
    const ByteSpan text = r.bytes(r.u8());
    if (!r.ok()) return false;
    out.push_back(' ');
    append_quoted(out, text);
  }
  out.push_back(' ');

  // RFC 3597 4 asks receivers to decompress NAPTR names, so a pointer is
  // followed. The name is read from the datagram as it stands up to the
  // record's end: its labels cannot run on into the next record, nor can a
  // pointer reach forward past it.
  const std::size_t end = d.pos + d.held.size();
  const std::size_t before = out.size();
  const NameEnd name = append_name(d.buf.first(end), d.pos + r.pos(), out);
  if (name.fault != Fault::none || name.end != end) return false;
  if (out.size() == before) out.push_back('.');  // the root: no replacement
  return true;
}

}  // namespace quorcore::dnsq::detail
