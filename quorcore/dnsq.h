// The family's own DNS client: one question over UDP to a resolver chosen by
// its IP address (RFC 1035), with answers rendered as display texts. The
// system's host-name lookup is never used, since it cannot be pointed at a
// chosen resolver.
//
// Every condition the client recognises is reported as DnsError, whose
// message is one line that callers show to the user unchanged.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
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
//   "reply truncated even over TCP"  TC set on the reply of a TCP retry
//   the RCODE message, or "rcode <n>"
//   "truncated name", "truncated pointer", "compression loop"  reading a name
//   "truncated record"               a question's or record's fixed fields cut off
//   "no resolver answered"           ask_any with no servers
//   "reply truncated (needs TCP); over TCP: <why>"  query's TCP retry failed
//   (Exchanges gives the same texts as values rather than throwing them,
//   each with its Exchanges::Cause)
struct DnsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Seconds a question waits for its reply unless the caller says otherwise:
// the default of ask, ask_records, ask_any (and so spf_of and dmarc_of) and
// QueryOptions.
inline constexpr double DEFAULT_TIMEOUT = 4.0;

using Bytes = std::vector<std::uint8_t>;

// How a record type's data is shown; each form is one renderer. The forms
// from ds on are presentation formats that never fail: data that does not
// fit its type's layout shows in the generic form instead.
enum class RdataForm : std::uint8_t {
  hex,      // the data bytes in lower-case hexadecimal, two digits each
  ipv4,     // four numbers joined with "." (RFC 1035 3.4.1)
  ipv6,     // eight hexadecimal groups joined with ":", none shortened (RFC 3596 2.2)
  name,     // the domain name in the data (NS, CNAME, PTR)
  mx,       // "preference exchange" (RFC 1035 3.3.9)
  txt,      // the character-strings joined with nothing between them (RFC 1035 3.3.14)
  soa,      // "mname rname serial" (RFC 1035 3.3.13)
  caa,      // flags, tag and the value in double quotes (RFC 8659 4.1)
  srv,      // "priority weight port target" (RFC 2782)
  ds,       // "key_tag algorithm digest_type DIGEST", the digest in upper-case hex (RFC 4034 5.3)
  dnskey,   // "flags protocol algorithm KEY", the key in base64 (RFC 4034 2.2)
  svcb,     // "priority target key=value ...", "." for the root target (RFC 9460 2.1)
  tlsa,     // "usage selector matching_type DATA", the data in upper-case hex (RFC 6698 2.2)
  naptr,    // order preference "flags" "service" "regexp" replacement (RFC 3403 4.1)
  sshfp,    // "algorithm fp_type FINGERPRINT", in upper-case hex (RFC 4255 3.2)
  generic,  // "\# length HEX", the readable form of data of no known layout (RFC 3597 5)
};

// Everything the client knows about one record type. TYPES, BY_NUMBER,
// type_name and the rendering of record data all derive from DESCRIPTORS.
struct TypeDescriptor {
  std::string_view name;
  std::uint16_t number = 0;
  RdataForm form = RdataForm::hex;          // what _rdata shows
  RdataForm readable = RdataForm::generic;  // what _rdata_readable shows
  // The only data length the forms fit, 0 for any; data of another length
  // shows as hexadecimal (generic in the readable form).
  std::uint16_t length = 0;
};

