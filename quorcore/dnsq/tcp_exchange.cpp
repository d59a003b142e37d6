#include "quorcore/dnsq/tcp_exchange.h"

#include <string>

#include "quorcore/dnsq/message.h"
#include "quorcore/dnsq/tcp_socket.h"

namespace quorcore::dnsq::detail {
namespace {

// Fills `buffer` from the stream and returns how many bytes came before the
// peer closed: all of them unless it closed early. Throws the time-out.
std::size_t read_exactly(TcpSocket& socket, std::span<std::uint8_t> buffer,
                         Clock::time_point deadline, double timeout) {
  std::size_t have = 0;
  while (have < buffer.size()) {
    const std::optional<std::size_t> got = socket.read_some(buffer.subspan(have), deadline);
    if (!got) throw DnsError(timeout_message(timeout));
    if (*got == 0) break;
    have += *got;
  }
  return have;
}

}  // namespace

Bytes ask_over_tcp(const Endpoint& server, std::span<const std::uint8_t> query, std::uint16_t id,
                   Clock::time_point deadline, double timeout) {
  TcpSocket socket(server.family);
  if (!socket.connect(server, deadline)) throw DnsError(timeout_message(timeout));

  // RFC 7766 8: the length and the message go out in one write, so that the
  // server does not see the length alone in a segment of its own.
  Bytes framed;
  framed.reserve(2 + query.size());
  framed.push_back(static_cast<std::uint8_t>(query.size() >> 8));
  framed.push_back(static_cast<std::uint8_t>(query.size() & 0xFF));
  framed.insert(framed.end(), query.begin(), query.end());
  if (!socket.write_all(framed, deadline)) throw DnsError(timeout_message(timeout));

  std::uint8_t prefix[2];
  const std::size_t prefix_got = read_exactly(socket, prefix, deadline, timeout);
  if (prefix_got == 0) throw DnsError("connection closed without a reply");
  if (prefix_got < 2) throw DnsError("connection closed inside the reply's length");
  const std::size_t length = static_cast<std::size_t>((prefix[0] << 8) | prefix[1]);

  Bytes message(length);
  const std::size_t got = read_exactly(socket, message, deadline, timeout);
  if (got < length) {
    throw DnsError("connection closed after " + std::to_string(got) + " of " +
                   std::to_string(length) + " bytes");
  }
  // One query per connection, so a reply for any other ID answers nothing
  // we asked; a message too short to hold an ID is left to the parser.
  if (length >= 2 && !carries_id(message, id)) throw DnsError("reply for another query");
  return message;
}

}  // namespace quorcore::dnsq::detail
