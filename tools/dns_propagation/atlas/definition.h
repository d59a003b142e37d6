// The one-off DNS measurement dnsprop asks RIPE Atlas for: the run's own
// question (its name and type, class IN, RD set, over UDP) put by each
// probe to its own resolvers (use_probe_resolver), on a selection of probes
// by area, country or network; and what it costs.
//
// The request body follows the API's measurement creation (POST
// /api/v2/measurements/: "definitions", "probes", "is_oneoff";
// atlas.ripe.net/docs/apis/rest-api-manual/measurements/creating-measurements/).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/dns_propagation/job.h"

namespace dns_propagation::atlas {

// Probes one selection asks for: every probe of an area ("WW" and the
// API's five regions), of a country (ISO 3166-1 alpha-2) or of an
// autonomous system.
struct ProbeSelection {
  enum class Kind { area, country, asn };
  Kind kind = Kind::area;
  std::string value;  // "WW", "North-East"; "DE"; "64500"
  int requested = 0;

  friend bool operator==(const ProbeSelection&, const ProbeSelection&) = default;
};

// The API's areas, as it spells them.
inline constexpr std::string_view AREAS[] = {
    "WW", "West", "North-Central", "South-Central", "North-East", "South-East"};

inline constexpr int DEFAULT_PROBES = 50;
// The API takes at most this many probes for one measurement.
inline constexpr int MAX_PROBES = 1000;

// What --from names: an area in any case ("ww", "north-east"), two letters
// for a country ("de", upper-cased), or "AS" and a number from 1 to
// 4294967295 ("AS64500", any case). No value for anything else.
std::optional<ProbeSelection> parse_selection(std::string_view text);

// `probes` shared out among `from` (WW alone when empty): as evenly as
// they go, the first selections taking one more each until the remainder
// is spent. Selections that would get none are dropped.
std::vector<ProbeSelection> share_probes(std::vector<ProbeSelection> from, int probes);

// "WW", "DE", "AS64500": a selection as --from writes it.
std::string selection_text(const ProbeSelection& selection);

// How the run's question goes out from the probes.
struct QuestionOnProbe {
  double timeout = ASK_TIMEOUT;  // seconds, as --timeout gives them
  bool tcp = false;              // UDP: the run asks over UDP first, and so does the probe
};

// The DNS definition of one measurement for `query`: the single place where
// the probes' question is set, so an option of the run's own questions
// (EDNS, NSID, DO) is added here beside it.
nlohmann::ordered_json dns_definition(const Query& query, const QuestionOnProbe& question);

// The whole creation request: the definition, the probe selections and
// is_oneoff.
nlohmann::ordered_json measurement_request(const Query& query, const QuestionOnProbe& question,
                                           const std::vector<ProbeSelection>& probes);

// What a measurement costs in RIPE Atlas credits, by the documented rules:
// a DNS result costs 10 credits over UDP and 20 over TCP, and a one-off
// measurement's results cost twice that
// (atlas.ripe.net/docs/getting-started/credits, "Measurement Cost Model").
// With use_probe_resolver a probe may give one result per resolver; the
// cost counts one per probe, as the API charges it.
struct Cost {
  double per_result = 0;
  int results = 0;  // the probes asked for
  double total = 0;
  bool from_api = false;  // per_result is the API's own credits_per_result
};
Cost documented_cost(int probes, bool tcp, bool one_off = true);

// The cost as the line before waiting shows it: "at most 1000 credits (50
// probes × 20 credits a result)", "(the API's figure)" after it when it is.
std::string cost_text(const Cost& cost);

}  // namespace dns_propagation::atlas
