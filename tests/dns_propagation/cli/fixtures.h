// Hand-made lookups for the formatting and watch tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tools/dns_propagation/cli/run.h"
#include "tools/dns_propagation/verdict.h"

namespace dnsprop_test {

using dns_propagation::ResolverResult;
using Lookup = dns_propagation::cli::Run;
using dns_propagation::cli::Timing;

inline ResolverResult answered(std::string name, std::string ip, std::vector<std::string> answers) {
  return {std::move(name), std::move(ip), true, std::move(answers), std::nullopt};
}

inline ResolverResult failed(std::string name, std::string ip, std::string error) {
  return {std::move(name), std::move(ip), false, {}, std::move(error)};
}

inline Timing timing(std::optional<std::uint32_t> ttl, long long microseconds) {
  return {ttl, std::chrono::microseconds(microseconds)};
}

inline Lookup make_run(std::vector<ResolverResult> results, std::vector<Timing> timings,
                       std::string domain = "propagation.test", std::string type = "A") {
  Lookup run;
  run.query = {std::move(domain), std::move(type)};
  run.verdict = dns_propagation::judge(results);
  run.results = std::move(results);
  run.timings = std::move(timings);
  return run;
}

}  // namespace dnsprop_test
