// The family's own DNS client: one question over UDP to a resolver chosen by
// its IP address (RFC 1035), with answers rendered as display texts. The
// system's host-name lookup is never used, since it cannot be pointed at a
// chosen resolver.
//
// Every condition the client recognises is reported as DnsError, whose
// message is one line that callers show to the user unchanged.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorcore::dnsq {

// The messages, each the whole of what() (the caller shows it unchanged):
//   "unsupported record type <type as written>"  type name not in TYPES
//   "bad label in <name as passed>"  empty, over 63 bytes, or refused by IDNA
//   "no answer within <limit>s"      the limit in printf's %g form
//   the operating system's text      any other socket failure
//   "short reply"                    a reply under 12 bytes
//   "reply truncated (needs TCP)"    TC set, whatever else the reply holds
//   the RCODE message, or "rcode <n>"
//   "truncated name", "truncated pointer", "compression loop"  reading a name
//   "truncated record"               a question's or record's fixed fields cut off
//   "no resolver answered"           ask_any with no servers
//   "reply truncated (needs TCP); over TCP: <why>"  query's TCP retry failed
struct DnsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Bytes = std::vector<std::uint8_t>;

// Record type names the client can ask for, with their numbers.
inline constexpr std::array<std::pair<std::string_view, std::uint16_t>, 10> TYPES{{
    {"A", 1},
    {"NS", 2},
    {"CNAME", 5},
    {"SOA", 6},
    {"PTR", 12},
    {"MX", 15},
    {"TXT", 16},
    {"AAAA", 28},
    {"SRV", 33},
    {"CAA", 257},
}};

// The same pairs, from number to name.
inline constexpr std::array<std::pair<std::uint16_t, std::string_view>, 10> BY_NUMBER{{
    {1, "A"},
    {2, "NS"},
    {5, "CNAME"},
    {6, "SOA"},
    {12, "PTR"},
    {15, "MX"},
    {16, "TXT"},
    {28, "AAAA"},
    {33, "SRV"},
    {257, "CAA"},
}};

// Response codes (the low four bits of the reply's flags) that fail a query,
// with their messages; any other non-zero code n reads "rcode n".
inline constexpr std::array<std::pair<int, std::string_view>, 5> RCODE{{
    {1, "malformed query"},
    {2, "resolver failed"},
    {3, "no such domain"},
    {4, "not supported"},
    {5, "refused"},
}};
std::string rcode_message(int rcode);

// The wire form of a domain: labels with a character above U+007F go through
// IDNA 2003 ToASCII; others go out byte for byte. Every trailing "." is
// dropped first. Throws DnsError("bad label in " + name) for a label that is
// empty, longer than 63 bytes, or refused by the IDNA conversion.
Bytes _encode_name(std::string_view name);

// The possibly compressed name at `pos` of `buf` (RFC 1035 4.1.4), and the
// offset just after the name's own bytes at `pos`. Throws DnsError with
// "truncated name", "truncated pointer" or "compression loop".
std::pair<std::string, std::size_t> _read_name(std::span<const std::uint8_t> buf, std::size_t pos);

// The display text of `length` bytes of record data at `pos`, for a record of
// type number `rtype`. Never reads past the end of `buf`. Throws DnsError where
// a name inside the data cannot be read or a fixed field is missing.
std::string _rdata(std::span<const std::uint8_t> buf, std::size_t pos, std::size_t length,
                   int rtype);

// One question to one resolver (an IPv6 address when `server` contains ':'),
// port 53, sent once; the whole wait for the reply is bounded by `timeout`
// seconds. Returns the answer section's texts in reply order, possibly none.
std::vector<std::string> ask(std::string_view server, std::string_view name,
                             std::string_view rtype = "A", double timeout = 4.0);

// An answer record as `ask` shows it, with its TTL.
struct Record {
  std::string text;
  std::uint32_t ttl = 0;
  friend bool operator==(const Record&, const Record&) = default;
};

// What `ask_records` gives back: the records `ask` would show, with their TTLs,
// and the time from sending the query to accepting the reply.
struct Answer {
  std::vector<Record> records;
  std::chrono::microseconds elapsed{0};
};

// The same exchange as `ask`, with the same failures and messages.
Answer ask_records(std::string_view server, std::string_view name, std::string_view rtype = "A",
                   double timeout = 4.0);

// One record of a reply's answer or authority section, as the client read it.
struct ResourceRecord {
  std::string owner;  // as _read_name gives it
  std::uint16_t type = 0;
  std::uint32_t ttl = 0;  // as on the wire
  std::string text;       // as _rdata renders it (ask's text)
  friend bool operator==(const ResourceRecord&, const ResourceRecord&) = default;
};

enum class Transport { udp, tcp };

// The whole of one reply: the header bits a caller judges by, the answer and
// authority sections, and what the exchange measured.
struct Reply {
  int rcode = 0;
  bool authoritative = false;           // AA
  bool truncated = false;               // TC, on the reply that was kept
  bool recursion_available = false;     // RA
  std::vector<ResourceRecord> answers;  // unreadable record data dropped, as ask drops it
  // Read as far as it can be read: ask never reads this section, so a fault in
  // it ends the section without failing the question.
  std::vector<ResourceRecord> authority;
  Transport transport = Transport::udp;
  std::chrono::microseconds elapsed{0};  // from the first send until the reply was accepted
};

struct QueryOptions {
  double timeout = 4.0;           // the whole question, a TCP retry included
  bool recursion_desired = true;  // RD
  // A connected UDP socket: ICMP port-unreachable fails at once with the
  // OS's text ("Connection refused") instead of waiting out the limit.
  bool connected = false;
  // RFC 7766: a TC reply is asked again over TCP, same server, within the
  // same deadline.
  bool tcp_on_truncation = false;
  std::uint16_t port = 53;  // tests point it at a fake server
};

// One question. Returns the reply whatever its RCODE, AA or TC say. Throws
// DnsError as ask does for everything else (unsupported type, bad label, "no
// answer within Ns", OS errors, "short reply", name errors, "truncated
// record"); a reply that ask would fail by its TC bit or RCODE is returned,
// with its sections read as far as they can be. A TCP retry that fails throws
// "reply truncated (needs TCP); over TCP: " followed by why, e.g. "...; over
// TCP: Connection refused" or "...; over TCP: connection closed after 10 of
// 300 bytes".
Reply query(std::string_view server, std::string_view name, std::string_view rtype,
            const QueryOptions& options = {});

// What ask would report for this reply: "reply truncated (needs TCP)" when TC,
// else the RCODE message when rcode != 0; no value when ask would return its
// answers.
std::optional<std::string> failure_of(const Reply& reply);

// Asks `servers` in order and returns the first normal reply, even an empty
// one. Rethrows the last DnsError when all fail; "no resolver answered" when
// there are no servers. Other failures are not caught.
std::vector<std::string> ask_any(std::string_view name, std::string_view rtype = "A",
                                 const std::vector<std::string>& servers = {"1.1.1.1", "8.8.8.8",
                                                                            "9.9.9.9"},
                                 double timeout = 4.0);

// The first TXT record of `name` whose lower-cased text begins with "v=spf1",
// in its own case; no value when none does.
std::optional<std::string> spf_of(std::string_view name);
// The same for "_dmarc." + name and the prefix "v=dmarc1".
std::optional<std::string> dmarc_of(std::string_view name);

}  // namespace quorcore::dnsq
