/*
 * Joins a local run with the answers of RIPE Atlas probe resolvers into one judged run, then reads
 * it back as groups, counts and text. fold_probes builds the Probed and ends by calling
 * judge_probed; here_part, group_members and probe_counts work on the result. They share one index
 * rule: outcomes below p.here are local, and outcome p.here + i belongs to p.rows[i], so both
 * vectors must grow in step.
 */
#include "tools/dns_propagation/atlas/fold.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace dns_propagation::atlas {
namespace {

// No such domain must match exactly, while truncation matches by prefix, so more text may follow
// it. Any other failure is not definite.
bool definite(const ResolverResult& r) {
  return r.ok ||
         (r.error && (*r.error == NO_SUCH_DOMAIN_ERROR || r.error->starts_with(TRUNCATED_ERROR)));
}

}  // namespace

std::string probe_name(std::uint64_t probe, std::size_t nth) {
  std::string name = "probe " + std::to_string(probe);
  if (nth > 1) name += " #" + std::to_string(nth);
  return name;
}

Outcome probe_outcome(const ProbeAnswer& answer, std::string name) {
  Asked asked;
  asked.elapsed = answer.rt;
  if (answer.reply) {
    asked.reply = answer.reply;
  } else {
    asked.error = answer.error;
  }
  return outcome_of(Resolver{std::move(name), answer.resolver}, std::move(asked));
}

Probed fold_probes(Run local, const std::vector<ProbeAnswer>& answers,
                   const std::vector<ProbeInfo>& probes, Measurement measurement,
                   std::chrono::system_clock::time_point now) {
  Probed p;
  // Counted before the next line moves from local, which leaves its outcomes unspecified.
  p.here = local.outcomes.size();
  p.run = std::move(local);
  p.run.finished = now;
  p.measurement = std::move(measurement);
  std::unordered_map<std::uint64_t, const ProbeInfo*> info;
  for (const ProbeInfo& probe : probes) info.try_emplace(probe.id, &probe);
  std::unordered_map<std::uint64_t, std::size_t> seen;
  p.run.outcomes.reserve(p.here + answers.size());
  p.rows.reserve(answers.size());
  for (const ProbeAnswer& a : answers) {
    // A new probe's count starts at 0 and is raised before use: answers from 7, 9, 7 become "probe
    // 7", "probe 9", "probe 7 #2".
    const std::size_t nth = ++seen[a.probe];
    p.run.outcomes.push_back(probe_outcome(a, probe_name(a.probe, nth)));
    ProbeRow row;
    row.probe = a.probe;
    row.resolver = a.resolver;
    row.time = a.time;
    if (const auto it = info.find(a.probe); it != info.end()) {
      row.country = it->second->country;
      row.asn = it->second->asn_v4 ? it->second->asn_v4 : it->second->asn_v6;
    }
    p.rows.push_back(std::move(row));
  }
  judge_probed(p);
  return p;
}

void judge_probed(Probed& p) {
  Run& run = p.run;
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(run.finished.time_since_epoch()).count();
  // A probe's reply came in some time before the results were read: its
  // cache has counted down since.
  std::vector<std::uint32_t> ages(run.outcomes.size(), 0);
  // Local outcomes keep age 0, as do probe rows without a time or with one not before now.
  // Finished at 1000, an answer at 940 gets 60.
  for (std::size_t i = p.here; i < run.outcomes.size(); ++i) {
    const std::optional<std::int64_t> at = p.rows[i - p.here].time;
    if (at && now > *at)
      ages[i] = static_cast<std::uint32_t>(std::min<std::int64_t>(now - *at, 0xFFFFFFFF));
  }
  judge_run(run, ages);
}

Run here_part(const Probed& p) {
  Run run;
  run.query = p.run.query;
  run.outcomes.assign(p.run.outcomes.begin(),
                      p.run.outcomes.begin() + static_cast<std::ptrdiff_t>(p.here));
  run.sources = p.run.sources;
  run.sources.resize(std::min(run.sources.size(), p.here));
  run.expected = p.run.expected;
  run.authority = p.run.authority;
  run.finished = p.run.finished;
  // The joined verdict's groups can name probes, so the local part is judged anew.
  judge_run(run);
  return run;
}

std::vector<GroupMembers> group_members(const Probed& p) {
  std::unordered_map<std::string, std::size_t> place;
  for (std::size_t i = 0; i < p.run.outcomes.size(); ++i)
    place.try_emplace(p.run.outcomes[i].result.name, i);
  std::vector<GroupMembers> out;
  out.reserve(p.run.verdict.groups.size());
  for (const auto& [key, names] : p.run.verdict.groups) {
    GroupMembers g;
    std::set<std::uint64_t> probes;
    std::map<std::string, std::size_t> by_country;
    for (const std::string& name : names) {
      const auto it = place.find(name);
      if (it == place.end()) continue;
      if (it->second < p.here) {
        g.here.push_back(name);
        continue;
      }
      const ProbeRow& row = p.rows[it->second - p.here];
      // A probe's second resolver in the same group fails the insert, so its country is not
      // counted twice.
      if (probes.insert(row.probe).second) ++by_country[row.country];
    }
    g.probes = probes.size();
    g.countries.assign(by_country.begin(), by_country.end());
    // The map hands countries over in code order and the stable sort keeps it for ties: BR 3, DE
    // 3, US 5 becomes US, BR, DE.
    std::stable_sort(g.countries.begin(), g.countries.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    out.push_back(std::move(g));
  }
  return out;
}

std::string countries_text(const std::vector<std::pair<std::string, std::size_t>>& countries,
                           std::size_t most) {
  std::string out;
  for (std::size_t i = 0; i < countries.size(); ++i) {
    // Reached only when a further country exists, so exactly `most` countries print without an
    // ellipsis.
    if (i == most) {
      out += ", \u2026";
      break;
    }
    if (!out.empty()) out += ", ";
    out += countries[i].first.empty() ? "??" : countries[i].first;
    out += ' ' + std::to_string(countries[i].second);
  }
  return out;
}

// Sets, not counters: a probe with one failed and one answering resolver adds one to each figure.
ProbeCounts probe_counts(const Probed& p) {
  std::set<std::uint64_t> reported, answered;
  for (std::size_t i = 0; i < p.rows.size(); ++i) {
    reported.insert(p.rows[i].probe);
    if (definite(p.run.outcomes[p.here + i].result)) answered.insert(p.rows[i].probe);
  }
  return {reported.size(), answered.size()};
}

}  // namespace dns_propagation::atlas
