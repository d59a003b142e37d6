/*
 * Writes DNS messages as raw bytes from small pieces joined with +, and reads queries back.
 * Numbers go out high byte first. Lengths and counts are written as given or cut to the width of
 * their field, without a check, so a message may contradict itself. Reply gathers the sections in
 * separate buffers with a count for each, and bytes() puts the header in front. parse_query() goes
 * the other way and keeps what it read before the data ran out.
 */
#include "tests/support/packet_builder.h"

#include <charconv>

namespace dns_test {

// `more` must not be `out` itself, since insert() may not take iterators into the container it
// grows.
Bytes& operator+=(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
  return a += b;
}

Bytes u8(std::uint8_t v) {
  return {v};
}
Bytes u16(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 0xFF)};
}
Bytes u32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>((v >> 16) & 0xFF),
          static_cast<std::uint8_t>((v >> 8) & 0xFF), static_cast<std::uint8_t>(v & 0xFF)};
}
Bytes raw(std::string_view s) {
  return {s.begin(), s.end()};
}

// Leaves out the closing zero byte, so a pointer() can follow. "example.com" gives 7, example, 3,
// com. A trailing dot changes nothing, but "a..b" writes a zero length in the middle, which
// readers take for the end of the name.
Bytes labels(std::string_view dotted) {
  Bytes out;
  while (!dotted.empty()) {
    const std::size_t dot = dotted.find('.');
    const std::string_view label = dotted.substr(0, dot);
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out += raw(label);
    if (dot == std::string_view::npos) break;
    dotted.remove_prefix(dot + 1);
  }
  return out;
}

// An empty string gives the single zero byte of the root, the owner that opt_record() needs.
Bytes name(std::string_view dotted) {
  return labels(dotted) + u8(0);
}

// The two top bits mark a pointer, so the offset must stay below 0x4000. Offset 12, where the
// first question's name begins, gives C0 0C.
Bytes pointer(std::uint16_t offset) {
  return u16(static_cast<std::uint16_t>(0xC000 | offset));
}

Bytes header(std::uint16_t id, std::uint16_t flags, std::uint16_t qdcount, std::uint16_t ancount,
             std::uint16_t nscount, std::uint16_t arcount) {
  return u16(id) + u16(flags) + u16(qdcount) + u16(ancount) + u16(nscount) + u16(arcount);
}

Bytes question(std::string_view qname, std::uint16_t qtype, std::uint16_t qclass) {
  return name(qname) + u16(qtype) + u16(qclass);
}

// The length is the caller's and can differ from the data that follows. `owner` is ready bytes,
// from name() or pointer().
Bytes record_header(const Bytes& owner, std::uint16_t rtype, std::uint16_t rdlength,
                    std::uint32_t ttl, std::uint16_t rclass) {
  return owner + u16(rtype) + u16(rclass) + u32(ttl) + u16(rdlength);
}

Bytes record(const Bytes& owner, std::uint16_t rtype, const Bytes& rdata, std::uint32_t ttl) {
  return record_header(owner, rtype, static_cast<std::uint16_t>(rdata.size()), ttl) + rdata;
}

Bytes a(std::string_view dotted_quad) {
  Bytes out;
  while (!dotted_quad.empty()) {
    unsigned value = 0;
    const auto [end, ec] =
        std::from_chars(dotted_quad.data(), dotted_quad.data() + dotted_quad.size(), value);
    (void)ec;
    out.push_back(static_cast<std::uint8_t>(value));
    dotted_quad.remove_prefix(static_cast<std::size_t>(end - dotted_quad.data()));
    if (!dotted_quad.empty()) dotted_quad.remove_prefix(1);
  }
  return out;
}

// Each string has its own length byte: "ab" and "c" give 2, a, b, 1, c. Over 255 bytes that length
// wraps.
Bytes txt(std::initializer_list<std::string_view> strings) {
  Bytes out;
  for (const std::string_view s : strings) out += u8(static_cast<std::uint8_t>(s.size())) + raw(s);
  return out;
}

Bytes mx(std::uint16_t preference, std::string_view exchange) {
  return u16(preference) + name(exchange);
}

Bytes option(std::uint16_t code, const Bytes& data) {
  return u16(code) + u16(static_cast<std::uint16_t>(data.size())) + data;
}

Bytes nsid_option(std::string_view id) {
  return option(3, raw(id));
}

Bytes extended_error(std::uint16_t info_code, std::string_view extra_text) {
  return option(15, u16(info_code) + raw(extra_text));
}

// The address is not trimmed to `source` bits; for an IPv4 /24 the caller passes three bytes.
Bytes client_subnet(std::uint16_t family, std::uint8_t source, std::uint8_t scope,
                    const Bytes& address) {
  return option(8, u16(family) + u8(source) + u8(scope) + address);
}

// OPT reuses the fixed fields (RFC 6891): the class carries the UDP size, and the TTL packs the
// rest. Extended code 1, version 0 and flags 0x8000 give 0x01008000.
Bytes opt_record(std::uint16_t udp_size, const Bytes& options, std::uint8_t extended_rcode,
                 std::uint8_t version, std::uint16_t flags) {
  const std::uint32_t ttl = (static_cast<std::uint32_t>(extended_rcode) << 24) |
                            (static_cast<std::uint32_t>(version) << 16) | flags;
  return record_header(name(""), 41, static_cast<std::uint16_t>(options.size()), ttl, udp_size) +
         options;
}

