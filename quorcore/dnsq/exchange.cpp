#include "quorcore/dnsq/exchange.h"

#include <chrono>
#include <optional>

#include "quorcore/dnsq/message.h"
#include "quorcore/dnsq/random_id.h"
#include "quorcore/dnsq/udp_socket.h"

namespace quorcore::dnsq {
namespace detail {

Answer exchange(std::string_view server, std::uint16_t port, std::string_view name,
                std::string_view rtype, double timeout) {
  const std::uint16_t qtype = type_number(rtype);
  const std::uint16_t id = random_id();
  const Bytes query = build_query(name, qtype, id);
  const Endpoint to = endpoint_of(server, port);

  // Unconnected, so an ICMP port-unreachable does not cut the wait short:
  // a resolver that is down looks the same as one that is slow.
  UdpSocket socket(to.family);
  socket.set_send_timeout(timeout);
  const auto sent = Clock::now();
  const auto deadline = deadline_after(timeout);
  if (!socket.send_to(to, query)) throw DnsError(timeout_message(timeout));

  // Sent once: no retry and no TCP fallback. The whole wait counts from the
  // send, so a stream of stray datagrams cannot stretch it.
  while (true) {
    std::optional<Datagram> datagram = socket.receive(deadline);
    if (!datagram) throw DnsError(timeout_message(timeout));
    // Ignore datagrams from elsewhere, and replies with another ID: they may
    // answer an earlier query that timed out, or be spoofed (RFC 5452 4).
    if (!same_sender(to, datagram->from) || !carries_id(datagram->bytes, id)) continue;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
    return Answer{parse_reply(datagram->bytes), elapsed};
  }
}

AskFn ask_on_port(std::uint16_t port) {
  return [port](std::string_view server, std::string_view name, std::string_view rtype,
                double timeout) {
    std::vector<std::string> texts;
    for (Record& record : exchange(server, port, name, rtype, timeout).records) {
      texts.push_back(std::move(record.text));
    }
    return texts;
  };
}

}  // namespace detail

Answer ask_records(std::string_view server, std::string_view name, std::string_view rtype,
                   double timeout) {
  return detail::exchange(server, detail::DNS_PORT, name, rtype, timeout);
}

std::vector<std::string> ask(std::string_view server, std::string_view name, std::string_view rtype,
                             double timeout) {
  return detail::ask_on_port(detail::DNS_PORT)(server, name, rtype, timeout);
}

}  // namespace quorcore::dnsq
