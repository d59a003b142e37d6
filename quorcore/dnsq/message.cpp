#include "quorcore/dnsq/message.h"

#include <algorithm>
#include <cstdio>

#include "quorcore/dnsq/rdata.h"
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
// Every record takes at least 11 bytes: a one-byte root owner and the ten
// fixed bytes.
constexpr std::size_t SMALLEST_RECORD = 11;
constexpr std::uint16_t FLAG_AA = 0x0400;
constexpr std::uint16_t FLAG_TC = 0x0200;
constexpr std::uint16_t FLAG_RD = 0x0100;
constexpr std::uint16_t FLAG_RA = 0x0080;
constexpr std::uint16_t CLASS_IN = 1;
constexpr std::string_view TRUNCATED_MESSAGE = "reply truncated (needs TCP)";

void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

struct Header {
  std::uint16_t flags = 0;
  std::uint16_t qdcount = 0;
  std::uint16_t ancount = 0;
  std::uint16_t nscount = 0;
};

// The header of a datagram already known to hold 12 bytes.
Header read_header(WireReader& r) {
  Header h;
  r.skip(2);  // ID, already matched
  h.flags = r.u16();
  h.qdcount = r.u16();
  h.ancount = r.u16();
  h.nscount = r.u16();
  r.skip(2);  // ARCOUNT: the additional section is never read
  return h;
}

// The echoed question is not compared with ours: RFC 1035 7.3 leaves
// matching to the ID, and some resolvers rewrite the case of the name.
Fault skip_questions(std::span<const std::uint8_t> reply, WireReader& r, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) {
    const NameEnd name = skip_name(reply, r.pos());
    if (name.fault != Fault::none) return name.fault;
    r.seek(name.end);
    r.bytes(4);  // QTYPE and QCLASS
    if (!r.ok()) return r.fault();
  }
  return Fault::none;
}

// Reads `count` records at the reader's position, calling
// emit(owner, type, ttl, text) for each whose data renders; `owner` is empty
// unless kWithOwner. The record loop, not the renderer, owns RDLENGTH: it
// always moves on by it.
template <bool kWithOwner, class Emit>
Fault read_records(std::span<const std::uint8_t> reply, WireReader& r, std::uint16_t count,
                   Emit&& emit) {
  for (std::uint16_t i = 0; i < count; ++i) {
    std::string owner;
    const NameEnd name =
        kWithOwner ? append_name(reply, r.pos(), owner) : skip_name(reply, r.pos());
    if (name.fault != Fault::none) return name.fault;
    r.seek(name.end);
    const std::uint16_t rtype = r.u16();
    r.u16();  // CLASS
    const std::uint32_t ttl = r.u32();
    const std::uint16_t rdlength = r.u16();
    if (!r.ok()) return r.fault();
    std::string text;
    // Only this record is unreadable when its data fails; the rest stands.
    if (render_rdata(reply, r.pos(), rdlength, rtype, text) == Fault::none) {
      emit(std::move(owner), rtype, ttl, std::move(text));
    }
    r.skip(rdlength);
  }
  return Fault::none;
}

// At most as many records as the datagram could hold, so that a lying
// count cannot make a reservation large.
std::size_t room_for(std::uint16_t count, const WireReader& r) {
  return std::min<std::size_t>(count, r.remaining() / SMALLEST_RECORD);
}

}  // namespace

std::uint16_t type_number(std::string_view rtype) {
  const std::string upper = text::to_upper(rtype);
  for (const auto& [type_name, number] : TYPES) {
    if (type_name == upper) return number;
  }
  throw DnsError("unsupported record type " + std::string(rtype));
}

Bytes build_query(std::string_view name, std::uint16_t qtype, std::uint16_t id,
                  bool recursion_desired) {
  const Bytes qname = _encode_name(name);
  Bytes out;
  out.reserve(HEADER_SIZE + qname.size() + 4);
  put_u16(out, id);
  put_u16(out, recursion_desired ? FLAG_RD : 0);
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
  const std::uint16_t got = r.u16();
  return r.ok() && got == id;
}

std::string message_of(const Condition& condition) {
  if (condition.fault != Fault::none) return std::string(fault_text(condition.fault));
  if (condition.truncated) return std::string(TRUNCATED_MESSAGE);
  return rcode_message(condition.rcode);
}

Condition parse_answers(std::span<const std::uint8_t> reply, std::vector<Record>& records) {
  if (reply.size() < HEADER_SIZE) return {Fault::short_reply};
  WireReader r(reply);
  const Header h = read_header(r);
  // RFC 2181 9: a truncated reply cannot be trusted, whatever it holds.
  if ((h.flags & FLAG_TC) != 0) return {Fault::none, true};
  if (const int rcode = h.flags & 0x000F; rcode != 0) return {Fault::none, false, rcode};

  if (const Fault fault = skip_questions(reply, r, h.qdcount); fault != Fault::none) return {fault};
  records.reserve(records.size() + room_for(h.ancount, r));
  const Fault fault = read_records<false>(
      reply, r, h.ancount,
      [&records](std::string&&, std::uint16_t, std::uint32_t ttl, std::string&& text) {
        records.push_back({std::move(text), ttl});
      });
  return {fault};
}

std::vector<Record> parse_reply(std::span<const std::uint8_t> reply) {
  std::vector<Record> records;
  if (const Condition condition = parse_answers(reply, records); !condition.ok())
    throw DnsError(message_of(condition));
  return records;
}

Fault parse_whole(std::span<const std::uint8_t> reply, Reply& out) {
  out.answers.clear();
  out.authority.clear();
  if (reply.size() < HEADER_SIZE) return Fault::short_reply;
  WireReader r(reply);
  const Header h = read_header(r);
  out.rcode = h.flags & 0x000F;
  out.authoritative = (h.flags & FLAG_AA) != 0;
  out.truncated = (h.flags & FLAG_TC) != 0;
  out.recursion_available = (h.flags & FLAG_RA) != 0;
  // `ask` fails such a reply on its header before reading any section, so a
  // fault inside the sections is not the reply's failure.
  const bool judged_by_header = out.truncated || out.rcode != 0;

  const auto into = [](std::vector<ResourceRecord>& section) {
    return
        [&section](std::string&& owner, std::uint16_t type, std::uint32_t ttl, std::string&& text) {
          section.push_back({std::move(owner), type, ttl, std::move(text)});
        };
  };
  Fault fault = skip_questions(reply, r, h.qdcount);
  if (fault == Fault::none) {
    out.answers.reserve(room_for(h.ancount, r));
    fault = read_records<true>(reply, r, h.ancount, into(out.answers));
  }
  if (fault != Fault::none) return judged_by_header ? Fault::none : fault;
  // `ask` never reads the authority section; a fault there only ends it.
  out.authority.reserve(room_for(h.nscount, r));
  read_records<true>(reply, r, h.nscount, into(out.authority));
  return Fault::none;
}

std::string timeout_message(double timeout) {
  char digits[64];
  std::snprintf(digits, sizeof digits, "%g", timeout);
  return std::string("no answer within ") + digits + "s";
}

}  // namespace detail

std::optional<std::string> failure_of(const Reply& reply) {
  if (reply.truncated) return std::string(detail::TRUNCATED_MESSAGE);
  if (reply.rcode != 0) return rcode_message(reply.rcode);
  return std::nullopt;
}

}  // namespace quorcore::dnsq
