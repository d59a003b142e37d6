// DNS over TCP (RFC 1035 4.2.2, RFC 7766): what the client does after a
// truncated UDP reply, to the same server and within what is left of the
// same deadline. The framing is kept apart from the socket, so that the
// exchange can feed it whatever each read brings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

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
  // `n` bytes came into room(). No value while the reply can still come;
  // for 0, the peer having closed the connection, where it stopped:
  // "connection closed without a reply", "connection closed inside the
  // reply's length" or "connection closed after <k> of <n> bytes".
  std::optional<std::string> took(std::size_t n);
  bool complete() const { return have_length_ && have_ == message_.size(); }
  // Whether the complete message can answer the query with `id`: not when
  // it is long enough to hold an ID and that is another, since one query
  // goes per connection. A message too short to hold an ID is left to the
  // parser.
  bool answers(std::uint16_t id) const;
  // The whole message without its length.
  Bytes take() { return std::move(message_); }

 private:
  std::array<std::uint8_t, 2> prefix_{};
  bool have_length_ = false;
  std::size_t have_ = 0;  // bytes of the prefix, then of the message
  Bytes message_;
};

}  // namespace quorcore::dnsq::detail
