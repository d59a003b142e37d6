#include "tools/dns_propagation/cli/transport.h"

namespace dns_propagation::cli {

quorcore::dnsq::QueryOptions question_options(const AskChoice& choice,
                                              const MeasureChoice& measure) {
  quorcore::dnsq::QueryOptions options;
  options.edns = edns_question(measure);
  // RFC 6840 5.7: AD in the question asks a validating resolver to say
  // whether it validated.
  options.authentic_data = measure.edns;
  options.timeout = choice.timeout;
  options.connected = true;
  options.tcp_on_truncation = choice.tcp;
  options.tcp_only = choice.tcp_only;
  // For a reader: SRV as priority, weight, port and target.
  options.readable = true;
  return options;
}

std::string_view transport_name(quorcore::dnsq::Transport transport) {
  return transport == quorcore::dnsq::Transport::tcp ? "tcp" : "udp";
}

std::string_view transport_cell(const Outcome& outcome) {
  const bool tcp =
      outcome.asked.reply && outcome.asked.reply->transport == quorcore::dnsq::Transport::tcp;
  return tcp ? "TCP" : "";
}

void add_transport_members(nlohmann::ordered_json& item, const Outcome& outcome, Source source) {
  item["transport"] = outcome.asked.reply
                          ? nlohmann::ordered_json(transport_name(outcome.asked.reply->transport))
                          : nlohmann::ordered_json(nullptr);
  item["source"] = source_name(source);
}

}  // namespace dns_propagation::cli
