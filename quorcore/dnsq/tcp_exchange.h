// DNS over TCP (RFC 1035 4.2.2, RFC 7766): what the client does after a
// truncated UDP reply, to the same server and within what is left of the
// same deadline. The framing is kept apart from the socket, so that the
// exchange can feed it whatever each read brings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "quorcore/dnsq.h"

namespace quorcore::dnsq::detail {

// The query behind its two-byte length, to go out in one write (RFC 7766 8:
// the server must not see the length alone in a segment of its own).
Bytes framed_query(std::span<const std::uint8_t> query);

// Reads one reply off the stream: the two-byte length, then exactly that
// many bytes, however the reads split them.
class TcpReplyReader {
 public:
  // Where the next bytes go: what is still missing of the length or of the
  // message. Empty once complete.
  std::span<std::uint8_t> room();
  // `n` bytes came into room(); 0 means the peer closed the connection,
  // which throws DnsError: "connection closed without a reply", "connection
  // closed inside the reply's length" or "connection closed after <k> of <n>
  // bytes".
  void took(std::size_t n);
  bool complete() const { return have_length_ && have_ == message_.size(); }
  // The whole message without its length. Throws DnsError("reply for
  // another query") when it is long enough to hold an ID and that is not
  // `id`: one query per connection, so it answers nothing we asked. A
  // message too short to hold an ID is left to the parser.
  Bytes take(std::uint16_t id);

 private:
  std::array<std::uint8_t, 2> prefix_{};
  bool have_length_ = false;
  std::size_t have_ = 0;  // bytes of the prefix, then of the message
  Bytes message_;
};

}  // namespace quorcore::dnsq::detail