// The record types the client can ask for by name: the everyday ones, then
// those a DNSSEC provider move is checked with (RFC 7344, RFC 8078), then
// service bindings, certificate and key fingerprints and naming authority
// pointers. SRV and every type after CAA show as hexadecimal in ask's texts,
// and readably only where a caller asks for it. Any other type is asked as
// TYPEnnn (type_number_of).
inline constexpr std::array<TypeDescriptor, 19> DESCRIPTORS{{
    {"A", 1, RdataForm::ipv4, RdataForm::ipv4, 4},
    {"NS", 2, RdataForm::name, RdataForm::name},
    {"CNAME", 5, RdataForm::name, RdataForm::name},
    {"SOA", 6, RdataForm::soa, RdataForm::soa},
    {"PTR", 12, RdataForm::name, RdataForm::name},
    {"MX", 15, RdataForm::mx, RdataForm::mx},
    {"TXT", 16, RdataForm::txt, RdataForm::txt},
    {"AAAA", 28, RdataForm::ipv6, RdataForm::ipv6, 16},
    {"SRV", 33, RdataForm::hex, RdataForm::srv},
    {"CAA", 257, RdataForm::caa, RdataForm::caa},
    {"DS", 43, RdataForm::hex, RdataForm::ds},
    {"DNSKEY", 48, RdataForm::hex, RdataForm::dnskey},
    {"CDS", 59, RdataForm::hex, RdataForm::ds},
    {"CDNSKEY", 60, RdataForm::hex, RdataForm::dnskey},
    {"HTTPS", 65, RdataForm::hex, RdataForm::svcb},
    {"SVCB", 64, RdataForm::hex, RdataForm::svcb},
    {"TLSA", 52, RdataForm::hex, RdataForm::tlsa},
    {"NAPTR", 35, RdataForm::hex, RdataForm::naptr},
    {"SSHFP", 44, RdataForm::hex, RdataForm::sshfp},
}};

static_assert(
    [] {
      for (std::size_t i = 0; i < DESCRIPTORS.size(); ++i) {
        for (std::size_t j = i + 1; j < DESCRIPTORS.size(); ++j) {
          if (DESCRIPTORS[i].name == DESCRIPTORS[j].name) return false;
          if (DESCRIPTORS[i].number == DESCRIPTORS[j].number) return false;
        }
      }
      return true;
    }(),
    "every record type has a name and a number of its own");

// The descriptor of a type number, or nullptr for a type the client does
// not know.
constexpr const TypeDescriptor* descriptor_of(int number) {
  for (const TypeDescriptor& d : DESCRIPTORS) {
    if (d.number == number) return &d;
  }
  return nullptr;
}

// Record type names the client can ask for, with their numbers.
inline constexpr auto TYPES = [] {
  std::array<std::pair<std::string_view, std::uint16_t>, DESCRIPTORS.size()> out{};
  for (std::size_t i = 0; i < DESCRIPTORS.size(); ++i)
    out[i] = {DESCRIPTORS[i].name, DESCRIPTORS[i].number};
  return out;
}();

// The same pairs, from number to name, in order of number.
inline constexpr auto BY_NUMBER = [] {
  std::array<std::pair<std::uint16_t, std::string_view>, DESCRIPTORS.size()> out{};
  for (std::size_t i = 0; i < DESCRIPTORS.size(); ++i)
    out[i] = {DESCRIPTORS[i].number, DESCRIPTORS[i].name};
  std::sort(out.begin(), out.end());
  return out;
}();

// The name of a type number from BY_NUMBER, or no value for one the client
// does not know.
constexpr std::optional<std::string_view> type_name(int number) {
  if (const TypeDescriptor* d = descriptor_of(number)) return d->name;
  return std::nullopt;
}

// The number a record type is asked by: a name from TYPES, or "TYPE"
// followed by a decimal number from 0 to 65535 for any type at all (RFC 3597
// 5), either upper-cased by the Unicode rules first. No value for anything
// else. "TYPE1" is A; leading zeros are allowed ("TYPE0065").
std::optional<std::uint16_t> type_number_of(std::string_view rtype);

// How a type number is written: its name from TYPES, else "TYPE" followed by
// the number in decimal (RFC 3597 5), which type_number_of reads back.
std::string type_text(std::uint16_t number);

// The number of the type named `name` in DESCRIPTORS, written as there, for
// naming a type in a constant: `constexpr auto SOA = type_constant("SOA")`.
// A name the table does not hold throws, which stops a constant compiling.
constexpr std::uint16_t type_constant(std::string_view name) {
  for (const TypeDescriptor& d : DESCRIPTORS)
    if (d.name == name) return d.number;
  throw std::invalid_argument("not a record type of DESCRIPTORS");
}

