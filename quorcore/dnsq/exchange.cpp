#include "quorcore/dnsq/exchange.h"

#include <utility>

#include "quorcore/dnsq/message.h"
#include "quorcore/dnsq/random_id.h"

namespace quorcore::dnsq {
namespace detail {
namespace {

// ask's question: the reply that `query` accepted, unless failure_of fails
// it (TC first, then the RCODE).
Reply ask_reply(std::string_view server, std::uint16_t port, std::string_view name,
                std::string_view rtype, double timeout) {
  Reply reply = query(server, name, rtype, ask_options(port, timeout));
  if (const std::optional<std::string> failure = failure_of(reply)) throw DnsError(*failure);
  return reply;
}

}  // namespace

Prepared prepare(std::string_view name, std::string_view rtype, const QueryOptions& options) {
  const std::uint16_t qtype = type_number(rtype);
  const std::uint16_t id = random_id();
  return {build_query(name, qtype, id, options), id};
}

QueryOptions ask_options(std::uint16_t port, double timeout) {
  QueryOptions options;
  options.timeout = timeout;
  options.recursion_desired = true;
  // Unconnected, so an ICMP port-unreachable does not cut the wait short: a
  // resolver that is down looks the same as one that is slow.
  options.connected = false;
  options.tcp_on_truncation = false;
  options.readable = false;
  // The plain query of RFC 1035: no OPT record, AD clear, class IN.
  options.edns.reset();
  options.authentic_data = false;
  options.port = port;
  return options;
}

Answer exchange(std::string_view server, std::uint16_t port, std::string_view name,
                std::string_view rtype, double timeout) {
  Reply reply = ask_reply(server, port, name, rtype, timeout);
  Answer answer;
  answer.records.reserve(reply.answers.size());
  for (ResourceRecord& r : reply.answers) answer.records.push_back({std::move(r.text), r.ttl});
  answer.elapsed = reply.elapsed;
  return answer;
}

std::vector<std::string> ask_texts(std::string_view server, std::uint16_t port,
                                   std::string_view name, std::string_view rtype, double timeout) {
  Reply reply = ask_reply(server, port, name, rtype, timeout);
  std::vector<std::string> texts;
  texts.reserve(reply.answers.size());
  for (ResourceRecord& r : reply.answers) texts.push_back(std::move(r.text));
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
