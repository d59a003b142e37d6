// Test-side DNS packets, built field by field and independent of the client's
// own encoder, so a fault in the encoder cannot hide in both sides. Names are
// written as dotted ASCII labels with no checks: tests may build anything.
//
//   Bytes reply = Reply(0x1234)
//                     .question("example.com", 1)
//                     .answer("example.com", 1, a("192.0.2.1"))
//                     .bytes();
//
// The low-level pieces (header, question, record, name, pointer) are there for
// golden packets that must be laid out by hand, e.g. with a lying count.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dns_test {

// A byte vector that joins with + and +=, so a golden packet reads as the
// sequence of its fields. It passes wherever a std::vector or a span of bytes
// is taken.
struct Bytes : std::vector<std::uint8_t> {
  using std::vector<std::uint8_t>::vector;
  Bytes() = default;
  Bytes(std::vector<std::uint8_t> v) : std::vector<std::uint8_t>(std::move(v)) {}
};

Bytes& operator+=(Bytes& out, const Bytes& more);
Bytes operator+(Bytes a, const Bytes& b);

Bytes u8(std::uint8_t v);
Bytes u16(std::uint16_t v);
Bytes u32(std::uint32_t v);
// The bytes of a text, as they are.
Bytes raw(std::string_view s);

// A name as length-prefixed labels and a zero byte; "" is the root name.
// Labels are split at '.' only; nothing is checked or converted.
Bytes name(std::string_view dotted);
// Labels without the closing zero byte, to be followed by a pointer.
Bytes labels(std::string_view dotted);
// A compression pointer to `offset` (RFC 1035 4.1.4).
Bytes pointer(std::uint16_t offset);

// The 12-byte header (RFC 1035 4.1.1).
Bytes header(std::uint16_t id, std::uint16_t flags, std::uint16_t qdcount, std::uint16_t ancount,
             std::uint16_t nscount = 0, std::uint16_t arcount = 0);
Bytes question(std::string_view qname, std::uint16_t qtype, std::uint16_t qclass = 1);
// TYPE, CLASS, TTL and RDLENGTH after `owner`, without the data: for records
// whose RDLENGTH must not match what follows.
Bytes record_header(const Bytes& owner, std::uint16_t rtype, std::uint16_t rdlength,
                    std::uint32_t ttl = 300, std::uint16_t rclass = 1);
// A whole record, RDLENGTH taken from `rdata`.
Bytes record(const Bytes& owner, std::uint16_t rtype, const Bytes& rdata, std::uint32_t ttl = 300);

// Record data.
Bytes a(std::string_view dotted_quad);
Bytes txt(std::initializer_list<std::string_view> strings);
Bytes mx(std::uint16_t preference, std::string_view exchange);

// EDNS (RFC 6891 6.1.2): one option, its code and length before its data,
// and the data of the options the client knows.
Bytes option(std::uint16_t code, const Bytes& data);
Bytes nsid_option(std::string_view id);
Bytes extended_error(std::uint16_t info_code, std::string_view extra_text = "");  // RFC 8914 2
// RFC 7871 6: family, source and scope prefix lengths, the address bytes.
Bytes client_subnet(std::uint16_t family, std::uint8_t source, std::uint8_t scope,
                    const Bytes& address);
// A whole OPT record: the root, type 41, the UDP size as CLASS, the TTL
// made of the extended RCODE, version and flags, and the options.
Bytes opt_record(std::uint16_t udp_size, const Bytes& options = {}, std::uint8_t extended_rcode = 0,
                 std::uint8_t version = 0, std::uint16_t flags = 0);
inline constexpr std::uint16_t EDNS_DO = 0x8000;

// A query as the server sees it. Fields stay zero or empty when the datagram
// is too short to hold them; the name is read without compression.
struct Query {
  Bytes bytes;
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::string qname;  // dotted, no trailing dot
  std::uint16_t qtype = 0;
  std::uint16_t qclass = 0;
  std::uint16_t arcount = 0;
  // The first OPT record of the additional section, as it came: its CLASS
  // (the UDP size), its TTL (extended RCODE, version, flags) and its data.
  // Records before it must be uncompressed, as a client writes them.
  struct Opt {
    std::uint16_t udp_size = 0;
    std::uint32_t ttl = 0;
    Bytes options;
  };
  std::optional<Opt> opt;
  bool over_tcp = false;          // set by the fake server for a query read over TCP
  std::uint16_t source_port = 0;  // set by the fake server: the UDP port it came from
};
Query parse_query(std::span<const std::uint8_t> datagram);

// A reply assembled section by section; the counts follow what was added
// unless set explicitly.
class Reply {
 public:
  static constexpr std::uint16_t QR_RD_RA = 0x8180;

  explicit Reply(std::uint16_t id, std::uint16_t flags = QR_RD_RA);
  // A reply to `query`: its ID, and its question echoed.
  static Reply to(const Query& query);

  Reply& flags(std::uint16_t flags);
  Reply& rcode(int rcode);  // sets the low four bits of the flags
  Reply& truncated();       // sets TC
  Reply& question(std::string_view qname, std::uint16_t qtype, std::uint16_t qclass = 1);
  Reply& answer(std::string_view owner, std::uint16_t rtype, const Bytes& rdata,
                std::uint32_t ttl = 300);
  Reply& authority(std::string_view owner, std::uint16_t rtype, const Bytes& rdata,
                   std::uint32_t ttl = 300);
  Reply& additional(std::string_view owner, std::uint16_t rtype, const Bytes& rdata,
                    std::uint32_t ttl = 300);
  // An OPT record (opt_record) in the additional section.
  Reply& edns(std::uint16_t udp_size, const Bytes& options = {}, std::uint8_t extended_rcode = 0,
              std::uint16_t flags = 0);
  // Overrides the count written in the header, whatever was added.
  Reply& ancount(std::uint16_t count);

  Bytes bytes() const;

 private:
  std::uint16_t id_;
  std::uint16_t flags_;
  Bytes questions_, answers_, authorities_, additionals_;
  std::uint16_t qd_ = 0, an_ = 0, ns_ = 0, ar_ = 0;
  std::optional<std::uint16_t> ancount_override_;
};

}  // namespace dns_test
