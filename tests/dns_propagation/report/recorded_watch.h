// A watch recorded as dnsprop records it, on a clock the test moves: each
// round a lookup judged against what the authoritative servers said then,
// finished at the clock's moment, and added to a Recording.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/dns_propagation/cli/fixtures.h"
#include "tools/dns_propagation/report/recording.h"

namespace report_test {

using dns_propagation::report::Moment;
using dns_propagation::report::Recording;
using namespace std::chrono_literals;

// 2024-02-01T12:00:00.250Z: lookups end a little after the second.
inline const std::chrono::system_clock::time_point T0 =
    std::chrono::sys_days(std::chrono::year(2024) / 2 / 1) + 12h + 250ms;

inline Moment at(std::chrono::milliseconds since_t0) {
  return std::chrono::floor<std::chrono::milliseconds>(T0) + since_t0;
}

inline const std::vector<std::string> OLD = {"192.0.2.1"};
inline const std::vector<std::string> NEW = {"192.0.2.10", "192.0.2.9"};

// The zone's two servers, both giving `answers`.
inline dns_propagation::AuthorityView servers_say(const std::vector<std::string>& answers) {
  dns_propagation::AuthorityZone zone;
  zone.zone = zone.name = "propagation.test";
  for (const auto& [name, ip] : {std::pair{"ns1.propagation.test", "192.0.2.53"},
                                 std::pair{"ns2.propagation.test", "192.0.2.54"}}) {
    dns_propagation::AuthorityServer server;
    server.name = name;
    server.ip = ip;
    server.serial = answers == OLD ? 2024010101u : 2024020101u;
    server.answer = dns_propagation::records_target(answers);
    zone.servers.push_back(server);
  }
  zone.answer = dns_propagation::records_target(answers);
  zone.serial = answers == OLD ? 2024010101u : 2024020101u;
  dns_propagation::AuthorityView view;
  view.answer = zone.answer;
  view.zones = {zone};
  return view;
}

struct RecordedWatch {
  std::chrono::system_clock::time_point now = T0;
  std::chrono::seconds every{5};
  Recording recording{5, true, {}};

  // One lookup of `place`'s domain; the clock then moves on to the next.
  // Without `servers` the current answer is not known.
  void round(std::vector<dns_propagation::ResolverResult> results,
             std::vector<dnsprop_test::Timing> timings,
             std::optional<dns_propagation::AuthorityView> servers, std::size_t place = 0,
             std::string domain = "propagation.test") {
    dns_propagation::Run run =
        dnsprop_test::make_run(std::move(results), std::move(timings), std::move(domain));
    run.authority = std::move(servers);
    dns_propagation::judge_run(run);
    run.finished = now;
    dns_propagation::report::record(recording, place, run);
    now += every;
  }
};

}  // namespace report_test
