/*
 * Builds the JSON document of a run and turns JSON values into text. to_json writes one item per
 * outcome and then adds the verdict, the expected answer and the authority view; verdict_json
 * stands apart so that a caller can put the verdict of another run into a document. Lists that go
 * with the outcomes or groups by index may be shorter than them, and a missing entry becomes null
 * or a default. ordered_json keeps members in the order they are assigned, so moving an assignment
 * changes the output.
 */
#include "tools/dns_propagation/cli/report_json.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "quorcore/store.h"
#include "tools/dns_propagation/cli/measure_report.h"
#include "tools/dns_propagation/cli/transport.h"
#include "tools/dns_propagation/failure_code.h"
#include "tools/dns_propagation/roster/resolvers.h"

namespace dns_propagation::cli {
namespace {

// For example 1,250 microseconds give 12.5, which rounds to 13 and comes out as 1.3.
double tenths_of_ms(std::chrono::microseconds elapsed) {
  // Tenths of a millisecond: finer is noise.
  return std::round(static_cast<double>(elapsed.count()) / 100.0) / 10.0;
}

// Only a missing text becomes null; one that is present but empty stays an empty string.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// Null when there is no entry or no reason at i. Any reason other than an old delegation is
// written as "cached".
nlohmann::ordered_json reason_json(const std::vector<std::optional<StaleReason>>& reasons,
                                   std::size_t i) {
  if (i >= reasons.size() || !reasons[i]) return nullptr;
  return *reasons[i] == StaleReason::old_delegation ? "old delegation" : "cached";
}

nlohmann::ordered_json ns_json(const std::optional<NsSet>& set) {
  if (!set) return nullptr;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["names"] = set->names;
  // The names can be known without a TTL, so the TTL can be null inside a set that is not.
  out["ttl"] = set->ttl ? nlohmann::ordered_json(ttl_seconds(*set->ttl)) : nullptr;
  return out;
}

// The records of a reply's answer section, in reply order.
nlohmann::ordered_json records_json(const Outcome& outcome) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  // Depends on the reply and not on whether the lookup succeeded: a failed lookup that got a reply
  // still lists its records. Without a reply the list is empty, not null.
  if (!outcome.asked.reply) return out;
  for (const quorcore::dnsq::ResourceRecord& r : outcome.asked.reply->answers) {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["name"] = r.owner;
    record["type"] = quorcore::dnsq::type_text(r.type);
    record["ttl"] = ttl_seconds(r.ttl);
    record["data"] = r.text;
    out.push_back(std::move(record));
  }
  return out;
}

// The delegated servers of an older serial than their zone's latest.
nlohmann::ordered_json lagging_json(const AuthorityView& view) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const AuthorityZone& z : view.zones)
    for (const AuthorityServer& s : z.servers) {
      // A server is listed only when both serials are known and the zone's is the later one: zone
      // 2024010102 lists a server at 2024010101 but not one at 2024010102. Servers outside the
      // delegation are left out here, though authority_json still shows them.
      if (!s.delegated || !s.serial || !z.serial || !serial_after(*z.serial, *s.serial)) continue;
      nlohmann::ordered_json item = nlohmann::ordered_json::object();
      item["zone"] = z.zone;
      item["name"] = s.name;
      item["ip"] = s.ip;
      item["serial"] = *s.serial;
      out.push_back(std::move(item));
    }
  return out;
}

nlohmann::ordered_json authority_json(const AuthorityView& view) {
  using nlohmann::ordered_json;
  ordered_json zones = ordered_json::array();
  for (const AuthorityZone& z : view.zones) {
    ordered_json servers = ordered_json::array();
    for (const AuthorityServer& s : z.servers) {
      // A server that says the name does not exist has given an answer, but it is reported as not
      // ok with that statement as its error. s.error is used for the other servers.
      const bool denied = s.answer && s.answer->kind == Target::Kind::no_such_domain;
      ordered_json item = ordered_json::object();
      item["name"] = s.name;
      item["ip"] = s.ip.empty() ? ordered_json(nullptr) : ordered_json(s.ip);
      item["serial"] = s.serial ? ordered_json(*s.serial) : ordered_json(nullptr);
      item["ok"] = s.answer && !denied;
      item["answers"] = s.answer ? s.answer->answers : std::vector<std::string>{};
      item["error"] = denied ? ordered_json("no such domain") : text_or_null(s.error);
      item["ms"] = tenths_of_ms(s.elapsed);
      item["delegated"] = s.delegated;
      item["asked"] = s.asked;
      servers.push_back(std::move(item));
    }
    ordered_json zone = ordered_json::object();
    zone["zone"] = z.zone;
    zone["name"] = z.name;
    zone["serial"] = z.serial ? ordered_json(*z.serial) : ordered_json(nullptr);
    // The flag is turned round: the zone records disagreement, the document agreement.
    zone["consistent"] = !z.servers_disagree;
    zone["parent"] = text_or_null(z.parent);
    zone["delegated_ns"] = ns_json(z.delegated_ns);
    zone["own_ns"] = ns_json(z.own_ns);
    zone["servers"] = std::move(servers);
    zones.push_back(std::move(zone));
  }
  ordered_json doc = ordered_json::object();
  doc["found_by"] = view.found_by == FoundBy::root ? "root" : "resolvers";
  // "answer" is the whole answer as a single key, "answers" the same as a list; both are null when
  // the authoritative side has none.
  doc["answer"] = view.answer ? ordered_json(target_key(*view.answer)) : ordered_json(nullptr);
  doc["answers"] = view.answer ? ordered_json(view.answer->answers) : ordered_json(nullptr);
  doc["problem"] = text_or_null(view.problem);
  doc["lagging"] = lagging_json(view);
  doc["zones"] = std::move(zones);
  doc["dnssec"] = view.dnssec ? dnssec_json(*view.dnssec) : ordered_json(nullptr);
  return doc;
}

}  // namespace