// Response codes (RFC 1035 4.1.1, RFC 6895 2.3) with their names and, for
// those that fail a query, the message the client gives; every other code
// n reads "rcode n". BADVERS (16) is an extended code, whose upper bits come
// from the OPT record (RFC 6891 6.1.3).
struct ResponseCode {
  int code = 0;
  std::string_view name;
  std::string_view message;  // empty: no message of its own
};
inline constexpr std::array<ResponseCode, 12> RESPONSE_CODES{{
    {0, "NOERROR", ""},
    {1, "FORMERR", "malformed query"},
    {2, "SERVFAIL", "resolver failed"},
    {3, "NXDOMAIN", "no such domain"},
    {4, "NOTIMP", "not supported"},
    {5, "REFUSED", "refused"},
    {6, "YXDOMAIN", ""},
    {7, "YXRRSET", ""},
    {8, "NXRRSET", ""},
    {9, "NOTAUTH", ""},
    {10, "NOTZONE", ""},
    {16, "BADVERS", ""},
}};

// The codes that fail a query with a message of their own, with it.
inline constexpr auto RCODE = [] {
  std::array<std::pair<int, std::string_view>, 5> out{};
  std::size_t n = 0;
  for (const ResponseCode& r : RESPONSE_CODES)
    if (!r.message.empty()) out[n++] = {r.code, r.message};
  return out;
}();
std::string rcode_message(int rcode);

// The code named `name` in RESPONSE_CODES, for constants, as type_constant.
constexpr int rcode_number(std::string_view name) {
  for (const ResponseCode& r : RESPONSE_CODES)
    if (r.name == name) return r.code;
  throw std::invalid_argument("not a response code of RESPONSE_CODES");
}

// The name of a response code ("NXDOMAIN"); "RCODE<n>" for one without a name.
std::string rcode_name(int rcode);

// The wire form of a domain: labels with a character above U+007F go through
// IDNA 2003 ToASCII; others go out byte for byte. Every trailing "." is
// dropped first. Throws DnsError("bad label in " + name) for a label that is
// empty, longer than 63 bytes, or refused by the IDNA conversion.
Bytes _encode_name(std::string_view name);

// The possibly compressed name at `pos` of `buf` (RFC 1035 4.1.4), and the
// offset just after the name's own bytes at `pos`. Throws DnsError with
// "truncated name", "truncated pointer" or "compression loop".
std::pair<std::string, std::size_t> _read_name(std::span<const std::uint8_t> buf, std::size_t pos);

// Whether two domain names are the same name (RFC 4343: ASCII letters
// compare without case, other bytes exactly; every trailing '.' is ignored,
// so "Example.COM." is "example.com", and "." the root "").
bool same_name(std::string_view a, std::string_view b);
// Whether `name` is `zone` or a name below it, label by label: "www.a.test"
// is in "a.test", "www.ba.test" is not. Every name is in the root ("" or ".").
bool in_zone(std::string_view name, std::string_view zone);

// The display text of `length` bytes of record data at `pos`, for a record of
// type number `rtype`. Never reads past the end of `buf`. Throws DnsError where
// a name inside the data cannot be read or a fixed field is missing.
std::string _rdata(std::span<const std::uint8_t> buf, std::size_t pos, std::size_t length,
                   int rtype);

// The same in each type's readable form, for a reader rather than for
// comparing with ask's texts. It differs from _rdata where ask's text is
// hexadecimal:
// - SRV shows priority, weight and port in decimal and the target name, each
//   after one blank ("10 5 443 sip.example"); like MX, the fields and the
//   target are read at `pos` whatever `length` says, and a field cut off
//   fails as in MX.
// - DS, DNSKEY, CDS, CDNSKEY, SVCB, HTTPS, TLSA, NAPTR and SSHFP show their
//   presentation format (RdataForm). They read only the record's own bytes
//   (a NAPTR replacement may point back into the datagram before them) and
//   never fail: data that is cut short by the datagram or does not fit the
//   type's layout shows in the generic form below.
// - Any other data, and A or AAAA of another length, shows in the generic
//   form of RFC 3597 5: "\# ", the number of bytes the datagram holds of it,
//   and those bytes in upper-case hexadecimal after one more blank ("\# 0"
//   when there are none).
std::string _rdata_readable(std::span<const std::uint8_t> buf, std::size_t pos, std::size_t length,
                            int rtype);

