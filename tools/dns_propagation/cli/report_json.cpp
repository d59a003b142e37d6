#include "tools/dns_propagation/cli/report_json.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "quorcore/store.h"
#include "tools/dns_propagation/cli/measure_report.h"
#include "tools/dns_propagation/cli/transport.h"

namespace dns_propagation::cli {
namespace {

double tenths_of_ms(std::chrono::microseconds elapsed) {
  // Tenths of a millisecond: finer is noise.
  return std::round(static_cast<double>(elapsed.count()) / 100.0) / 10.0;
}

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json authority_json(const AuthorityView& view) {
  using nlohmann::ordered_json;
  ordered_json zones = ordered_json::array();
  for (const AuthorityZone& z : view.zones) {
    ordered_json servers = ordered_json::array();
    for (const AuthorityServer& s : z.servers) {
      const bool denied = s.answer && s.answer->kind == Target::Kind::no_such_domain;
      ordered_json item = ordered_json::object();
      item["name"] = s.name;
      item["ip"] = s.ip.empty() ? ordered_json(nullptr) : ordered_json(s.ip);
      item["serial"] = s.serial ? ordered_json(*s.serial) : ordered_json(nullptr);
      item["ok"] = s.answer && !denied;
      item["answers"] = s.answer ? s.answer->answers : std::vector<std::string>{};
      item["error"] = denied ? ordered_json("no such domain") : text_or_null(s.error);
      item["ms"] = tenths_of_ms(s.elapsed);
      servers.push_back(std::move(item));
    }
    ordered_json zone = ordered_json::object();
    zone["zone"] = z.zone;
    zone["name"] = z.name;
    zone["serial"] = z.serial ? ordered_json(*z.serial) : ordered_json(nullptr);
    zone["consistent"] = !z.servers_disagree;
    zone["servers"] = std::move(servers);
    zones.push_back(std::move(zone));
  }
  ordered_json doc = ordered_json::object();
  doc["answer"] = view.answer ? ordered_json(target_key(*view.answer)) : ordered_json(nullptr);
  doc["answers"] = view.answer ? ordered_json(view.answer->answers) : ordered_json(nullptr);
  doc["problem"] = text_or_null(view.problem);
  doc["zones"] = std::move(zones);
  doc["dnssec"] = view.dnssec ? dnssec_json(*view.dnssec) : ordered_json(nullptr);
  return doc;
}

}  // namespace

nlohmann::ordered_json to_json(const Run& run) {
  using nlohmann::ordered_json;
  ordered_json results = ordered_json::array();
  for (std::size_t i = 0; i < run.outcomes.size(); ++i) {
    const Outcome& outcome = run.outcomes[i];
    const ResolverResult& r = outcome.result;
    const std::optional<std::uint32_t> ttl = min_ttl(outcome);
    ordered_json item = ordered_json::object();
    item["name"] = r.name;
    item["ip"] = r.ip;
    item["ok"] = r.ok;
    item["answers"] = r.answers;
    item["error"] = r.error ? ordered_json(*r.error) : ordered_json(nullptr);
    item["min_ttl"] = ttl ? ordered_json(*ttl) : ordered_json(nullptr);
    // Tenths of a millisecond: finer is noise.
    item["ms"] = tenths_of_ms(outcome.asked.elapsed);
    const std::optional<std::uint32_t> left =
        i < run.freshness.expires_in.size() ? run.freshness.expires_in[i] : std::nullopt;
    item["expires_in"] = left ? ordered_json(*left) : ordered_json(nullptr);
    add_transport_members(item, outcome,
                          i < run.sources.size() ? run.sources[i] : Source::public_resolver);
    add_measure_members(item, outcome, run);
    results.push_back(std::move(item));
  }

  const Verdict& v = run.verdict;
  ordered_json groups = ordered_json::array();
  for (std::size_t g = 0; g < v.groups.size(); ++g) {
    const auto& [answer, names] = v.groups[g];
    ordered_json group = ordered_json::object();
    group["answer"] = answer;
    group["resolvers"] = names;
    const std::vector<bool>& current = run.freshness.group_current;
    group["current"] =
        g < current.size() ? ordered_json(static_cast<bool>(current[g])) : ordered_json(nullptr);
    groups.push_back(std::move(group));
  }
  const auto by = all_current_by(run.freshness, run.finished);

  ordered_json verdict = ordered_json::object();
  verdict["consistent"] = v.consistent;
  verdict["headline"] = v.headline;
  verdict["detail"] = v.detail;
  verdict["groups"] = std::move(groups);
  verdict["summary"] = v.summary;
  verdict["answered"] = v.answered.size();
  verdict["asked"] = run.outcomes.size();
  verdict["all_current_by"] = by ? ordered_json(rfc3339_utc(*by)) : ordered_json(nullptr);

  ordered_json doc = ordered_json::object();
  doc["domain"] = run.query.domain;
  doc["type"] = run.query.type;
  doc["results"] = std::move(results);
  doc["verdict"] = std::move(verdict);
  doc["expected"] = run.expected ? ordered_json(run.expected->answers) : ordered_json(nullptr);
  doc["authoritative"] = run.authority ? authority_json(*run.authority) : ordered_json(nullptr);
  return doc;
}

std::string json_document(const nlohmann::ordered_json& value) {
  return quorcore::write_json(value, "\n");
}

std::string one_line_json(const nlohmann::ordered_json& value) {
  // The writer escapes every line break inside a string, so each raw one is
  // layout, and so is the indentation that follows it.
  const std::string text = quorcore::write_json(value, "\n");
  std::string out;
  out.reserve(text.size());
  bool line_start = false;
  for (const char c : text) {
    if (c == '\n') {
      line_start = true;
    } else if (!(line_start && c == ' ')) {
      line_start = false;
      out += c;
    }
  }
  return out;
}

}  // namespace dns_propagation::cli
