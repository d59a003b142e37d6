#include "quorcore/dnsq/exchange.h"

#include <array>
#include <chrono>
#include <optional>

#include "quorcore/dnsq/message.h"
#include "quorcore/dnsq/random_id.h"
#include "quorcore/dnsq/udp_socket.h"

namespace quorcore::dnsq {
namespace detail {
namespace {

std::chrono::microseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

// Room for one reply: the largest datagram kept. Left uninitialised, since
// only the bytes a datagram fills are ever read.
using ReplyBuffer = std::array<std::uint8_t, UdpSocket::MAX_DATAGRAM>;

// The accepted UDP reply, and when the query went.
struct UdpReply {
  std::span<const std::uint8_t> bytes;  // inside the caller's buffer
  Clock::time_point sent;
};

// ask's exchange: one query over an unconnected UDP socket and the wait for
// its reply. Unconnected, so an ICMP port-unreachable does not cut the wait
// short: a resolver that is down looks the same as one that is slow.
UdpReply exchange_udp(const Endpoint& to, const Prepared& query, double timeout,
                      ReplyBuffer& buffer) {
  UdpSocket socket(to.family);
  const auto sent = Clock::now();
  const auto deadline = deadline_after(timeout);
  // The send is bounded by the same limit as the wait, from the same moment.
  if (!socket.send_to(to, query.bytes, deadline)) throw DnsError(timeout_message(timeout));

  // Sent once: no retry. The whole wait counts from the send, so a stream of
  // stray datagrams cannot stretch it.
  while (true) {
    const std::optional<UdpSocket::Received> got = socket.receive_into(buffer, deadline);
    if (!got) throw DnsError(timeout_message(timeout));
    const auto bytes = std::span<const std::uint8_t>(buffer).first(got->size);
    // Ignore datagrams from elsewhere, and replies with another ID: they may
    // answer an earlier query that timed out, or be spoofed (RFC 5452 4).
    if (!same_sender(to, got->from) || !carries_id(bytes, query.id)) continue;
    return {bytes, sent};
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
  const UdpReply got = exchange_udp(to, query, timeout, buffer);
  const auto elapsed = since(got.sent);
  if (const Condition condition = parse(got.bytes, out); !condition.ok())
    throw DnsError(message_of(condition));
  return elapsed;
}

}  // namespace

Prepared prepare(std::string_view name, std::string_view rtype, bool recursion_desired, bool root) {
  const std::uint16_t qtype = type_number(rtype);
  const std::uint16_t id = random_id();
  if (root && name == ".") return {build_root_query(qtype, id, recursion_desired), id};
  return {build_query(name, qtype, id, recursion_desired), id};
}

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
  // One question through the engine that asks many at once, so that both
  // take exactly the same path.
  Exchanges one;
  one.start(server, name, rtype, options);
  while (true) {
    for (Exchanges::Done& done : one.wait(Exchanges::Clock::time_point::max())) {
      if (done.reply) return std::move(*done.reply);
      throw DnsError(done.error);
    }
  }
}

}  // namespace quorcore::dnsq
