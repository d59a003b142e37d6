#include "quorcore/dnsq/exchange.h"

#include <chrono>
#include <optional>

#include "quorcore/dnsq/message.h"
#include "quorcore/dnsq/random_id.h"
#include "quorcore/dnsq/tcp_exchange.h"
#include "quorcore/dnsq/udp_socket.h"

namespace quorcore::dnsq {
namespace detail {
namespace {

constexpr std::string_view TRUNCATED_OVER_TCP = "reply truncated (needs TCP); over TCP: ";

// A query ready to go: its bytes and the ID a reply must carry.
struct Prepared {
  Bytes bytes;
  std::uint16_t id = 0;
};

// The type is looked up first and the name encoded next, so nothing is sent
// for either mistake; the ID is fresh for every query (RFC 5452 9.2).
Prepared prepare(std::string_view name, std::string_view rtype, bool recursion_desired) {
  const std::uint16_t qtype = type_number(rtype);
  const std::uint16_t id = random_id();
  return {build_query(name, qtype, id, recursion_desired), id};
}

std::chrono::microseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

// The accepted UDP reply, and the clock it was measured on.
struct UdpReply {
  Datagram datagram;
  Clock::time_point sent;
  Clock::time_point deadline;
};

// One query over UDP and the wait for its reply: the exchange that ask and
// query share.
UdpReply exchange_udp(const Endpoint& to, const Prepared& query, double timeout, bool connected) {
  // Unconnected by default, so an ICMP port-unreachable does not cut the
  // wait short: a resolver that is down looks the same as one that is slow.
  UdpSocket socket(to.family);
  if (connected) socket.connect(to);
  socket.set_send_timeout(timeout);
  const auto sent = Clock::now();
  const auto deadline = deadline_after(timeout);
  const bool went = connected ? socket.send(query.bytes) : socket.send_to(to, query.bytes);
  if (!went) throw DnsError(timeout_message(timeout));

  // Sent once: no retry. The whole wait counts from the send, so a stream of
  // stray datagrams cannot stretch it.
  while (true) {
    std::optional<Datagram> datagram = socket.receive(deadline);
    if (!datagram) throw DnsError(timeout_message(timeout));
    // Ignore datagrams from elsewhere, and replies with another ID: they may
    // answer an earlier query that timed out, or be spoofed (RFC 5452 4).
    if (!same_sender(to, datagram->from) || !carries_id(datagram->bytes, query.id)) continue;
    return {std::move(*datagram), sent, deadline};
  }
}

// The reply over TCP after a truncated one (RFC 7766 5), read like any
// other; every failure on this leg says that it came after the truncation.
Reply retry_over_tcp(const Endpoint& to, const Prepared& query, const UdpReply& udp,
                     double timeout) {
  try {
    const Bytes message = ask_over_tcp(to, query.bytes, query.id, udp.deadline, timeout);
    Reply reply;
    if (const Fault fault = parse_whole(message, reply); fault != Fault::none)
      throw DnsError(std::string(fault_text(fault)));
    reply.transport = Transport::tcp;
    reply.elapsed = since(udp.sent);
    return reply;
  } catch (const DnsError& e) {
    throw DnsError(std::string(TRUNCATED_OVER_TCP) + e.what());
  }
}

}  // namespace

Answer exchange(std::string_view server, std::uint16_t port, std::string_view name,
                std::string_view rtype, double timeout) {
  const Prepared query = prepare(name, rtype, true);
  const Endpoint to = endpoint_of(server, port);
  const UdpReply got = exchange_udp(to, query, timeout, false);
  const auto elapsed = since(got.sent);
  return Answer{parse_reply(got.datagram.bytes), elapsed};
}

std::vector<std::string> ask_texts(std::string_view server, std::uint16_t port,
                                   std::string_view name, std::string_view rtype, double timeout) {
  std::vector<std::string> texts;
  for (Record& record : exchange(server, port, name, rtype, timeout).records) {
    texts.push_back(std::move(record.text));
  }
  return texts;
}

AskFn ask_on_port(std::uint16_t port) {
  return [port](std::string_view server, std::string_view name, std::string_view rtype,
                double timeout) { return ask_texts(server, port, name, rtype, timeout); };
}

}  // namespace detail

Answer ask_records(std::string_view server, std::string_view name, std::string_view rtype,
                   double timeout) {
  return detail::exchange(server, detail::DNS_PORT, name, rtype, timeout);
}

std::vector<std::string> ask(std::string_view server, std::string_view name, std::string_view rtype,
                             double timeout) {
  return detail::ask_texts(server, detail::DNS_PORT, name, rtype, timeout);
}

Reply query(std::string_view server, std::string_view name, std::string_view rtype,
            const QueryOptions& options) {
  using namespace detail;
  const Prepared prepared = prepare(name, rtype, options.recursion_desired);
  const Endpoint to = endpoint_of(server, options.port);
  const UdpReply got = exchange_udp(to, prepared, options.timeout, options.connected);
  const auto elapsed = since(got.sent);

  Reply reply;
  if (const Fault fault = parse_whole(got.datagram.bytes, reply); fault != Fault::none)
    throw DnsError(std::string(fault_text(fault)));
  reply.elapsed = elapsed;
  if (reply.truncated && options.tcp_on_truncation)
    return retry_over_tcp(to, prepared, got, options.timeout);
  return reply;
}

}  // namespace quorcore::dnsq
