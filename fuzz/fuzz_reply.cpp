// Whole-reply parsing, through the same code the exchange runs once a
// datagram from the right sender has arrived: ask's reading and query's. The
// input is the datagram; its first two bytes are taken as the query's ID so
// that it is accepted.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/check.h"
#include "quorcore/dnsq.h"
#include "quorcore/dnsq/message.h"
#include "quorcore/text.h"

namespace {

using quorcore::dnsq::DnsError;
namespace detail = quorcore::dnsq::detail;

std::uint16_t u16_at(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}

bool is_known_failure(std::string_view message) {
  static constexpr std::string_view KNOWN[] = {"short reply",      "reply truncated (needs TCP)",
                                               "truncated name",   "truncated pointer",
                                               "compression loop", "truncated record"};
  for (const std::string_view known : KNOWN) {
    if (message == known) return true;
  }
  for (int rcode = 1; rcode < 16; ++rcode) {
    if (message == quorcore::dnsq::rcode_message(rcode)) return true;
  }
  return false;
}

// RFC 3597's generic form of the bytes that ask's text gives in lower-case
// hexadecimal.
std::string generic_from_hex(const std::string& hex) {
  std::string out = "\\# " + std::to_string(hex.size() / 2);
  if (!hex.empty()) out += " ";
  for (const char c : hex) out += c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

// The records of a section with the SRV ones left out: the one type whose
// readable form can fail where ask's hexadecimal cannot, and so be dropped
// from one reading and not the other.
std::vector<quorcore::dnsq::ResourceRecord> without_srv(
    const std::vector<quorcore::dnsq::ResourceRecord>& records) {
  std::vector<quorcore::dnsq::ResourceRecord> out;
  for (const auto& r : records)
    if (r.type != 33) out.push_back(r);
  return out;
}

// dnsprop's reading, with the readable forms: the same fault, header and
// records as ask's texts give, but for the texts of types whose two forms
// differ.
void check_readable(std::span<const std::uint8_t> datagram, const quorcore::dnsq::Reply& plain,
                    detail::Fault plain_fault) {
  quorcore::dnsq::Reply readable;
  CHECK(detail::parse_whole(datagram, readable, true) == plain_fault);
  if (plain_fault != detail::Fault::none) return;
  CHECK(readable.rcode == plain.rcode && readable.truncated == plain.truncated);
  const auto sections = {std::pair{&readable.answers, &plain.answers},
                         std::pair{&readable.authority, &plain.authority}};
  for (const auto& [mine, theirs] : sections) {
    CHECK(mine->size() <= theirs->size());
    const auto a = without_srv(*mine), b = without_srv(*theirs);
    CHECK(a.size() == b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      CHECK(a[i].owner == b[i].owner && a[i].type == b[i].type && a[i].ttl == b[i].ttl);
      CHECK(quorcore::text::is_valid_utf8(a[i].text));
      const auto* type = quorcore::dnsq::descriptor_of(a[i].type);
      if (type == nullptr || (type->length != 0 && a[i].text.rfind("\\#", 0) == 0)) {
        // No form, or an A or AAAA of another length: the same bytes.
        CHECK(a[i].text == generic_from_hex(b[i].text));
      } else if (type->form == type->readable) {
        CHECK(a[i].text == b[i].text);
      }
    }
  }
}

// dnsprop's reading, with the OPT record: the same fault and sections as
// without it, the header's four bits of the response code kept under the
// OPT's, and every option within the datagram.
void check_edns(std::span<const std::uint8_t> datagram, const quorcore::dnsq::Reply& plain,
                detail::Fault plain_fault) {
  quorcore::dnsq::Reply reply;
  detail::Reading reading;
  reading.edns = true;
  reading.record_data = true;
  CHECK(detail::parse_whole(datagram, reply, reading) == plain_fault);
  if (plain_fault != detail::Fault::none) return;
  CHECK(reply.answers.size() == plain.answers.size());
  CHECK(reply.authority.size() == plain.authority.size());
  for (std::size_t i = 0; i < reply.answers.size(); ++i) {
    CHECK(reply.answers[i].text == plain.answers[i].text);
    CHECK(reply.answers[i].data.size() <= datagram.size());
  }
  CHECK((reply.rcode & 0x0F) == plain.rcode);
  if (!reply.edns) {
    CHECK(reply.rcode == plain.rcode);
    return;
  }
  CHECK(reply.rcode == (plain.rcode | (reply.edns->extended_rcode << 4)));
  std::size_t option_bytes = 0;
  for (const auto& option : reply.edns->options) option_bytes += 4 + option.data.size();
  CHECK(option_bytes <= datagram.size());
  CHECK(reply.edns->errors.size() <= reply.edns->options.size());
  for (const auto& error : reply.edns->errors) CHECK(quorcore::text::is_valid_utf8(error.text));
  if (const auto& subnet = reply.edns->subnet) {
    CHECK(subnet->family == 1 || subnet->family == 2);
    CHECK(subnet->address.size() * 8 <= subnet->source_prefix + 7u);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> datagram(data, size);
  if (size < 2) return 0;  // the exchange ignores such datagrams
  CHECK(detail::carries_id(datagram, u16_at(datagram, 0)));

  // What the header alone decides, in the order the checks run.
  std::string expected_failure;
  if (size < 12) {
    expected_failure = "short reply";
  } else if ((u16_at(datagram, 2) & 0x0200) != 0) {
    expected_failure = "reply truncated (needs TCP)";
  } else if (const int rcode = u16_at(datagram, 2) & 0x000F; rcode != 0) {
    expected_failure = quorcore::dnsq::rcode_message(rcode);
  }

  // ask's reading: the condition as a value, and the same through the
  // throwing wrapper.
  std::vector<quorcore::dnsq::Record> records;
  const detail::Condition condition = detail::parse_answers(datagram, records);
  std::string failure;
  if (condition.ok()) {
    CHECK(expected_failure.empty());
    CHECK(records.size() <= u16_at(datagram, 6));
    for (const auto& record : records) CHECK(quorcore::text::is_valid_utf8(record.text));
  } else {
    failure = detail::message_of(condition);
    CHECK(is_known_failure(failure));
    CHECK(expected_failure.empty() || expected_failure == failure);
  }
  try {
    CHECK(detail::parse_reply(datagram) == records);
    CHECK(condition.ok());
  } catch (const DnsError& e) {
    CHECK(failure == e.what());
  }

  // query's reading: the same answers with owners and types, and it fails
  // only where ask fails for something other than TC or the RCODE.
  quorcore::dnsq::Reply reply;
  const detail::Fault fault = detail::parse_whole(datagram, reply);
  check_readable(datagram, reply, fault);
  check_edns(datagram, reply, fault);
  if (fault != detail::Fault::none) {
    CHECK(condition.fault == fault);
    return 0;
  }
  const std::optional<std::string> verdict = quorcore::dnsq::failure_of(reply);
  CHECK(verdict.value_or("") == failure);
  if (!verdict) {
    CHECK(reply.answers.size() == records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      CHECK(reply.answers[i].text == records[i].text);
      CHECK(reply.answers[i].ttl == records[i].ttl);
    }
  }
  CHECK(reply.authority.size() <= u16_at(datagram, 8));
  for (const auto* section : {&reply.answers, &reply.authority}) {
    for (const auto& record : *section) {
      CHECK(quorcore::text::is_valid_utf8(record.owner));
      CHECK(quorcore::text::is_valid_utf8(record.text));
    }
  }
  return 0;
}
