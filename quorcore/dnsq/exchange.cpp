#include "quorcore/dnsq/exchange.h"

#include <array>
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

// Room for one reply: the largest datagram kept. Left uninitialised, since
// only the bytes a datagram fills are ever read.
using ReplyBuffer = std::array<std::uint8_t, UdpSocket::MAX_DATAGRAM>;

// The accepted UDP reply, and the clock it was measured on.
struct UdpReply {
  std::span<const std::uint8_t> bytes;  // inside the caller's buffer
  Clock::time_point sent;
  Clock::time_point deadline;
};

// One query over UDP and the wait for its reply: the exchange that ask and
// query share.
UdpReply exchange_udp(const Endpoint& to, const Prepared& query, double timeout, bool connected,
                      ReplyBuffer& buffer) {
  // Unconnected by default, so an ICMP port-unreachable does not cut the
  // wait short: a resolver that is down looks the same as one that is slow.
  UdpSocket socket(to.family);
  if (connected) socket.connect(to);
  const auto sent = Clock::now();
  const auto deadline = deadline_after(timeout);
  // The send is bounded by the same limit as the wait, from the same moment.
  const bool went =
      connected ? socket.send(query.bytes, deadline) : socket.send_to(to, query.bytes, deadline);
  if (!went) throw DnsError(timeout_message(timeout));

  // Sent once: no retry. The whole wait counts from the send, so a stream of
  // stray datagrams cannot stretch it.
  while (true) {
    const std::optional<UdpSocket::Received> got = socket.receive_into(buffer, deadline);
    if (!got) throw DnsError(timeout_message(timeout));
    const auto bytes = std::span<const std::uint8_t>(buffer).first(got->size);
    // Ignore datagrams from elsewhere, and replies with another ID: they may
    // answer an earlier query that timed out, or be spoofed (RFC 5452 4).
    if (!same_sender(to, got->from) || !carries_id(bytes, query.id)) continue;
    return {bytes, sent, deadline};
  }
}

// The reply over TCP after a truncated one (RFC 7766 5), read like any
// other; every failure on this leg says that it came after the truncation.
Reply retry_over_tcp(const Endpoint& to, const Prepared& query, const UdpReply& udp,
                     const QueryOptions& options) {
  try {
    const Bytes message = ask_over_tcp(to, query.bytes, query.id, udp.deadline, options.timeout);
    Reply reply;
    if (const Fault fault = parse_whole(message, reply, options.readable); fault != Fault::none)
      throw DnsError(std::string(fault_text(fault)));
    reply.transport = Transport::tcp;
    reply.elapsed = since(udp.sent);
    return reply;
  } catch (const DnsError& e) {
    throw DnsError(std::string(TRUNCATED_OVER_TCP) + e.what());
  }
}

// ask's question: RD set, an unconnected socket, no TCP. The accepted reply
// is read by `parse` into `out`; returns the time from the send until the
// reply was accepted.
template <class Out>
std::chrono::microseconds ask_into(std::string_view server, std::uint16_t port,
                                   std::string_view name, std::string_view rtype, double timeout,
                                   Out& out,
                                   Condition (*parse)(std::span<const std::uint8_t>, Out&)) {
  const Prepared query = prepare(name, rtype, true);
  const Endpoint to = endpoint_of(server, port);
  ReplyBuffer buffer;
  const UdpReply got = exchange_udp(to, query, timeout, false, buffer);
  const auto elapsed = since(got.sent);
  if (const Condition condition = parse(got.bytes, out); !condition.ok())
    throw DnsError(message_of(condition));
  return elapsed;
}

}  // namespace

Answer exchange(std::string_view server, std::uint16_t port, std::string_view name,
                std::string_view rtype, double timeout) {
  Answer answer;
  answer.elapsed = ask_into(server, port, name, rtype, timeout, answer.records, parse_answers);
  return answer;
}

std::vector<std::string> ask_texts(std::string_view server, std::uint16_t port,
                                   std::string_view name, std::string_view rtype, double timeout) {
  std::vector<std::string> texts;
  ask_into(server, port, name, rtype, timeout, texts, parse_answer_texts);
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
  ReplyBuffer buffer;
  const UdpReply got = exchange_udp(to, prepared, options.timeout, options.connected, buffer);
  const auto elapsed = since(got.sent);

  Reply reply;
  if (const Fault fault = parse_whole(got.bytes, reply, options.readable); fault != Fault::none)
    throw DnsError(std::string(fault_text(fault)));
  reply.elapsed = elapsed;
  if (reply.truncated && options.tcp_on_truncation)
    return retry_over_tcp(to, prepared, got, options);
  return reply;
}

}  // namespace quorcore::dnsq