// One question to one resolver (an IPv6 address when `server` contains ':'),
// port 53, sent once; the whole wait for the reply is bounded by `timeout`
// seconds. Returns the answer section's texts in reply order, possibly none.
// It is `query` with RD set, an unconnected socket (so a closed port waits
// out the limit, like a slow resolver) and no TCP, and the reply failed by
// failure_of: the first datagram from the address and port asked, of 2
// bytes or more, that carries the query's ID is the reply.
std::vector<std::string> ask(std::string_view server, std::string_view name,
                             std::string_view rtype = "A", double timeout = DEFAULT_TIMEOUT);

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
                   double timeout = DEFAULT_TIMEOUT);

// One record of a reply's answer, authority or additional section, as the
// client read it.
struct ResourceRecord {
  std::string owner;  // as _read_name gives it
  std::uint16_t type = 0;
  std::uint32_t ttl = 0;  // as on the wire
  std::string text;       // as _rdata renders it (ask's text), or _rdata_readable when asked
  // The record data's own bytes, as far as the datagram holds them, when
  // QueryOptions::record_data asks for them (names inside may be pointers
  // into the datagram); empty otherwise.
  Bytes data = {};
  friend bool operator==(const ResourceRecord&, const ResourceRecord&) = default;
};

enum class Transport { udp, tcp };

// ---- EDNS(0) (RFC 6891)

// The UDP payload size offered in an OPT record: the figure of the 2020 DNS
// flag day, under which replies fit common paths without fragments.
inline constexpr std::uint16_t EDNS_UDP_SIZE = 1232;

// EDNS option codes (RFC 6891 6.1.2, IANA's registry) that the client
// writes or reads.
inline constexpr std::uint16_t OPTION_NSID = 3;             // RFC 5001
inline constexpr std::uint16_t OPTION_CLIENT_SUBNET = 8;    // RFC 7871
inline constexpr std::uint16_t OPTION_EXTENDED_ERROR = 15;  // RFC 8914

// A client subnet (RFC 7871 6): in a question the prefix a resolver may
// answer for, scope 0; in a reply the same, with the prefix length the
// answer holds for.
struct ClientSubnet {
  std::uint16_t family = 1;  // IANA address family: 1 IPv4, 2 IPv6
  std::uint8_t source_prefix = 0;
  std::uint8_t scope_prefix = 0;
  // The prefix's bytes: as many as it covers (none for a prefix of 0), the
  // bits beyond it zero. A reply's address is kept as it came.
  Bytes address;
  friend bool operator==(const ClientSubnet&, const ClientSubnet&) = default;
};

// What a question's OPT record carries.
struct EdnsQuestion {
  std::uint16_t udp_size = EDNS_UDP_SIZE;
  bool dnssec_ok = false;  // DO (RFC 3225): signatures wanted
  bool nsid = false;       // an empty NSID option: which server answered (RFC 5001 2.1)
  std::optional<ClientSubnet> subnet;
};

// One option of a reply's OPT record, as it came.
struct EdnsOption {
  std::uint16_t code = 0;
  Bytes data = {};
  friend bool operator==(const EdnsOption&, const EdnsOption&) = default;
};

// An Extended DNS Error (RFC 8914 2): its INFO-CODE and EXTRA-TEXT, the
// text made valid UTF-8.
struct ExtendedError {
  std::uint16_t code = 0;
  std::string text;
  friend bool operator==(const ExtendedError&, const ExtendedError&) = default;
};

