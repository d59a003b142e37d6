#include "tools/dns_propagation/failure_code.h"

#include "tools/dns_propagation/reply_extras.h"

namespace dns_propagation {
namespace {

using Cause = quorcore::dnsq::Exchanges::Cause;

// Decided in the order quorcore::dnsq::failure_of decides the message: TC
// first, whatever else the reply holds, then the RCODE.
std::optional<FailureCode> reply_code(const quorcore::dnsq::Reply& reply) {
  if (reply.truncated) return FailureCode::truncated;
  switch (reply.rcode) {
    case 0:
      return std::nullopt;
    case 1:
      return FailureCode::formerr;
    case 2:
      // A DNSSEC extended error (RFC 8914: DNSSEC Bogus, Signature
      // Expired, ...) says the resolver failed validation.
      return dnssec_failure(reply) ? FailureCode::dnssec_failure : FailureCode::servfail;
    case 3:
      return FailureCode::nxdomain;
    case 4:
      return FailureCode::notimp;
    case 5:
      return FailureCode::refused;
    default:
      return FailureCode::rcode;
  }
}

}  // namespace

std::string_view code_name(FailureCode code) {
  return FAILURE_CODES[static_cast<std::size_t>(code)];
}

std::optional<FailureCode> failure_code(const Asked& asked) {
  if (asked.reply) return reply_code(*asked.reply);
  switch (asked.cause) {
    case Cause::timeout:
      return FailureCode::timeout;
    case Cause::bad_reply:
      return FailureCode::bad_reply;
    case Cause::bad_question:
      return FailureCode::not_asked;
    // The scheduler has a question that found no descriptor wait for one,
    // so only a question asked without it ends so: a socket call failed.
    case Cause::no_descriptor:
    case Cause::network:
    case Cause::none:
      return FailureCode::network;
  }
  return FailureCode::network;
}

}  // namespace dns_propagation