Query parse_query(std::span<const std::uint8_t> datagram) {
  Query q;
  q.bytes.assign(datagram.begin(), datagram.end());
  // Has no bounds check of its own; each use follows a test that both bytes are there.
  const auto at16 = [&](std::size_t i) {
    return static_cast<std::uint16_t>((datagram[i] << 8) | datagram[i + 1]);
  };
  if (datagram.size() >= 2) q.id = at16(0);
  if (datagram.size() >= 4) q.flags = at16(2);
  std::size_t pos = 12;
  while (pos < datagram.size() && datagram[pos] != 0) {
    const std::size_t len = datagram[pos];
    // A longer length byte would be a compression pointer or a reserved form, which is not
    // followed. Returning here leaves type, class and arcount unread.
    if (len > 63 || pos + 1 + len > datagram.size()) return q;
    if (!q.qname.empty()) q.qname.push_back('.');
    q.qname.append(reinterpret_cast<const char*>(datagram.data() + pos + 1), len);
    pos += 1 + len;
  }
  pos += 1;
  if (pos + 4 <= datagram.size()) {
    q.qtype = at16(pos);
    q.qclass = at16(pos + 2);
  }
  // Records are taken to start right after the first question, which holds for a query with one
  // question and empty answer and authority sections.
  pos += 4;
  if (datagram.size() >= 12) q.arcount = at16(10);
  // The additional section, with plain names (a client writes no pointers).
  for (std::uint16_t i = 0; i < q.arcount && pos < datagram.size(); ++i) {
    while (pos < datagram.size() && datagram[pos] != 0) pos += 1 + datagram[pos];
    pos += 1;
    if (pos + 10 > datagram.size()) return q;
    const std::uint16_t type = at16(pos);
    const std::uint16_t rclass = at16(pos + 2);
    const std::uint32_t ttl = (static_cast<std::uint32_t>(at16(pos + 4)) << 16) | at16(pos + 6);
    const std::size_t rdlength = at16(pos + 8);
    pos += 10;
    if (pos + rdlength > datagram.size()) return q;
    // The first OPT record is kept and later ones are skipped. Class and TTL are stored still
    // packed.
    if (type == 41 && !q.opt) {
      q.opt = Query::Opt{rclass, ttl,
                         Bytes(datagram.begin() + static_cast<std::ptrdiff_t>(pos),
                               datagram.begin() + static_cast<std::ptrdiff_t>(pos + rdlength))};
    }
    pos += rdlength;
  }
  return q;
}

Reply::Reply(std::uint16_t id, std::uint16_t flags) : id_(id), flags_(flags) {}

Reply Reply::to(const Query& query) {
  Reply reply(query.id);
  reply.question(query.qname, query.qtype, query.qclass);
  return reply;
}

// Replaces every bit, so it belongs before rcode() and truncated(), whose bits it would wipe.
Reply& Reply::flags(std::uint16_t flags) {
  flags_ = flags;
  return *this;
}

// The header has room for four bits. Code 16 takes rcode(0) here and an extended code of 1 in
// edns(), as 1 * 16 + 0 = 16.
Reply& Reply::rcode(int rcode) {
  flags_ = static_cast<std::uint16_t>((flags_ & 0xFFF0) | (rcode & 0x0F));
  return *this;
}

// Sets the TC bit alone; records already added stay in the message.
Reply& Reply::truncated() {
  flags_ = static_cast<std::uint16_t>(flags_ | 0x0200);
  return *this;
}

Reply& Reply::question(std::string_view qname, std::uint16_t qtype, std::uint16_t qclass) {
  // Needs the qualified name, since plain `question` would find this member.
  questions_ += dns_test::question(qname, qtype, qclass);
  ++qd_;
  return *this;
}

Reply& Reply::answer(std::string_view owner, std::uint16_t rtype, const Bytes& rdata,
                     std::uint32_t ttl) {
  answers_ += record(name(owner), rtype, rdata, ttl);
  ++an_;
  return *this;
}

Reply& Reply::authority(std::string_view owner, std::uint16_t rtype, const Bytes& rdata,
                        std::uint32_t ttl) {
  authorities_ += record(name(owner), rtype, rdata, ttl);
  ++ns_;
  return *this;
}

Reply& Reply::additional(std::string_view owner, std::uint16_t rtype, const Bytes& rdata,
                         std::uint32_t ttl) {
  additionals_ += record(name(owner), rtype, rdata, ttl);
  ++ar_;
  return *this;
}

// A second call adds a second OPT record, and each one counts in the additional section.
Reply& Reply::edns(std::uint16_t udp_size, const Bytes& options, std::uint8_t extended_rcode,
                   std::uint16_t flags) {
  additionals_ += opt_record(udp_size, options, extended_rcode, 0, flags);
  ++ar_;
  return *this;
}

// Changes the header alone: one answer with ancount(5) claims five. Later answer() calls do not
// alter the claim.
Reply& Reply::ancount(std::uint16_t count) {
  ancount_override_ = count;
  return *this;
}

// Fixes the order of the sections, whatever order the calls came in. Nothing is used up, so more
// can be added and bytes() called again.
Bytes Reply::bytes() const {
  return header(id_, flags_, qd_, ancount_override_.value_or(an_), ns_, ar_) + questions_ +
         answers_ + authorities_ + additionals_;
}

}  // namespace dns_test
