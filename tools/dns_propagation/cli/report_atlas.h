// A run from many places as dnsprop reports it: the local roster's table
// ("From here"), the probes' table ("From N probes"), where the current
// answer comes from, and one verdict over both, each answer with the local
// resolvers that gave it and its probes counted by country; or the same as
// JSON, the local document with an "atlas" member.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/dns_propagation/atlas/fold.h"
#include "tools/dns_propagation/cli/report_text.h"

namespace dns_propagation::cli {

// One aligned line per probe resolver: "probe 1004", its country, its
// network ("AS3320"), the resolver it asked, the answers (or the error),
// "ttl N", the probe's round trip and, for a stale one, its cache time left
// counted from when it answered.
std::vector<std::string> probe_table_lines(const atlas::Probed& probed, const Style& style);

// The verdict over every vantage point: the headline, whether an agreed
// answer is current, each answer (largest first) marked current or stale
// with "here: NAMES" and "37 probes: DE 12, US 9, …", the prediction line,
// and how many answered here and among the probes.
std::vector<std::string> probed_verdict_lines(const atlas::Probed& probed, const Style& style,
                                              std::string_view local_time);

// The whole report: "From here:" and the local table (without
// --atlas-only), "From N probes (RIPE Atlas measurement ID):" and the
// probes' table, a line when the measurement had not finished within
// `waited` seconds, the authority lines, and the verdict.
std::vector<std::string> probed_lines(const atlas::Probed& probed, const Style& style,
                                      std::string_view local_time, int waited);

// The JSON document: the local run's members (results: the local roster's
// alone), "verdict" over every vantage point (each group with "probes" and
// "countries" besides), and "atlas": {"vantage": "atlas", "measurement",
// "status", "finished", "probes_requested", "probes_reported",
// "probes_answered", "results": [{"vantage", "probe", "name", "country",
// "asn", "resolver", "ok", "answers", "ttls", "min_ttl", "rt", "error",
// "expires_in", "answered_at"}, ...]}.
nlohmann::ordered_json probed_json(const atlas::Probed& probed);

}  // namespace dns_propagation::cli
