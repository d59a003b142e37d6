// An engine for the scheduler's tests on a clock moved by hand: each
// question comes to an end a set time after it went (by the name asked, or
// else by the server, or else the engine's latency), or at its own time
// limit with "no answer within Ns" when that comes first, as the client's
// would; waiting moves the clock instead of sleeping. It records every
// question and how many were under way at once. It can also play a process
// short of descriptors: a question started while as many are under way as
// there are descriptors fails at once with Cause::no_descriptor, as the
// client's Exchanges fails it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/dns_propagation/asking.h"

namespace test_support {

using dns_propagation::Asked;
using dns_propagation::Purpose;
using dns_propagation::SteadyClock;

class VirtualEngine : public dns_propagation::Engine {
 public:
  // Where the clock starts: any fixed moment, far from the epoch.
  static constexpr SteadyClock::time_point START = SteadyClock::time_point(std::chrono::hours(1));

  struct Sent {
    SteadyClock::time_point at;
    Purpose purpose = Purpose::lookup;
    std::string server, name, type;
    quorcore::dnsq::QueryOptions options;
  };
  // What a question comes to; by default a reply with one A record,
  // 192.0.2.1, TTL 60, owned by the name asked.
  using Answer = std::function<Asked(const Sent&)>;

  explicit VirtualEngine(SteadyClock::duration latency = std::chrono::milliseconds(1))
      : latency_(latency) {}

  SteadyClock::time_point clock = START;                    // moved by collect
  std::map<std::string, SteadyClock::duration> latency_of;  // by name asked, or by server
  Answer answer;
  std::vector<Sent> sent;
  std::size_t most_in_flight = 0;
  std::size_t most_names = 0;                   // names with a question out, at most
  std::map<std::string, std::size_t> asked_of;  // questions per server
  // How many questions may be under way; none refused while unset. Asked
  // at each start, so that a test can free descriptors as the clock moves.
  std::function<std::size_t()> descriptors;
  std::size_t refused = 0;  // questions failed for want of one (not in `sent`)

  std::size_t start(Purpose purpose, std::string_view server, std::string_view name,
                    std::string_view rtype, const quorcore::dnsq::QueryOptions& options) override;
  void collect(SteadyClock::time_point until, std::vector<Asked>& out) override;
  SteadyClock::time_point now() const override { return clock; }

 private:
  SteadyClock::duration latency_;
  struct Due {
    std::size_t id, sent;
    bool timed_out;
  };
  std::multimap<SteadyClock::time_point, Due> due_;
  std::map<std::string, std::size_t> out_;  // by name
  std::vector<Asked> refused_now_;          // given back by the next collect, at once
  std::size_t next_id_ = 1;
};

}  // namespace test_support