// A reply's OPT record (the first in its additional section).
struct ReplyEdns {
  std::uint16_t udp_size = 0;       // the CLASS field: what the server can receive
  std::uint8_t extended_rcode = 0;  // the upper eight bits of the response code
  std::uint8_t version = 0;
  bool dnssec_ok = false;  // DO
  // Every option in order, and those the client knows decoded. An option
  // that runs past the record ends the list; an NSID, subnet or error
  // option that does not add up is left undecoded.
  std::vector<EdnsOption> options;
  std::vector<ExtendedError> errors;   // every EDE option, in order
  std::optional<Bytes> nsid;           // the first NSID option
  std::optional<ClientSubnet> subnet;  // the first well-formed client subnet option
  friend bool operator==(const ReplyEdns&, const ReplyEdns&) = default;
};

// The Extended DNS Error codes of IANA's registry (RFC 8914 4 and later
// additions), with the registry's name and the same words as a sentence
// shows them. `dnssec` marks the codes that say a validation failed: a
// SERVFAIL with one means the resolver's users cannot resolve the name.
struct ExtendedErrorCode {
  std::uint16_t code = 0;
  std::string_view name;    // as the registry writes it: "DNSSEC Bogus"
  std::string_view phrase;  // in a sentence: "DNSSEC bogus"
  bool dnssec = false;
};
inline constexpr std::array<ExtendedErrorCode, 30> EXTENDED_ERRORS{{
    {0, "Other Error", "other error"},
    {1, "Unsupported DNSKEY Algorithm", "unsupported DNSKEY algorithm", true},
    {2, "Unsupported DS Digest Type", "unsupported DS digest type", true},
    {3, "Stale Answer", "stale answer"},
    {4, "Forged Answer", "forged answer"},
    {5, "DNSSEC Indeterminate", "DNSSEC indeterminate", true},
    {6, "DNSSEC Bogus", "DNSSEC bogus", true},
    {7, "Signature Expired", "signature expired", true},
    {8, "Signature Not Yet Valid", "signature not yet valid", true},
    {9, "DNSKEY Missing", "DNSKEY missing", true},
    {10, "RRSIGs Missing", "RRSIGs missing", true},
    {11, "No Zone Key Bit Set", "no zone key bit set", true},
    {12, "NSEC Missing", "NSEC missing", true},
    {13, "Cached Error", "cached error"},
    {14, "Not Ready", "not ready"},
    {15, "Blocked", "blocked"},
    {16, "Censored", "censored"},
    {17, "Filtered", "filtered"},
    {18, "Prohibited", "prohibited"},
    {19, "Stale NXDomain Answer", "stale NXDOMAIN answer"},
    {20, "Not Authoritative", "not authoritative"},
    {21, "Not Supported", "not supported"},
    {22, "No Reachable Authority", "no reachable authority"},
    {23, "Network Error", "network error"},
    {24, "Invalid Data", "invalid data"},
    {25, "Signature Expired before Valid", "signature expired before valid", true},
    {26, "Too Early", "too early"},
    {27, "Unsupported NSEC3 Iterations Value", "unsupported NSEC3 iterations value", true},
    {28, "Unable to conform to policy", "unable to conform to policy"},
    {29, "Synthesized", "synthesized"},
}};

static_assert(
    [] {
      for (std::size_t i = 0; i < EXTENDED_ERRORS.size(); ++i)
        if (EXTENDED_ERRORS[i].code != i) return false;
      return true;
    }(),
    "the extended error table is indexed by its codes");

// The registry's entry for an INFO-CODE, or nullptr for a code it does not
// (yet) name.
constexpr const ExtendedErrorCode* extended_error_code(std::uint16_t code) {
  return code < EXTENDED_ERRORS.size() ? &EXTENDED_ERRORS[code] : nullptr;
}

