/*
 * Turns the parts of a DNS reply beyond its records into words and yes-or-no answers.
 * reply_failure starts from the client's own failure text and joins the extended errors to it
 * through extended_error_text, while dnssec_failure looks up the same codes only for their DNSSEC
 * flag. The functions work from their arguments alone and keep no state between calls.
 */
#include "tools/dns_propagation/reply_extras.h"

#include <algorithm>

#include "tools/dns_propagation/verdict.h"

namespace dns_propagation {
namespace {

constexpr int RCODE_SERVFAIL = quorcore::dnsq::rcode_number("SERVFAIL");
constexpr std::string_view SERVER_FAILURE = "server failure";

bool any_signature(const std::vector<quorcore::dnsq::ResourceRecord>& records) {
  return std::any_of(records.begin(), records.end(),
                     [](const quorcore::dnsq::ResourceRecord& r) { return r.type == RRSIG; });
}

}  // namespace

std::string extended_error_text(const quorcore::dnsq::ExtendedError& error) {
  std::string out;
  if (const quorcore::dnsq::ExtendedErrorCode* code =
          quorcore::dnsq::extended_error_code(error.code))
    out = std::string(code->phrase) + " (EDE " + std::to_string(error.code) + ")";
  else
    out = "EDE " + std::to_string(error.code);
  if (!error.text.empty()) out += ": " + error.text;
  return out;
}

std::optional<std::string> reply_failure(const quorcore::dnsq::Reply& reply) {
  std::optional<std::string> failure = quorcore::dnsq::failure_of(reply);
  if (!failure) return failure;
  // Codes past the header's four bits come only with EDNS; their numbers
  // alone say little.
  if (reply.rcode > 15 && !reply.truncated)
    for (const quorcore::dnsq::ResponseCode& code : quorcore::dnsq::RESPONSE_CODES)
      if (code.code == reply.rcode) *failure += " (" + std::string(code.name) + ")";
  // A truncated reply keeps the client's words alone, whatever extended errors it carries.
  if (!reply.edns || reply.edns->errors.empty() || reply.truncated) return failure;
  // A SERVFAIL with codes 6 and 4000 and no extra text becomes "server failure — DNSSEC bogus (EDE
  // 6); EDE 4000".
  std::string text = reply.rcode == RCODE_SERVFAIL ? std::string(SERVER_FAILURE) : *failure;
  for (std::size_t i = 0; i < reply.edns->errors.size(); ++i) {
    text += i == 0 ? EXTENDED_ERROR_SEPARATOR : "; ";
    text += extended_error_text(reply.edns->errors[i]);
  }
  return text;
}

bool dnssec_failure(const quorcore::dnsq::Reply& reply) {
  // The edns test has to pass before the errors are read through it.
  if (reply.rcode != RCODE_SERVFAIL || reply.truncated || !reply.edns) return false;
  return std::any_of(reply.edns->errors.begin(), reply.edns->errors.end(),
                     [](const quorcore::dnsq::ExtendedError& e) {
                       const quorcore::dnsq::ExtendedErrorCode* code =
                           quorcore::dnsq::extended_error_code(e.code);
                       // A code outside the registry has no entry, so it does not count as a
                       // DNSSEC failure.
                       return code != nullptr && code->dnssec;
                     });
}

// The authority section counts too, because a signed negative answer can carry its signatures
// there with no answer records at all.
bool signatures_came_back(const quorcore::dnsq::Reply& reply) {
  return any_signature(reply.answers) || any_signature(reply.authority);
}

std::string identity_text(std::span<const std::uint8_t> bytes) {
  // One byte outside the range turns the whole value to hexadecimal: 6E 73 gives "ns", but 6E 73
  // 00 gives "6e7300". An empty value passes the test and stays empty.
  const bool printable = std::all_of(bytes.begin(), bytes.end(),
                                     [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; });
  if (printable) return {bytes.begin(), bytes.end()};
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(HEX[b >> 4]);
    out.push_back(HEX[b & 0x0F]);
  }
  return out;
}

}  // namespace dns_propagation
