/*
 * Turns a choice of probes and a DNS question into the JSON that asks for a one-off measurement,
 * and works out what it costs in credits. parse_selection() reads one area, country or network,
 * and share_probes() divides the number of probes among the selections. measurement_request()
 * writes these out beside the definition from dns_definition(), so the selections must have their
 * shares by then. The cost functions stand apart from the request and need only the number of
 * probes and the kind of measurement.
 */
#include "tools/dns_propagation/atlas/definition.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace dns_propagation::atlas {
namespace {

bool same_letters(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string number_text(double value) {
  char text[32];
  // Whole numbers lose their decimals, so 20 prints as "20" and 12.5 as "12.5".
  if (value == std::floor(value) && std::fabs(value) < 1e15)
    std::snprintf(text, sizeof text, "%.0f", value);
  else
    std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

// Areas are tried first, since a two-letter area would otherwise be taken for a country. The
// result carries the spelling from AREAS, not the user's, and a `requested` of 0 until
// share_probes() sets it.
std::optional<ProbeSelection> parse_selection(std::string_view text) {
  for (const std::string_view area : AREAS)
    if (same_letters(text, area))
      return ProbeSelection{ProbeSelection::Kind::area, std::string(area), 0};
  // Only the form is checked, so any two letters pass. "AS" alone is read as a country too,
  // because the network form below needs something after it.
  if (text.size() == 2 && std::isalpha(static_cast<unsigned char>(text[0])) != 0 &&
      std::isalpha(static_cast<unsigned char>(text[1])) != 0) {
    std::string cc(text);
    for (char& c : cc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ProbeSelection{ProbeSelection::Kind::country, cc, 0};
  }
  if (text.size() > 2 && same_letters(text.substr(0, 2), "AS")) {
    const std::string_view digits = text.substr(2);
    // Ten digits are enough for 4294967295, the largest 32-bit number, and cannot overflow the
    // 64-bit variable: 9999999999 is parsed and then refused by the range check.
    if (digits.empty() || digits.size() > 10 || digits.front() == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    std::uint64_t asn = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), asn);
    if (asn == 0 || asn > 4294967295u) return std::nullopt;
    return ProbeSelection{ProbeSelection::Kind::asn, std::to_string(asn), 0};
  }
  return std::nullopt;
}

std::vector<ProbeSelection> share_probes(std::vector<ProbeSelection> from, int probes) {
  // With no selection, the area WW gets all the probes; this also keeps n above zero for the
  // division.
  if (from.empty()) from.push_back({ProbeSelection::Kind::area, "WW", 0});
  const int n = static_cast<int>(from.size());
  std::vector<ProbeSelection> out;
  for (int i = 0; i < n; ++i) {
    ProbeSelection s = from[static_cast<std::size_t>(i)];
    // The first selections take the remainder: 10 probes over three become 4, 3 and 3. Two probes
    // over three become 1, 1 and 0, and the selection with none is left out.
    s.requested = probes / n + (i < probes % n ? 1 : 0);
    if (s.requested > 0) out.push_back(std::move(s));
  }
  return out;
}

std::string selection_text(const ProbeSelection& selection) {
  // parse_selection() stores a network's digits alone, so the prefix is put back here: "as64500"
  // is shown as "AS64500".
  return selection.kind == ProbeSelection::Kind::asn ? "AS" + selection.value : selection.value;
}

// question.timeout is in seconds: 2.5 becomes 2500 ms, while 0.05 is raised to 100 ms and 60
// lowered to 30000 ms.
nlohmann::ordered_json dns_definition(const Query& query, const QuestionOnProbe& question) {
  nlohmann::ordered_json d = nlohmann::ordered_json::object();
  d["type"] = "dns";
  d["af"] = 4;
  d["description"] = "dnsprop " + query.domain + " " + query.type;
  d["query_class"] = "IN";
  d["query_type"] = query.type;
  d["query_argument"] = query.domain;
  // Each probe asks the resolvers it was given by its own network, the
  // ones its users' lookups go to.
  d["use_probe_resolver"] = true;
  // Sets the recursion desired bit; without it a resolver may answer from what it already has
  // instead of looking the name up.
  d["set_rd_bit"] = true;
  d["protocol"] = question.tcp ? "TCP" : "UDP";
  // The probe's own limit, in milliseconds, within what the API takes.
  d["timeout"] = std::clamp(static_cast<int>(std::lround(question.timeout * 1000.0)), 100, 30000);
  // The raw reply, which dnsprop reads with its own parser.
  d["include_abuf"] = true;
  d["include_qbuf"] = false;
  return d;
}

nlohmann::ordered_json measurement_request(const Query& query, const QuestionOnProbe& question,
                                           const std::vector<ProbeSelection>& probes) {
  nlohmann::ordered_json request = nlohmann::ordered_json::object();
  // array() keeps the single definition wrapped in a list.
  request["definitions"] = nlohmann::ordered_json::array({dns_definition(query, question)});
  nlohmann::ordered_json selections = nlohmann::ordered_json::array();
  for (const ProbeSelection& s : probes) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["type"] = s.kind == ProbeSelection::Kind::area      ? "area"
                   : s.kind == ProbeSelection::Kind::country ? "country"
                                                             : "asn";
    // A network goes out as a JSON number, the other kinds as strings. std::stoull throws on text
    // without leading digits, so the value must be in the form parse_selection() gives.
    if (s.kind == ProbeSelection::Kind::asn)
      item["value"] = std::stoull(s.value);
    else
      item["value"] = s.value;
    item["requested"] = s.requested;
    selections.push_back(std::move(item));
  }
  request["probes"] = std::move(selections);
  request["is_oneoff"] = true;
  return request;
}

Cost documented_cost(int probes, bool tcp, bool one_off) {
  Cost cost;
  // TCP doubles the price of a result and a one-off doubles it again: 50 probes over TCP in a
  // one-off cost 40 each, 2000 in all. One result per probe is assumed.
  cost.per_result = (tcp ? 20.0 : 10.0) * (one_off ? 2.0 : 1.0);
  cost.results = probes;
  cost.total = cost.per_result * probes;
  return cost;
}

// For 50 probes over UDP in a one-off this reads "at most 1000 credits (50 probes × 20 credits a
// result)"; a cost marked from_api names its source before the closing parenthesis.
std::string cost_text(const Cost& cost) {
  return "at most " + number_text(cost.total) + " credits (" + std::to_string(cost.results) +
         (cost.results == 1 ? " probe" : " probes") + " \u00d7 " + number_text(cost.per_result) +
         " credits a result" + (cost.from_api ? ", the API's figure)" : ")");
}

}  // namespace dns_propagation::atlas