// The whole of one reply: the header bits a caller judges by, the answer,
// authority and additional sections, its OPT record, and what the exchange
// measured.
struct Reply {
  // With an OPT record in the reply to a question that carried one, the
  // whole twelve-bit code (RFC 6891 6.1.3: BADVERS is 16); otherwise the
  // header's four bits.
  int rcode = 0;
  bool authoritative = false;           // AA
  bool truncated = false;               // TC, on the reply that was kept
  bool recursion_available = false;     // RA
  bool authentic_data = false;          // AD: the resolver validated the answer (RFC 4035 3.2.3)
  std::vector<ResourceRecord> answers;  // unreadable record data dropped, as ask drops it
  // Read as far as it can be read: ask never reads this section, so a fault in
  // it ends the section without failing the question.
  std::vector<ResourceRecord> authority;
  // Read as the authority section is: the glue of a referral (RFC 1034
  // 4.3.2), without the OPT pseudo-record (type 41) of EDNS.
  std::vector<ResourceRecord> additional;
  // The reply's OPT record, read only for a question that carried one (a
  // server must not send one otherwise, RFC 6891 7); no value without one.
  std::optional<ReplyEdns> edns;
  // The question went out again without EDNS, once, after a FORMERR or
  // NOTIMP without an OPT record (RFC 6891 7); this is the second reply.
  bool edns_fallback = false;
  Transport transport = Transport::udp;
  std::chrono::microseconds elapsed{0};  // from the first send until the reply was accepted
};

struct QueryOptions {
  double timeout = DEFAULT_TIMEOUT;  // the whole question, a TCP retry included
  bool recursion_desired = true;     // RD
  // A connected UDP socket: ICMP port-unreachable fails at once with the
  // OS's text ("Connection refused") instead of waiting out the limit.
  bool connected = false;
  // RFC 7766: a TC reply is asked again over TCP, same server, within the
  // same deadline.
  bool tcp_on_truncation = false;
  // RFC 7766 5: the question goes over TCP from the start, with no UDP leg;
  // its failures then say nothing of a truncation.
  bool tcp_only = false;
  std::uint16_t port = 53;  // tests point it at a fake server
  // Record texts as _rdata_readable gives them (SRV as "priority weight port
  // target") rather than as ask's texts.
  bool readable = false;
  // Each record's data bytes kept beside its text (ResourceRecord::data),
  // for callers that check signatures and digests.
  bool record_data = false;
  // The class asked: IN (1), or CH (3) for a server's own identity.
  std::uint16_t qclass = 1;
  // AD in the question: the resolver is to say whether it validated the
  // answer (RFC 6840 5.7).
  bool authentic_data = false;
  // An OPT record in the question; none for the plain query of RFC 1035,
  // which is what ask sends. A FORMERR or NOTIMP reply without an OPT record
  // is asked once more without it, on the same socket and within the same
  // deadline; a time-out never is (a lost datagram says nothing about EDNS).
  std::optional<EdnsQuestion> edns;
  // The name "." is the root zone, asked by its own name (RFC 8109's
  // priming question), rather than a bad label as ask has it.
  bool root_by_name = false;
};

// One question. Returns the reply whatever its RCODE, AA or TC say. With
// QueryOptions::root_by_name, the name "." asks about the root zone itself
// (its NS set, for priming a walk down the delegation, RFC 8109), where ask
// refuses it as _encode_name does. Throws
// DnsError as ask does for everything else (unsupported type, bad label, "no
// answer within Ns", OS errors, "short reply", name errors, "truncated
// record"); a reply that ask would fail by its TC bit or RCODE is returned,
// with its sections read as far as they can be. A TCP retry that fails throws
// "reply truncated (needs TCP); over TCP: " followed by why, e.g. "...; over
// TCP: Connection refused" or "...; over TCP: connection closed after 10 of
// 300 bytes".
Reply query(std::string_view server, std::string_view name, std::string_view rtype,
            const QueryOptions& options = {});

