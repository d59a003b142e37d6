#include "quorcore/dnsq/message.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>

#include "quorcore/dnsq/edns.h"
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

std::string rcode_name(int rcode) {
  for (const ResponseCode& r : RESPONSE_CODES)
    if (r.code == rcode) return std::string(r.name);
  return "RCODE" + std::to_string(rcode);
}

namespace {

// RFC 3597 5: "TYPE" and the number in decimal, read from text already in
// upper case.
std::optional<std::uint16_t> generic_type_number(std::string_view upper) {
  constexpr std::string_view PREFIX = "TYPE";
  if (upper.size() <= PREFIX.size() || upper.substr(0, PREFIX.size()) != PREFIX)
    return std::nullopt;
  std::uint32_t number = 0;
  for (const char c : upper.substr(PREFIX.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
    if (number > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(number);
}

}  // namespace

std::optional<std::uint16_t> type_number_of(std::string_view rtype) {
  bool ascii = true;
  for (const char c : rtype) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // For ASCII, Unicode upper-casing is ASCII's; anything else goes through
  // the full mapping, under which U+017F (long s) is "S".
  std::string upper = ascii ? std::string(rtype) : text::to_upper(rtype);
  if (ascii) {
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (const auto& [name, number] : TYPES) {
    if (name == upper) return number;
  }
  return generic_type_number(upper);
}

std::string type_text(std::uint16_t number) {
  if (const std::optional<std::string_view> name = type_name(number)) return std::string(*name);
  return "TYPE" + std::to_string(number);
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
constexpr std::uint16_t FLAG_AD = 0x0020;
constexpr std::string_view TRUNCATED_MESSAGE = "reply truncated (needs TCP)";
// TC on a reply that came over TCP: the server could not fit the answer in
// 65,535 bytes either (RFC 7766 8), so asking again would not help.
constexpr std::string_view TRUNCATED_OVER_TCP_MESSAGE = "reply truncated even over TCP";

void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

struct Header {
  std::uint16_t flags = 0;
  std::uint16_t qdcount = 0;
  std::uint16_t ancount = 0;
  std::uint16_t nscount = 0;
  std::uint16_t arcount = 0;
};

// The header of a datagram already known to hold 12 bytes.
Header read_header(WireReader& r) {
  Header h;
  r.skip(2);  // ID, already matched
  h.flags = r.u16();
  h.qdcount = r.u16();
  h.ancount = r.u16();
  h.nscount = r.u16();
  h.arcount = r.u16();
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

// What one record of a section becomes: ask's text with its TTL, ask's text
// alone, or the whole record with owner and type.
std::string& text_of(Record& r) {
  return r.text;
}
std::string& text_of(std::string& text) {
  return text;
}
std::string& text_of(ResourceRecord& r) {
  return r.text;
}
void set_fields(Record& r, std::uint16_t, std::uint32_t ttl) {
  r.ttl = ttl;
}
void set_fields(std::string&, std::uint16_t, std::uint32_t) {}
void set_fields(ResourceRecord& r, std::uint16_t type, std::uint32_t ttl) {
  r.type = type;
  r.ttl = ttl;
}

// The last owner name that was a pointer: its target and, when owners are
// kept, its text. Resolvers point nearly every owner at the question's name.
struct OwnerMemo {
  std::size_t target = SIZE_MAX;
  std::string text;
};

// Reads (or only checks) the owner name at `pos`. A name that is only a
// pointer reads as whatever its target reads as, one hop further; when that
// target is the last one read, the name is known already and is not walked
// again.
template <class T>
NameEnd read_owner(std::span<const std::uint8_t> reply, std::size_t pos, OwnerMemo& memo, T& out) {
  constexpr bool kWithOwner = std::is_same_v<T, ResourceRecord>;
  WireReader r(reply, pos);
  const std::uint8_t first = r.u8();
  const std::uint8_t second = r.u8();
  const bool pointer = r.ok() && (first & 0xC0) == 0xC0;
  const std::size_t target =
      pointer ? static_cast<std::size_t>(((first & 0x3F) << 8) | second) : SIZE_MAX;
  if (pointer && target == memo.target) {
    if constexpr (kWithOwner) out.owner = memo.text;
    return {pos + 2, Fault::none};
  }
  NameEnd name;
  if constexpr (kWithOwner) {
    name = append_name(reply, pos, out.owner);
  } else {
    name = skip_name(reply, pos);
  }
  if (pointer && name.fault == Fault::none) {
    memo.target = target;
    if constexpr (kWithOwner) memo.text = out.owner;
  }
  return name;
}

// Reads `count` records at the reader's position into `out`, each whose
// data renders. The record loop, not the renderer, owns RDLENGTH: it always
// moves on by it.
template <class T>
Fault read_records(std::span<const std::uint8_t> reply, WireReader& r, std::uint16_t count,
                   bool readable, std::vector<T>& out, bool keep_data = false) {
  OwnerMemo memo;
  for (std::uint16_t i = 0; i < count; ++i) {
    // Built in place, and dropped again if its data cannot be read.
    T& record = out.emplace_back();
    const NameEnd name = read_owner(reply, r.pos(), memo, record);
    if (name.fault != Fault::none) {
      out.pop_back();
      return name.fault;
    }
    r.seek(name.end);
    const std::uint16_t rtype = r.u16();
    r.u16();  // CLASS
    const std::uint32_t ttl = r.u32();
    const std::uint16_t rdlength = r.u16();
    if (!r.ok()) {
      out.pop_back();
      return r.fault();
    }
    set_fields(record, rtype, ttl);
    // Only this record is unreadable when its data fails; the rest stands.
    if (render_rdata(reply, r.pos(), rdlength, rtype, text_of(record), readable) != Fault::none) {
      out.pop_back();
    } else if constexpr (std::is_same_v<T, ResourceRecord>) {
      if (keep_data) {
        const std::span<const std::uint8_t> data = WireReader(reply, r.pos()).take(rdlength);
        record.data.assign(data.begin(), data.end());
      }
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

// The first OPT record among `count` records at the reader's position, into
// `out`: the additional section, whose other records (glue, signatures of
// glue) the client has no use for. A fault ends the search.
void read_opt_record(std::span<const std::uint8_t> reply, WireReader& r, std::uint16_t count,
                     Reply& out) {
  for (std::uint16_t i = 0; i < count; ++i) {
    const NameEnd owner = skip_name(reply, r.pos());
    if (owner.fault != Fault::none) return;
    r.seek(owner.end);
    const std::uint16_t rtype = r.u16();
    const std::uint16_t rclass = r.u16();
    const std::uint32_t ttl = r.u32();
    const std::uint16_t rdlength = r.u16();
    const std::span<const std::uint8_t> rdata = r.bytes(rdlength);
    if (!r.ok()) return;
    if (rtype == TYPE_OPT) {
      out.edns = read_opt(rclass, ttl, rdata);
      // RFC 6891 6.1.3: the OPT record holds the code's upper eight bits.
      out.rcode |= out.edns->extended_rcode << 4;
      return;
    }
  }
}

// What `ask` reads of a reply: its answers, into `out`.
template <class T>
Condition read_answers(std::span<const std::uint8_t> reply, std::vector<T>& out) {
  if (reply.size() < HEADER_SIZE) return {Fault::short_reply};
  WireReader r(reply, 2);  // after the ID, already matched
  // The flags alone decide an error reply, before anything else is read.
  const std::uint16_t flags = r.u16();
  // RFC 2181 9: a truncated reply cannot be trusted, whatever it holds.
  if ((flags & FLAG_TC) != 0) return {Fault::none, true};
  if (const int rcode = flags & 0x000F; rcode != 0) return {Fault::none, false, rcode};
  const std::uint16_t qdcount = r.u16();
  const std::uint16_t ancount = r.u16();
  r.skip(4);  // NSCOUNT and ARCOUNT: those sections are never read as such

  if (const Fault fault = skip_questions(reply, r, qdcount); fault != Fault::none) return {fault};
  out.reserve(out.size() + room_for(ancount, r));
  return {read_records(reply, r, ancount, false, out)};
}

}  // namespace

std::uint16_t type_number(std::string_view rtype) {
  if (const std::optional<std::uint16_t> number = type_number_of(rtype)) return *number;
  throw DnsError("unsupported record type " + std::string(rtype));
}

namespace {

// ID, flags, QDCOUNT 1, no answer or authority records, and with EDNS the
// OPT record alone in the additional section. Without EDNS, replies stay
// within 512 bytes or set TC.
Bytes query_header(std::uint16_t id, const QueryOptions& options, std::size_t room) {
  Bytes out;
  // Header, name, type and class; an OPT record with both options takes at
  // most 11 + 8 + 4 + 16 more.
  out.reserve(HEADER_SIZE + room + 4 + (options.edns ? 40 : 0));
  std::uint16_t flags = 0;
  if (options.recursion_desired) flags |= FLAG_RD;
  if (options.authentic_data) flags |= FLAG_AD;
  out.assign({static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id & 0xFF),
              static_cast<std::uint8_t>(flags >> 8), static_cast<std::uint8_t>(flags & 0xFF), 0, 1,
              0, 0, 0, 0, 0, static_cast<std::uint8_t>(options.edns ? 1 : 0)});
  return out;
}

}  // namespace

Bytes build_query(std::string_view name, std::uint16_t qtype, std::uint16_t id,
                  bool recursion_desired) {
  QueryOptions options;
  options.recursion_desired = recursion_desired;
  return build_query(name, qtype, id, options);
}

Bytes build_query(std::string_view name, std::uint16_t qtype, std::uint16_t id,
                  const QueryOptions& options) {
  const bool root = options.root_by_name && name == ".";
  Bytes out = query_header(id, options, root ? 1 : name.size() + 2);
  if (root)
    out.push_back(0);  // the root's name: the null label alone (RFC 1035 3.1)
  else
    append_encoded_name(out, name);
  put_u16(out, qtype);
  put_u16(out, options.qclass);
  if (options.edns) append_opt(out, *options.edns);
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
  return read_answers(reply, records);
}

Condition parse_answer_texts(std::span<const std::uint8_t> reply, std::vector<std::string>& texts) {
  return read_answers(reply, texts);
}

std::vector<Record> parse_reply(std::span<const std::uint8_t> reply) {
  std::vector<Record> records;
  if (const Condition condition = parse_answers(reply, records); !condition.ok())
    throw DnsError(message_of(condition));
  return records;
}

Fault parse_whole(std::span<const std::uint8_t> reply, Reply& out, bool readable) {
  Reading reading;
  reading.readable = readable;
  return parse_whole(reply, out, reading);
}

Fault parse_whole(std::span<const std::uint8_t> reply, Reply& out, const Reading& reading) {
  const bool readable = reading.readable;
  out.answers.clear();
  out.authority.clear();
  out.additional.clear();
  out.edns.reset();
  if (reply.size() < HEADER_SIZE) return Fault::short_reply;
  WireReader r(reply);
  const Header h = read_header(r);
  out.rcode = h.flags & 0x000F;
  out.authoritative = (h.flags & FLAG_AA) != 0;
  out.truncated = (h.flags & FLAG_TC) != 0;
  out.recursion_available = (h.flags & FLAG_RA) != 0;
  out.authentic_data = (h.flags & FLAG_AD) != 0;
  // `ask` fails such a reply on its header before reading any section, so a
  // fault inside the sections is not the reply's failure.
  const bool judged_by_header = out.truncated || out.rcode != 0;

  Fault fault = skip_questions(reply, r, h.qdcount);
  if (fault == Fault::none) {
    out.answers.reserve(room_for(h.ancount, r));
    fault = read_records(reply, r, h.ancount, readable, out.answers, reading.record_data);
  }
  if (fault != Fault::none) return judged_by_header ? Fault::none : fault;
  // `ask` never reads the authority section; a fault there only ends it.
  out.authority.reserve(room_for(h.nscount, r));
  if (read_records(reply, r, h.nscount, readable, out.authority, reading.record_data) !=
      Fault::none)
    return Fault::none;
  const std::size_t additional = r.pos();
  out.additional.reserve(room_for(h.arcount, r));
  read_records(reply, r, h.arcount, readable, out.additional, reading.record_data);
  // EDNS's OPT pseudo-record is about the message, not the name (RFC 6891
  // 6.1.1): read on its own, and only for a question that carried one.
  std::erase_if(out.additional,
                [](const ResourceRecord& record) { return record.type == TYPE_OPT; });
  if (reading.edns) {
    r.seek(additional);
    read_opt_record(reply, r, h.arcount, out);
  }
  return Fault::none;
}

std::string timeout_message(double timeout) {
  char digits[64];
  std::snprintf(digits, sizeof digits, "%g", timeout);
  return std::string("no answer within ") + digits + "s";
}

}  // namespace detail

std::optional<std::string> failure_of(const Reply& reply) {
  if (reply.truncated)
    return std::string(reply.transport == Transport::tcp ? detail::TRUNCATED_OVER_TCP_MESSAGE
                                                         : detail::TRUNCATED_MESSAGE);
  if (reply.rcode != 0) return rcode_message(reply.rcode);
  return std::nullopt;
}

}  // namespace quorcore::dnsq
