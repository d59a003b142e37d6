// ask and its kin over `query`, with the server's port as a parameter so
// that tests run the whole path against a fake server on an ephemeral
// loopback port. The public `ask` and `ask_records` always use port 53.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"

namespace quorcore::dnsq::detail {

inline constexpr std::uint16_t DNS_PORT = 53;

// A query ready to go: its bytes and the ID a reply must carry.
struct Prepared {
  Bytes bytes;
  std::uint16_t id = 0;
};

// The type is looked up first and the name encoded next, so nothing is sent
// for either mistake; the ID is fresh for every query (RFC 5452 9.2). The
// query is shaped as build_query shapes it from `options` (the root zone by
// its own name with `options.root_by_name`). Throws DnsError
// as type_number and _encode_name do.
Prepared prepare(std::string_view name, std::string_view rtype, const QueryOptions& options);

// How `ask` asks: RD set, an unconnected socket, no TCP, ask's texts.
QueryOptions ask_options(std::uint16_t port, double timeout);

// `ask_records` against `server`:`port`: `query` with ask_options, and a
// reply that failure_of fails thrown as DnsError.
Answer exchange(std::string_view server, std::uint16_t port, std::string_view name,
                std::string_view rtype, double timeout);

// The texts of `exchange`, as `ask` gives them.
std::vector<std::string> ask_texts(std::string_view server, std::uint16_t port,
                                   std::string_view name, std::string_view rtype, double timeout);

// What `ask_any` calls for each server; `ask` itself by default.
using AskFn = std::function<std::vector<std::string>(std::string_view server, std::string_view name,
                                                     std::string_view rtype, double timeout)>;

// An AskFn that runs the exchange against `port` instead of 53.
AskFn ask_on_port(std::uint16_t port);

std::vector<std::string> ask_any(std::string_view name, std::string_view rtype,
                                 const std::vector<std::string>& servers, double timeout,
                                 const AskFn& ask_one);

// spf_of and dmarc_of over `ask_any` with its default servers and time limit,
// asking each through `ask_one`.
std::optional<std::string> spf_of(std::string_view name, const AskFn& ask_one);
std::optional<std::string> dmarc_of(std::string_view name, const AskFn& ask_one);

}  // namespace quorcore::dnsq::detail
