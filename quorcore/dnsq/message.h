// Building the query message and reading a whole reply (RFC 1035 4.1). Pure
// functions over bytes, with no socket: the exchange, the fuzzers and the
// benchmarks all call them directly. Reading reports what it finds wrong as
// a value; only the throwing wrappers (parse_reply here, _read_name and
// _rdata in dnsq.h) raise DnsError.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"
#include "quorcore/dnsq/fault.h"

namespace quorcore::dnsq::detail {

// The number of a type name from TYPES, matched after Unicode upper-casing.
// Throws DnsError("unsupported record type " + rtype), rtype as written.
std::uint16_t type_number(std::string_view rtype);

// A standard query with RD set as asked, one question of class IN, and no
// other records. Throws DnsError from _encode_name.
Bytes build_query(std::string_view name, std::uint16_t qtype, std::uint16_t id,
                  bool recursion_desired = true);
// The query as `options` shape it: RD and AD as asked, the question in the
// class asked, and with `options.edns` an OPT record in the additional
// section (RFC 6891 6.1.1). Without EDNS, AD clear and class IN, the same
// bytes as above. With `options.root_by_name`, the name "." is the root zone
// itself, whose name _encode_name refuses. Throws DnsError from
// _encode_name.
Bytes build_query(std::string_view name, std::uint16_t qtype, std::uint16_t id,
                  const QueryOptions& options);

// Appends what _encode_name gives for `name` to `out`; throws as it does,
// leaving part of the name in `out`.
void append_encoded_name(Bytes& out, std::string_view name);

// Whether a datagram can be the reply to the query with `id`: at least two
// bytes, and its first sixteen bits equal the ID. The sender is checked by
// the exchange.
bool carries_id(std::span<const std::uint8_t> datagram, std::uint16_t id);

// Where a name read ended: the offset just after the name's own bytes at the
// position it was read from, or the fault that stopped it (`end` is then 0).
struct NameEnd {
  std::size_t end = 0;
  Fault fault = Fault::none;
};

// The checks and faults of _read_name without making the name's text: for
// names that are not shown.
NameEnd skip_name(std::span<const std::uint8_t> buf, std::size_t pos);

// Appends the text _read_name gives for the name at `pos` to `out`. On a
// fault `out` holds part of the name.
NameEnd append_name(std::span<const std::uint8_t> buf, std::size_t pos, std::string& out);

// What keeps `ask` from returning the answers of an accepted reply, as a
// value. At most one of the three is set: the first that the checks met.
struct Condition {
  Fault fault = Fault::none;  // the reply could not be read
  bool truncated = false;     // TC set
  int rcode = 0;              // a failing response code
  bool ok() const { return fault == Fault::none && !truncated && rcode == 0; }
};

// The DnsError text `ask` reports for a condition that is not ok().
std::string message_of(const Condition& condition);

// The answer records of an accepted reply, in reply order, appended to
// `records`; what `ask` runs. Checks in this order: under 12 bytes (short
// reply), TC, the response code; then a name fault, or a question's four
// bytes or an answer's ten fixed bytes cut off (truncated record). A record
// whose data cannot be rendered is dropped. On a condition, `records` holds
// whatever was read before it, which the caller discards.
Condition parse_answers(std::span<const std::uint8_t> reply, std::vector<Record>& records);

// The same with only the records' texts: what `ask` returns.
Condition parse_answer_texts(std::span<const std::uint8_t> reply, std::vector<std::string>& texts);

// parse_answers, throwing DnsError with message_of for a condition.
std::vector<Record> parse_reply(std::span<const std::uint8_t> reply);

// How a whole reply is read, from the options of the question it answers.
struct Reading {
  bool readable = false;     // texts as _rdata_readable gives them
  bool edns = false;         // the question carried an OPT record: read the reply's
  bool record_data = false;  // keep each record's data bytes
};

// The whole reply for `query`: header bits, answers and authority with owners,
// types and TTLs. Returns the fault `ask` would throw for it, if any: always
// short_reply under 12 bytes; a fault in the question or answer section only
// when neither TC nor a response code would fail `ask` first. Otherwise the
// sections are read as far as they go. Texts are _rdata's, or with
// `readable` _rdata_readable's. With `edns`, the first OPT record of the
// additional section is read into `out.edns` (a fault on the way there only
// leaves it out), and its extended RCODE bits join the header's.
// `out.transport`, `out.elapsed` and `out.edns_fallback` are left as they
// were.
Fault parse_whole(std::span<const std::uint8_t> reply, Reply& out, const Reading& reading);
Fault parse_whole(std::span<const std::uint8_t> reply, Reply& out, bool readable = false);

// "no answer within %gs", with the limit in printf's %g form.
std::string timeout_message(double timeout);

}  // namespace quorcore::dnsq::detail
