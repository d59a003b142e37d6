#include "quorcore/dnsq/message.h"

#include <algorithm>
#include <cstdio>

#include "quorcore/dnsq/wire_reader.h"
#include "quorcore/text.h"

namespace quorcore::dnsq {

std::string rcode_message(int rcode) {
  for (const auto& [code, message] : RCODE) {
    if (code == rcode) return std::string(message);
  }
  return "rcode " + std::to_string(rcode);
}

namespace detail {
namespace {

constexpr std::size_t HEADER_SIZE = 12;
constexpr std::uint16_t FLAG_RD = 0x0100;
constexpr std::uint16_t FLAG_TC = 0x0200;
constexpr std::uint16_t CLASS_IN = 1;

void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

}  // namespace

std::uint16_t type_number(std::string_view rtype) {
  const std::string upper = text::to_upper(rtype);
  for (const auto& [type_name, number] : TYPES) {
    if (type_name == upper) return number;
  }
  throw DnsError("unsupported record type " + std::string(rtype));
}

Bytes build_query(std::string_view name, std::uint16_t qtype, std::uint16_t id) {
  const Bytes qname = _encode_name(name);
  Bytes out;
  out.reserve(HEADER_SIZE + qname.size() + 4);
  put_u16(out, id);
  put_u16(out, FLAG_RD);
  put_u16(out, 1);  // QDCOUNT
  put_u16(out, 0);  // ANCOUNT
  put_u16(out, 0);  // NSCOUNT
  put_u16(out, 0);  // ARCOUNT: no EDNS, so replies stay within 512 bytes or set TC
  out.insert(out.end(), qname.begin(), qname.end());
  put_u16(out, qtype);
  put_u16(out, CLASS_IN);
  return out;
}

bool carries_id(std::span<const std::uint8_t> datagram, std::uint16_t id) {
  WireReader r(datagram);
  return r.remaining() >= 2 && r.u16() == id;
}

std::vector<Record> parse_reply(std::span<const std::uint8_t> reply) {
  if (reply.size() < HEADER_SIZE) throw DnsError("short reply");
  WireReader r(reply);
  r.skip(2);  // ID, already matched
  const std::uint16_t flags = r.u16();
  // RFC 2181 9: a truncated reply cannot be trusted, whatever it holds.
  if ((flags & FLAG_TC) != 0) throw DnsError("reply truncated (needs TCP)");
  if (const int rcode = flags & 0x000F; rcode != 0) throw DnsError(rcode_message(rcode));
  const std::uint16_t qdcount = r.u16();
  const std::uint16_t ancount = r.u16();
  r.skip(4);  // NSCOUNT and ARCOUNT: those sections are never read as such

  // The echoed question is not compared with ours: RFC 1035 7.3 leaves
  // matching to the ID, and some resolvers rewrite the case of the name.
  for (std::uint16_t i = 0; i < qdcount; ++i) {
    r.seek(skip_name(reply, r.pos()));
    r.bytes(4);  // QTYPE and QCLASS
  }

  // Every record takes at least 11 bytes, so a lying ANCOUNT cannot make
  // this reserve more than the datagram could hold.
  std::vector<Record> records;
  records.reserve(std::min<std::size_t>(ancount, r.remaining() / 11));
  for (std::uint16_t i = 0; i < ancount; ++i) {
    r.seek(skip_name(reply, r.pos()));
    const std::uint16_t rtype = r.u16();
    r.u16();  // CLASS
    const std::uint32_t ttl = r.u32();
    const std::uint16_t rdlength = r.u16();
    try {
      records.push_back({_rdata(reply, r.pos(), rdlength, rtype), ttl});
    } catch (const DnsError&) {
      // Only this record is unreadable; the rest of the answer still stands.
    }
    r.skip(rdlength);
  }
  return records;
}

std::string timeout_message(double timeout) {
  char digits[64];
  std::snprintf(digits, sizeof digits, "%g", timeout);
  return std::string("no answer within ") + digits + "s";
}

}  // namespace detail
}  // namespace quorcore::dnsq
