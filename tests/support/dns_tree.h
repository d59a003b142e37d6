// A tree of zones scripted by hand, for the authoritative view's tests:
// each zone has its servers (names and addresses) and its records, and each
// server answers as an authoritative server does, RD or not: with AA for a
// name in the deepest zone it serves, a referral (NS and glue from the
// parent's own records) for a name below a cut, REFUSED for a name outside
// its zones. A server may serve a copy of a zone of its own (an old serial,
// an old provider's data), or be dead. Resolvers, by address, answer RD-set
// questions through a function of the test's and RD-clear NS questions from
// the NS sets they are said to hold.
//
// It answers on the virtual engine's clock (answer) or as a QueryFn for the
// threaded engine (query); every question is recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/virtual_engine.h"
#include "tools/dns_propagation/asking.h"

namespace test_support {

using quorcore::dnsq::Reply;
using quorcore::dnsq::ResourceRecord;

inline constexpr std::uint16_t T_A = 1, T_NS = 2, T_CNAME = 5, T_SOA = 6, T_TXT = 16, T_AAAA = 28,
                               T_DS = 43;

ResourceRecord record(std::string owner, std::uint16_t type, std::string text,
                      std::uint32_t ttl = 20);

class DnsTree {
 public:
  struct Server {
    std::string name, ip;
  };
  struct Question {
    std::string server, name, type;
    bool rd = false;
  };

  // A zone with its servers and records (its SOA and NS records are made
  // from the servers and `serial`; glue for servers named inside it too).
  // The parent's delegation (NS, and glue where the name lies in the
  // parent) is added to the parent's records when the parent exists.
  void zone(const std::string& name, std::vector<Server> servers,
            std::vector<ResourceRecord> records, std::uint32_t serial = 2024020101);
  // The delegation of `child` in `parent` without the child's own data
  // changing: for a provider move, or glueless delegations. Replaces the
  // NS records the parent holds for it; without `glue`, the parent's
  // addresses of those servers go too.
  void delegate(const std::string& parent, const std::string& child,
                const std::vector<Server>& servers, bool glue = true);
  // `ip` serves its own copy of `zone`: these records and this serial.
  void copy(const std::string& ip, const std::string& zone, std::vector<ResourceRecord> records,
            std::uint32_t serial);
  // `ip` also serves `zone` as it is (an old provider keeps a zone).
  void also_serve(const std::string& ip, const std::string& zone);
  // `ip` answers nothing but this failure ("Connection refused", "no answer
  // within 4s"); or this response code.
  void dead(const std::string& ip, std::string message);
  void refuse(const std::string& ip);

  // Resolvers: RD set goes to `recursive` (REFUSED without it); RD clear
  // NS questions are answered from `held`, by resolver and zone.
  std::function<Reply(const Question&)> recursive;
  std::map<std::string, std::map<std::string, std::vector<ResourceRecord>>>
      held;  // resolver -> zone
  void hold(const std::string& resolver, const std::string& zone,
            const std::vector<std::string>& ns, std::uint32_t ttl_left);
  std::vector<std::string> resolvers;  // addresses answered as resolvers

  // What a server says; throws DnsError for a dead one.
  Reply reply(const Question& q) const;
  Asked answer(const VirtualEngine::Sent& sent);
  dns_propagation::QueryFn query();

  std::vector<Question> asked() const;
  std::size_t asked_of(std::string_view server) const;

 private:
  struct Zone {
    std::string name;
    std::uint32_t serial = 0;
    std::vector<ResourceRecord> records;
  };
  const Zone* zone_at(const std::string& ip, const std::string& qname) const;
  Reply from_zone(const Zone& z, const Question& q) const;

  std::map<std::string, Zone> zones_;                           // by name
  std::map<std::string, std::vector<std::string>> serves_;      // ip -> zones
  std::map<std::pair<std::string, std::string>, Zone> copies_;  // (ip, zone)
  std::map<std::string, std::string> dead_;
  std::map<std::string, bool> refusing_;
  mutable std::mutex mutex_;
  mutable std::vector<Question> asked_;
};

}  // namespace test_support