// Many questions at once from one thread. Each goes out as `query` puts it:
// its own deadline, TCP after a truncated reply when asked, the same checks
// of the sender and the ID, the same 4096-byte cut, and the same Reply or
// DnsError message (over TCP alone with QueryOptions::tcp_only). An
// unconnected question has a UDP socket of its own.
// Connected questions to one server share connected sockets, each on its
// own ephemeral port, each taking at most 100 questions in its first 10
// seconds; a reply there must also echo its question (RFC 5452 9.1), and a
// datagram from the server that answers nothing waiting retires its socket.
// A port-unreachable on a shared socket fails every question waiting on it.
// Every socket is waited on together, so a hundred questions cost what the
// slowest of them takes, on one thread. One thread starts and waits; the
// object is not shared between threads.
class Exchanges {
 public:
  using Clock = std::chrono::steady_clock;

  // Why a question came to an end without a reply, for a caller that acts
  // on it (`error` says it in words).
  enum class Cause : std::uint8_t {
    none,     // a reply came, whatever its RCODE and TC say
    timeout,  // the deadline passed, on the TCP leg too: "no answer within Ns"
    network,  // a socket call failed: connection refused, network unreachable, ...
    // A reply came that could not be read: "short reply", "truncated name",
    // "truncated pointer", "compression loop", "truncated record", or over
    // TCP "reply for another query" or a connection closed inside the reply.
    bad_reply,
    // Nothing was sent: an unsupported type, a bad label, an address that
    // is not one.
    bad_question,
    // No socket could be opened: the process or the system has no
    // descriptor free ("Too many open files"). The question may go again
    // once one is: on the UDP leg nothing was sent; on a TCP retry the
    // truncated UDP reply is dropped with it.
    no_descriptor,
  };

  // What one question came to.
  struct Done {
    std::size_t id = 0;          // as start returned it
    std::optional<Reply> reply;  // no value when the question failed
    std::string error;           // then the message query would throw
    Cause cause = Cause::none;   // and why, as a value
    // The reply's own elapsed time; for a failure, from start until it failed.
    std::chrono::microseconds elapsed{0};
  };

  Exchanges();
  // Closes the sockets of the questions still under way: they are dropped.
  ~Exchanges();
  Exchanges(Exchanges&&) noexcept;
  Exchanges& operator=(Exchanges&&) noexcept;
  Exchanges(const Exchanges&) = delete;
  Exchanges& operator=(const Exchanges&) = delete;

  // Sends one question and returns its id (1, 2, ... in order). Whatever
  // fails before anything is sent (an unsupported type, a bad label, an
  // address that is not one, a socket that cannot be opened, connected or
  // sent on) is not thrown: it is the question's outcome, which the next
  // wait gives at once (Cause::bad_question for the first three,
  // Cause::no_descriptor, Cause::network or Cause::timeout for the socket).
  std::size_t start(std::string_view server, std::string_view name, std::string_view rtype,
                    const QueryOptions& options = {});

  // The questions that have come to an end since the last call, those that
  // ended together in the order they were started. When none has, waits
  // until one does or `until` comes; with none under way, returns at once.
  std::vector<Done> wait(Clock::time_point until);

  // Started and not yet given back by wait.
  std::size_t under_way() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// What ask would report for this reply: "reply truncated (needs TCP)" when TC
// ("reply truncated even over TCP" when the reply came over TCP),
// else the RCODE message when rcode != 0; no value when ask would return its
// answers.
std::optional<std::string> failure_of(const Reply& reply);

// Asks `servers` in order and returns the first normal reply, even an empty
// one. Rethrows the last DnsError when all fail; "no resolver answered" when
// there are no servers. Other failures are not caught.
std::vector<std::string> ask_any(std::string_view name, std::string_view rtype = "A",
                                 const std::vector<std::string>& servers = {"1.1.1.1", "8.8.8.8",
                                                                            "9.9.9.9"},
                                 double timeout = DEFAULT_TIMEOUT);

// The first TXT record of `name` whose lower-cased text begins with "v=spf1",
// in its own case; no value when none does.
std::optional<std::string> spf_of(std::string_view name);
// The same for "_dmarc." + name and the prefix "v=dmarc1".
std::optional<std::string> dmarc_of(std::string_view name);

}  // namespace quorcore::dnsq