// Reads groups and freshness from the same run, because group_current and group_reason are matched
// to v.groups by index.
nlohmann::ordered_json verdict_json(const Run& run) {
  using nlohmann::ordered_json;
  const Verdict& v = run.verdict;
  ordered_json groups = ordered_json::array();
  for (std::size_t g = 0; g < v.groups.size(); ++g) {
    const auto& [answer, names] = v.groups[g];
    ordered_json group = ordered_json::object();
    group["answer"] = answer;
    group["resolvers"] = names;
    const std::vector<bool>& current = run.freshness.group_current;
    // Null, not false, when there is no entry, so that "not known" differs from "stale". The cast
    // gives a real bool, as an element of vector<bool> can be a proxy object.
    group["current"] =
        g < current.size() ? ordered_json(static_cast<bool>(current[g])) : ordered_json(nullptr);
    group["stale_reason"] = reason_json(run.freshness.group_reason, g);
    groups.push_back(std::move(group));
  }
  // Counted from the end of the run, the same moment the document gives as "checked_at".
  const auto by = all_current_by(run.freshness, run.finished);

  ordered_json verdict = ordered_json::object();
  verdict["consistent"] = v.consistent;
  verdict["headline"] = v.headline;
  verdict["detail"] = v.detail;
  verdict["groups"] = std::move(groups);
  verdict["summary"] = v.summary;
  verdict["answered"] = v.answered.size();
  // Counts every outcome, failed ones included, so "answered" can be compared with it.
  verdict["asked"] = run.outcomes.size();
  verdict["all_current_by"] = by ? ordered_json(rfc3339_utc(*by)) : ordered_json(nullptr);
  verdict["no_forecast"] = text_or_null(run.freshness.no_forecast);

  return verdict;
}

// Each outcome becomes one item, in the order of the run; a failed lookup is kept, with its error
// and code.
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
    // A run need not carry a port for every outcome; one without an entry is reported with
    // DNS_PORT.
    item["port"] = i < run.ports.size() ? run.ports[i] : DNS_PORT;
    item["ok"] = r.ok;
    item["answers"] = r.answers;
    item["records"] = records_json(outcome);
    item["error"] = r.error ? ordered_json(*r.error) : ordered_json(nullptr);
    // A failure code is worked out only for a lookup that failed; a successful one always has null
    // here.
    const std::optional<FailureCode> code = r.ok ? std::nullopt : failure_code(outcome.asked);
    item["code"] = code ? ordered_json(code_name(*code)) : ordered_json(nullptr);
    // Comes from the reply itself, so it is present for a failed lookup too if a reply arrived,
    // and null when none did.
    item["rcode"] = outcome.asked.reply
                        ? ordered_json(quorcore::dnsq::rcode_name(outcome.asked.reply->rcode))
                        : ordered_json(nullptr);
    item["min_ttl"] = ttl ? ordered_json(*ttl) : ordered_json(nullptr);
    // Tenths of a millisecond: finer is noise.
    item["ms"] = tenths_of_ms(outcome.asked.elapsed);
    const std::optional<std::uint32_t> left =
        i < run.freshness.expires_in.size() ? run.freshness.expires_in[i] : std::nullopt;
    item["expires_in"] = left ? ordered_json(*left) : ordered_json(nullptr);
    item["stale_reason"] = reason_json(run.freshness.reason, i);
    // The two helpers write straight into the item, so what they add follows the members above. An
    // outcome without a recorded source is treated as a public resolver.
    add_transport_members(item, outcome,
                          i < run.sources.size() ? run.sources[i] : Source::public_resolver);
    add_measure_members(item, outcome, run);
    results.push_back(std::move(item));
  }

  ordered_json doc = ordered_json::object();
  doc["schema_version"] = JSON_SCHEMA_VERSION;
  doc["checked_at"] = rfc3339_utc(run.finished);
  doc["domain"] = run.query.domain;
  doc["type"] = run.query.type;
  doc["results"] = std::move(results);
  doc["verdict"] = verdict_json(run);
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
  // True from a line break until the first character that is not a space. Thus an object written
  // over three lines with its member indented becomes {"a": 1}: the indentation goes, the space
  // after the colon stays. A line break at the end goes too, so the caller has to add one if it
  // wants it.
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
