/*
 * Puts a query behind its length, high byte first, and rebuilds a reply from reads of any size. In
 * TcpReplyReader the caller reads into room and reports the count to took, until complete; have_
 * counts first the length's bytes, then the message's.
 */
#include "quorcore/dnsq/tcp_exchange.h"

#include "quorcore/dnsq/message.h"

namespace quorcore::dnsq::detail {

Bytes framed_query(std::span<const std::uint8_t> query) {
  Bytes framed;
  framed.reserve(2 + query.size());
  framed.push_back(static_cast<std::uint8_t>(query.size() >> 8));
  framed.push_back(static_cast<std::uint8_t>(query.size() & 0xFF));
  framed.insert(framed.end(), query.begin(), query.end());
  return framed;
}

std::span<std::uint8_t> TcpReplyReader::room() {
  if (!have_length_) return std::span<std::uint8_t>(prefix_).subspan(have_);
  return std::span<std::uint8_t>(message_).subspan(have_);
}

std::optional<std::string> TcpReplyReader::took(std::size_t n) {
  if (n == 0) {
    if (!have_length_) {
      if (have_ == 0) return "connection closed without a reply";
      return "connection closed inside the reply's length";
    }
    return "connection closed after " + std::to_string(have_) + " of " +
           std::to_string(message_.size()) + " bytes";
  }
  have_ += n;
  if (!have_length_ && have_ == prefix_.size()) {
    have_length_ = true;
    have_ = 0;
    // Length bytes 0x01 0x2C make room for 300 bytes. A length of 0 completes the reply at once,
    // with an empty message.
    message_.resize(static_cast<std::size_t>((prefix_[0] << 8) | prefix_[1]));
  }
  return std::nullopt;
}

bool TcpReplyReader::answers(std::uint16_t id) const {
  return message_.size() < 2 || carries_id(message_, id);
}

}  // namespace quorcore::dnsq::detail
